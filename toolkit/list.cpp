#include "list.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

#include "accessible.h"
#include "app.h"
#include "widget.h"

namespace toolkit {
namespace {

// A row that cannot be measured still needs a place of its own.
constexpr float smallestRowHeight = 1;

}  // namespace

List::List(LengthFn length, CreateItemFn createItem, UpdateItemFn updateItem, QWidget* parent)
    : QAbstractScrollArea(parent),
      length_(std::move(length)),
      createItem_(std::move(createItem)),
      updateItem_(std::move(updateItem)) {
  setFrameShape(QFrame::NoFrame);
  // A click on a row or on the scroll bar leaves the keyboard where it was,
  // so the user can tap a row and go on typing; Tab still reaches the list.
  setFocusPolicy(Qt::TabFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Window);
  // Assistive technology finds the shown rows as the list's own items.
  SetAccessible(this, QAccessible::List, "");
  SetAccessibleSeeThrough(viewport());
}

void List::Refresh() {
  count_ = std::max<std::int64_t>(0, length_());
  // Every row is bound again, even one that keeps its position: the record
  // behind a position changes when records are added at the top.
  std::fill(boundTo_.begin(), boundTo_.end(), -1);
  current_ = std::min(current_, count_ - 1);
  updateScrollRange();
  layoutRows();
  // The separators lie between the rows, where no row repaints them.
  viewport()->update();
}

std::int64_t List::PositionOf(const QWidget* row) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i] == row) return boundTo_[i];
  }
  return -1;
}

QWidget* List::RowAt(std::int64_t position) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (boundTo_[i] == position && position >= 0) return rows_[i];
  }
  return nullptr;
}

void List::ScrollToTop() {
  verticalScrollBar()->setValue(0);
}

void List::SetCurrent(std::int64_t position) {
  const std::int64_t wanted = count_ > 0 ? std::clamp<std::int64_t>(position, 0, count_ - 1) : -1;
  const bool moved = wanted != current_;
  current_ = wanted;
  if (current_ >= 0 && rowHeight_ > 0) {
    const double top = static_cast<double>(current_) * pitch();
    const double bottom = top + rowHeight_;
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    if (top < bar->value()) {
      bar->setValue(static_cast<int>(std::floor(top)));
    } else if (bottom > bar->value() + view) {
      bar->setValue(static_cast<int>(std::ceil(bottom)) - view);
    }
  }
  viewport()->update();
  if (moved) announceCurrent();
}

QSize List::minimumSizeHint() const {
  const int rowHeight = static_cast<int>(std::ceil(std::max(rowHeight_, smallestRowHeight)));
  return QSize(verticalScrollBar()->sizeHint().width() * 2, rowHeight);
}

void List::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The length is first asked when the list is laid out, not when it is
  // made: the program may build the list before its records.
  count_ = std::max<std::int64_t>(0, length_());
  updateScrollRange();
  layoutRows();
}

void List::scrollContentsBy(int /*dx*/, int /*dy*/) {
  layoutRows();
  viewport()->update();
}

bool List::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::Paint) return QAbstractScrollArea::viewportEvent(event);
  QPainter painter(viewport());
  const int scroll = verticalScrollBar()->value();
  paintSeparators(painter, scroll);
  paintCurrent(painter, scroll);
  return true;
}

void List::paintSeparators(QPainter& painter, int scroll) {
  const float separator = themeSize(SizeNameSeparatorThickness);
  if (separator <= 0 || rowHeight_ <= 0) return;
  const QColor color = toQColor(themeColor(ColorNameSeparator));
  const double rowPitch = pitch();
  const auto first = static_cast<std::int64_t>(scroll / rowPitch);
  // A separator lies under each row but the last.
  for (std::int64_t position = first; position < count_ - 1; ++position) {
    const double y = static_cast<double>(position) * rowPitch + rowHeight_ - scroll;
    if (y > viewport()->height()) break;
    painter.fillRect(QRectF(0, y, viewport()->width(), separator), color);
  }
}

// Rows draw no background of their own, so the mark shows through them. An
// empty list that has the keyboard is framed as a whole.
void List::paintCurrent(QPainter& painter, int scroll) {
  if (!hasFocus()) return;
  const double frame = 2;
  QRectF marked(QPointF(0, 0), QSizeF(viewport()->size()));
  if (current_ >= 0) {
    marked = QRectF(0, static_cast<double>(current_) * pitch() - scroll, viewport()->width(),
                    rowHeight_);
    painter.fillRect(marked, toQColor(themeColor(ColorNameSelection)));
  }
  painter.setPen(QPen(toQColor(themeColor(ColorNamePrimary)), frame));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(marked.adjusted(frame / 2, frame / 2, -frame / 2, -frame / 2));
}

