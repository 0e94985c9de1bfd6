#include "toolkit/widget.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <cmath>
#include <typeinfo>

#include "toolkit/accessible.h"
#include "toolkit/app.h"

namespace toolkit {

// A tip window of our own rather than QToolTip's: that one hides at every
// key release, so a tip shown for a key would vanish at once. Its window
// title is its text, which lets tools outside the program read it.
class ToolTipLabel final : public QLabel {
 public:
  explicit ToolTipLabel(QWidget* owner) : QLabel(owner, Qt::ToolTip) {
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(4);
    setTextFormat(Qt::PlainText);
    // The tip is a window of its own and would not take its owner's theme.
    setAttribute(Qt::WA_WindowPropagation);
    setPalette(owner->window()->palette());
    // Read as a tip named by its window title, its text.
    SetAccessible(this, QAccessible::ToolTip, {});
  }

  // A tip shown for a key would outlast its window's turn: it goes when
  // the window is left for another or hidden.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide) hide();
    return QLabel::eventFilter(watched, event);
  }

  // The text, its lines wrapped at word breaks where they are wider than
  // `maxWidth` (no limit when 0).
  void setTextWithin(const QString& text, int maxWidth) {
    text_ = text;
    // Polished now, not at its first showing, so that it is measured in
    // the font and margins it shows with.
    ensurePolished();
    setText(text);
    setWindowTitle(text);
    setPalette(parentWidget()->window()->palette());
    setWordWrap(false);
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    adjustSize();
    if (maxWidth > 0 && width() > maxWidth) {
      // A figure with its power of ten ("6.533 × 10^77") stays on one line.
      QString unbroken = text;
      unbroken.replace(QStringLiteral(" \u00D7 "), QStringLiteral("\u00A0\u00D7\u00A0"));
      setText(unbroken);
      setWordWrap(true);
      setFixedWidth(maxWidth);
      setFixedHeight(heightForWidth(maxWidth));
    } else {
      setMinimumHeight(0);
      setMaximumHeight(QWIDGETSIZE_MAX);
      adjustSize();
    }
  }

  // With its top-left corner at `corner`, kept on the screen.
  void showWithCorner(QPoint corner) {
    watch();
    if (const QScreen* screen = QGuiApplication::screenAt(corner)) {
      const QRect area = screen->availableGeometry();
      corner.setX(
          std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() - width())));
      corner.setY(
          std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(corner);
    show();
  }

