#include "widget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <typeinfo>

namespace toolkit {
namespace {

int roundToInt(float value) {
  return static_cast<int>(std::lround(value));
}

// Whole-unit geometry of a float rectangle: edges round independently, so
// neighbours that touch in floats touch on screen.
QRect roundedGeometry(Position position, Size size) {
  const int left = roundToInt(position.X);
  const int top = roundToInt(position.Y);
  const int right = roundToInt(position.X + size.Width);
  const int bottom = roundToInt(position.Y + size.Height);
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// The bar graph may list a million rectangles; only those that reach the
// exposed area are painted. Text is few and its ink may leave its box.
bool mayReach(const CanvasObject& object, const QRectF& exposed) {
  if (typeid(object) == typeid(Rectangle)) {
    return QRectF(object.position.X, object.position.Y, object.size.Width, object.size.Height)
        .intersects(exposed);
  }
  if (typeid(object) == typeid(Line)) {
    const auto& line = static_cast<const Line&>(object);
    const qreal margin = line.strokeWidth / 2 + 1;
    return QRectF(QPointF(line.position1.X, line.position1.Y),
                  QPointF(line.position2.X, line.position2.Y))
        .normalized()
        .adjusted(-margin, -margin, margin, margin)
        .intersects(exposed);
  }
  return true;
}

int ceilToInt(float value) {
  return value > 0 ? static_cast<int>(std::ceil(value)) : 0;
}

}  // namespace

BaseWidget::BaseWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
}

BaseWidget::~BaseWidget() {
  if (renderer_) renderer_->Destroy();
}

WidgetRenderer& BaseWidget::Renderer() {
  if (!renderer_) {
    renderer_ = CreateRenderer();
    // Only now is the widget fully built, so only now can it be asked
    // whether it wants hover events.
    if (dynamic_cast<Hoverable*>(this) != nullptr) setMouseTracking(true);
    adoptChildWidgets();
  }
  return *renderer_;
}

void BaseWidget::Refresh() {
  Renderer().Refresh();
  adoptChildWidgets();
  updateGeometry();
  update();
}

void BaseWidget::Move(Position position) {
  position_ = position;
  applyGeometry();
}

void BaseWidget::Resize(Size size) {
  size_ = size;
  applyGeometry();
  layoutRenderer();
}

Size BaseWidget::MinSize() {
  return Renderer().MinSize();
}

QSize BaseWidget::sizeHint() const {
  return minimumSizeHint();
}

QSize BaseWidget::minimumSizeHint() const {
  const Size min = const_cast<BaseWidget*>(this)->MinSize();
  return QSize(ceilToInt(min.Width), ceilToInt(min.Height));
}

void BaseWidget::applyGeometry() {
  qtGeometry_ = roundedGeometry(position_, size_);
  if (geometry() != qtGeometry_) setGeometry(qtGeometry_);
}

void BaseWidget::layoutRenderer() {
  Renderer().Layout(size_);
  adoptChildWidgets();
  update();
}

void BaseWidget::adopt(QWidget* child) {
  if (child == nullptr || child->parentWidget() == this) return;
  const bool hiddenOnPurpose =
      child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
  child->setParent(this);
  if (!hiddenOnPurpose) child->show();
}

void BaseWidget::adoptChildWidgets() {
  for (const DrawnObject& object : renderer_->Objects()) {
    if (QWidget* const* child = std::get_if<QWidget*>(&object)) adopt(*child);
  }
}

void BaseWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The widget's whole-unit edges are its float edges rounded, so it may
  // begin a fraction before its float position and end a fraction after its
  // float size. Drawn from the float position, the objects round to those
  // same edges, and widgets that touch leave no seam between them.
  const QPointF offset(position_.X - static_cast<float>(qtGeometry_.x()),
                       position_.Y - static_cast<float>(qtGeometry_.y()));
  painter.translate(offset);
  const QRectF exposed = QRectF(event->rect()).translated(-offset);
  for (const DrawnObject& object : Renderer().Objects()) {
    const auto* canvasObject = std::get_if<std::shared_ptr<CanvasObject>>(&object);
    if (canvasObject == nullptr || *canvasObject == nullptr) continue;
    const CanvasObject& drawn = **canvasObject;
    if (drawn.hidden || !mayReach(drawn, exposed)) continue;
    drawn.paint(painter);
  }
}

void BaseWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->size() == qtGeometry_.size()) return;
  qtGeometry_.setSize(event->size());
  size_ =
      Size{static_cast<float>(event->size().width()), static_cast<float>(event->size().height())};
  layoutRenderer();
}

void BaseWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (event->pos() == qtGeometry_.topLeft()) return;
  qtGeometry_.moveTopLeft(event->pos());
  position_ = Position{static_cast<float>(event->pos().x()), static_cast<float>(event->pos().y())};
}

PointEvent BaseWidget::pointEvent(QPointF position) const {
  const QPointF inWindow = mapTo(window(), position);
  return PointEvent{{static_cast<float>(position.x()), static_cast<float>(position.y())},
                    {static_cast<float>(inWindow.x()), static_cast<float>(inWindow.y())}};
}

// A widget that takes no taps lets the press go on to its parent, so a tap
// on a label inside a history row reaches the row.
void BaseWidget::mousePressEvent(QMouseEvent* event) {
  const bool tapButton = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
  if (dynamic_cast<Tappable*>(this) == nullptr || !tapButton) {
    event->ignore();
    return;
  }
  pressed_ = event->button();
  event->accept();
}

void BaseWidget::mouseReleaseEvent(QMouseEvent* event) {
  auto* tappable = dynamic_cast<Tappable*>(this);
  if (tappable == nullptr || event->button() != pressed_) {
    event->ignore();
    return;
  }
  const Qt::MouseButton button = pressed_;
  pressed_ = Qt::NoButton;
  if (!rect().contains(event->position().toPoint())) return;
  const PointEvent tap = pointEvent(event->position());
  // The callback may close the window; nothing of this widget is used after it.
  if (button == Qt::LeftButton) {
    tappable->Tapped(tap);
  } else {
    tappable->TappedSecondary(tap);
  }
}

void BaseWidget::mouseMoveEvent(QMouseEvent* event) {
  auto* hoverable = dynamic_cast<Hoverable*>(this);
  if (hoverable == nullptr) {
    event->ignore();
    return;
  }
  hoverable->MouseMoved(pointEvent(event->position()));
}

void BaseWidget::enterEvent(QEnterEvent* event) {
  if (auto* hoverable = dynamic_cast<Hoverable*>(this)) {
    if (!hasMouseTracking()) setMouseTracking(true);
    hoverable->MouseIn(pointEvent(event->position()));
  }
}

void BaseWidget::leaveEvent(QEvent* /*event*/) {
  if (auto* hoverable = dynamic_cast<Hoverable*>(this)) hoverable->MouseOut();
}

Size minSizeOf(QWidget* widget) {
  if (auto* base = dynamic_cast<BaseWidget*>(widget)) return base->MinSize();
  const QSize min = widget->minimumSizeHint().expandedTo(widget->minimumSize()).expandedTo({0, 0});
  return Size{static_cast<float>(min.width()), static_cast<float>(min.height())};
}

Size sizeOf(QWidget* widget) {
  if (auto* base = dynamic_cast<BaseWidget*>(widget)) return base->GetSize();
  return Size{static_cast<float>(widget->width()), static_cast<float>(widget->height())};
}

Position positionOf(QWidget* widget) {
  if (auto* base = dynamic_cast<BaseWidget*>(widget)) return base->Pos();
  return Position{static_cast<float>(widget->x()), static_cast<float>(widget->y())};
}

void move(QWidget* widget, Position position) {
  if (auto* base = dynamic_cast<BaseWidget*>(widget)) {
    base->Move(position);
    return;
  }
  widget->move(roundToInt(position.X), roundToInt(position.Y));
}

void resize(QWidget* widget, Size size) {
  if (auto* base = dynamic_cast<BaseWidget*>(widget)) {
    base->Resize(size);
    return;
  }
  widget->resize(std::max(0, roundToInt(size.Width)), std::max(0, roundToInt(size.Height)));
}

void tapAtCentre(QWidget* widget) {
  auto* tappable = dynamic_cast<Tappable*>(widget);
  if (tappable == nullptr) return;
  const QPointF centre = QRectF(widget->rect()).center();
  const QPointF inWindow = widget->mapTo(widget->window(), centre);
  // The tap may close the window; nothing of the widget is used after it.
  tappable->Tapped({{static_cast<float>(centre.x()), static_cast<float>(centre.y())},
                    {static_cast<float>(inWindow.x()), static_cast<float>(inWindow.y())}});
}

}  // namespace toolkit