void List::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier && count_ > 0) {
    const auto page =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(viewport()->height() / pitch()));
    switch (event->key()) {
      case Qt::Key_Up:
        SetCurrent(current_ - 1);
        return;
      case Qt::Key_Down:
        SetCurrent(current_ + 1);
        return;
      case Qt::Key_PageUp:
        SetCurrent(current_ - page);
        return;
      case Qt::Key_PageDown:
        SetCurrent(current_ + page);
        return;
      case Qt::Key_Home:
        SetCurrent(0);
        return;
      case Qt::Key_End:
        SetCurrent(count_ - 1);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        tapCurrent();
        return;
      default:
        break;
    }
  }
  const QString text = event->text();
  const bool printable =
      !text.isEmpty() && text.front().isPrint() &&
      (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::NoModifier;
  if (printable && typingTarget_ != nullptr) {
    typingTarget_->TakeTyping(*event);
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void List::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The mark starts on the first row in full view, unless it is in view.
  const int scroll = verticalScrollBar()->value();
  const double top = static_cast<double>(current_) * pitch();
  const bool inView =
      current_ >= 0 && top >= scroll && top + rowHeight_ <= scroll + viewport()->height();
  if (!inView && count_ > 0 && rowHeight_ > 0) {
    current_ = std::min(count_ - 1, static_cast<std::int64_t>(std::ceil(scroll / pitch())));
  }
  viewport()->update();
  announceCurrent();
}

void List::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void List::tapCurrent() {
  if (QWidget* row = RowAt(current_)) tapAtCentre(row);
}

void List::announceCurrent() {
  QWidget* row = RowAt(current_);
  if (!hasFocus() || row == nullptr) return;
  QAccessibleEvent event(row, QAccessible::Focus);
  QAccessible::updateAccessibility(&event);
}

double List::pitch() const {
  return rowHeight_ + themeSize(SizeNameSeparatorThickness);
}

void List::updateScrollRange() {
  const double rowPitch = pitch();
  const double content = count_ > 0 && rowHeight_ > 0
                             ? static_cast<double>(count_) * rowPitch - (rowPitch - rowHeight_)
                             : 0;
  const int page = viewport()->height();
  const double maximum = std::clamp(std::ceil(content) - page, 0.0, double{INT_MAX});
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(page);
  bar->setSingleStep(std::max(1, static_cast<int>(std::lround(rowHeight_ / 3))));
  bar->setRange(0, static_cast<int>(maximum));
}

void List::layoutRows() {
  const int viewHeight = viewport()->height();
  if (count_ > 0 && rows_.empty() && viewHeight > 0) {
    // The first row sets the height of every row.
    rowHeight_ = std::max(minSizeOf(rows_[addRow()]).Height, smallestRowHeight);
    updateScrollRange();
  }

  std::int64_t first = 0;
  std::int64_t last = -1;
  const double rowPitch = pitch();
  if (count_ > 0 && rowHeight_ > 0 && viewHeight > 0) {
    const int scroll = verticalScrollBar()->value();
    first = static_cast<std::int64_t>(scroll / rowPitch);
    last = std::min(count_ - 1, static_cast<std::int64_t>((scroll + viewHeight - 1) / rowPitch));
  }

  // Rows that still show a visible position keep it; the others are free.
  std::vector<bool> taken(static_cast<std::size_t>(std::max<std::int64_t>(0, last - first + 1)));
  for (std::int64_t& position : boundTo_) {
    if (position < first || position > last) {
      position = -1;
    } else {
      taken[static_cast<std::size_t>(position - first)] = true;
    }
  }
  for (std::int64_t position = first; position <= last; ++position) {
    if (taken[static_cast<std::size_t>(position - first)]) continue;
    const auto freeRow = std::find(boundTo_.begin(), boundTo_.end(), -1);
    const std::size_t index =
        freeRow != boundTo_.end() ? static_cast<std::size_t>(freeRow - boundTo_.begin()) : addRow();
    boundTo_[index] = position;
    updateItem_(position, rows_[index]);
  }

  const int scroll = verticalScrollBar()->value();
  // Rows keep the theme's padding from both sides, clear of the scroll bar.
  const float inset = themeSize(SizeNamePadding);
  const float width = std::max(0.0f, static_cast<float>(viewport()->width()) - 2 * inset);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    QWidget* row = rows_[i];
    if (boundTo_[i] < 0) {
      row->hide();
      continue;
    }
    toolkit::move(
        row, {inset, static_cast<float>(static_cast<double>(boundTo_[i]) * rowPitch - scroll)});
    toolkit::resize(row, {width, rowHeight_});
    row->show();
  }
}

std::size_t List::addRow() {
  QWidget* row = createItem_();
  row->setParent(viewport());
  rows_.push_back(row);
  boundTo_.push_back(-1);
  return rows_.size() - 1;
}

}  // namespace toolkit