  // Below and right of `anchor`, or left of it or above it where the tip
  // would pass the window's edge; inside the window wherever it fits, and
  // on the screen in any case.
  void showAt(QPoint anchor, const QString& text) {
    setTextWithin(text, 0);
    QWidget* owner = parentWidget()->window();
    watch();
    QPoint global = anchor + QPoint(16, 20);
    const QRect window(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    if (global.x() + width() > window.right()) global.setX(anchor.x() - 16 - width());
    if (global.y() + height() > window.bottom()) global.setY(anchor.y() - 8 - height());
    global.setX(
        std::clamp(global.x(), window.left(), std::max(window.left(), window.right() - width())));
    global.setY(
        std::clamp(global.y(), window.top(), std::max(window.top(), window.bottom() - height())));
    if (const QScreen* screen = QGuiApplication::screenAt(anchor)) {
      const QRect area = screen->availableGeometry();
      global.setX(
          std::clamp(global.x(), area.left(), std::max(area.left(), area.right() - width())));
      global.setY(
          std::clamp(global.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(global);
    show();
  }

  // The text as given, whatever spaces a wrapped one was shown with.
  const QString& plainText() const { return text_; }

 private:
  void watch() {
    QWidget* owner = parentWidget()->window();
    if (owner == watched_) return;
    if (watched_ != nullptr) watched_->removeEventFilter(this);
    watched_ = owner;
    watched_->installEventFilter(this);
  }

  QPointer<QWidget> watched_;
  QString text_;
};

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
    if (dynamic_cast<Keyable*>(this) != nullptr) setFocusPolicy(Qt::StrongFocus);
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

void BaseWidget::SetOverlay(std::vector<std::shared_ptr<CanvasObject>> objects) {
  overlay_ = std::move(objects);
  update();
}

void BaseWidget::SetFill(std::optional<Color> color) {
  fill_ = color;
  update();
}

void BaseWidget::ShowToolTip(Position at, std::string_view text) {
  ShowTip(this, at, text);
}

void BaseWidget::HideToolTip() {
  HideTip(this);
}

std::string BaseWidget::ToolTipText() const {
  return TipText(this);
}

namespace {

const char* const tipName = "toolkitTip";

ToolTipLabel* tipOf(const QWidget* owner) {
  return dynamic_cast<ToolTipLabel*>(
      owner->findChild<QWidget*>(QLatin1String(tipName), Qt::FindDirectChildrenOnly));
}

ToolTipLabel* tipFor(QWidget* owner) {
  ToolTipLabel* tip = tipOf(owner);
  if (tip == nullptr) {
    tip = new ToolTipLabel(owner);
    tip->setObjectName(QLatin1String(tipName));
  }
  return tip;
}

}  // namespace

void ShowTip(QWidget* owner, Position at, std::string_view text) {
  ToolTipLabel* tip = tipFor(owner);
  const QPoint global = owner->mapToGlobal(QPoint(roundToInt(at.X), roundToInt(at.Y)));
  tip->showAt(global, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void ShowTipPlaced(QWidget* owner, std::string_view text, float maxWidth,
                   const std::function<Position(Size)>& place) {
  ToolTipLabel* tip = tipFor(owner);
  tip->setTextWithin(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                     roundToInt(maxWidth));
  const Position corner =
      place({static_cast<float>(tip->width()), static_cast<float>(tip->height())});
  tip->showWithCorner(owner->mapToGlobal(QPoint(roundToInt(corner.X), roundToInt(corner.Y))));
}

void HideTip(QWidget* owner) {
  if (ToolTipLabel* tip = tipOf(owner)) tip->hide();
}

std::string TipText(const QWidget* owner) {
  const ToolTipLabel* tip = tipOf(owner);
  if (tip == nullptr || !tip->isVisible()) return {};
  return tip->plainText().toStdString();
}

void DrawFocusFrame(QPainter& painter, const QWidget* widget, Color color) {
  const qreal width = 2;
  painter.setPen(QPen(toQColor(color), width));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(widget->rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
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
  if (fill_) painter.fillRect(event->rect(), toQColor(*fill_));
  painter.translate(offset);
  const QRectF exposed = QRectF(event->rect()).translated(-offset);
  auto paint = [&](const CanvasObject* drawn) {
    if (drawn != nullptr && !drawn->hidden && mayReach(*drawn, exposed)) drawn->paint(painter);
  };
  for (const DrawnObject& object : Renderer().Objects()) {
    const auto* canvasObject = std::get_if<std::shared_ptr<CanvasObject>>(&object);
    if (canvasObject != nullptr) paint(canvasObject->get());
  }
  for (const std::shared_ptr<CanvasObject>& object : overlay_)
    paint(object.get());
  // A widget that takes keys shows that it has them, over its drawing.
  if (hasFocus() && dynamic_cast<Keyable*>(this) != nullptr) {
    painter.resetTransform();
    DrawFocusFrame(painter, this, themeColor(ColorNamePrimary));
  }
}

void BaseWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void BaseWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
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

void BaseWidget::keyPressEvent(QKeyEvent* event) {
  auto* keyable = dynamic_cast<Keyable*>(this);
  if (keyable == nullptr) {
    QWidget::keyPressEvent(event);
    return;
  }
  KeyEvent key;
  key.control = event->modifiers().testFlag(Qt::ControlModifier);
  const int code = event->key();
  if (code >= Qt::Key_A && code <= Qt::Key_Z) {
    key.name = KeyName::letter;
    key.letter = static_cast<char>('a' + (code - Qt::Key_A));
  } else if (code == Qt::Key_Escape) {
    key.name = KeyName::escape;
  } else if (code == Qt::Key_Left) {
    key.name = KeyName::left;
  } else if (code == Qt::Key_Right) {
    key.name = KeyName::right;
  } else if (code == Qt::Key_Home) {
    key.name = KeyName::home;
  } else if (code == Qt::Key_End) {
    key.name = KeyName::end;
  } else if (code == Qt::Key_Menu) {
    key.name = KeyName::menu;
  } else if (code == Qt::Key_F1) {
    key.name = KeyName::help;
  }
  // A handler that closes the window has used its key, and nothing of this
  // widget is touched after it.
  if (keyable->KeyDown(key)) {
    event->accept();
  } else {
    QWidget::keyPressEvent(event);
  }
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

void tapSecondaryAtCentre(QWidget* widget) {
  auto* tappable = dynamic_cast<Tappable*>(widget);
  if (tappable == nullptr) return;
  const QPointF centre = QRectF(widget->rect()).center();
  const QPointF inWindow = widget->mapTo(widget->window(), centre);
  tappable->TappedSecondary({{static_cast<float>(centre.x()), static_cast<float>(centre.y())},
                             {static_cast<float>(inWindow.x()), static_cast<float>(inWindow.y())}});
}

}  // namespace toolkit
