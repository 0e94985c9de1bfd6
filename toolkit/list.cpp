#include "list.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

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
}

void List::Refresh() {
  count_ = std::max<std::int64_t>(0, length_());
  // Every row is bound again, even one that keeps its position: the record
  // behind a position changes when records are added at the top.
  std::fill(boundTo_.begin(), boundTo_.end(), -1);
  updateScrollRange();
  layoutRows();
}

std::int64_t List::PositionOf(const QWidget* row) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i] == row) return boundTo_[i];
  }
  return -1;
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
  if (event->type() != QEvent::Paint || rowHeight_ <= 0) {
    return QAbstractScrollArea::viewportEvent(event);
  }
  const float separator = themeSize(SizeNameSeparatorThickness);
  if (separator <= 0) return true;
  const QColor color = toQColor(themeColor(ColorNameSeparator));
  QPainter painter(viewport());
  const double pitch = rowHeight_ + separator;
  const int scroll = verticalScrollBar()->value();
  const auto first = static_cast<std::int64_t>(scroll / pitch);
  // A separator lies under each row but the last.
  for (std::int64_t position = first; position < count_ - 1; ++position) {
    const double y = static_cast<double>(position) * pitch + rowHeight_ - scroll;
    if (y > viewport()->height()) break;
    painter.fillRect(QRectF(0, y, viewport()->width(), separator), color);
  }
  return true;
}

void List::updateScrollRange() {
  const double pitch = rowHeight_ + themeSize(SizeNameSeparatorThickness);
  const double content =
      count_ > 0 && rowHeight_ > 0 ? static_cast<double>(count_) * pitch - (pitch - rowHeight_) : 0;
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
  const double pitch = rowHeight_ + themeSize(SizeNameSeparatorThickness);
  if (count_ > 0 && rowHeight_ > 0 && viewHeight > 0) {
    const int scroll = verticalScrollBar()->value();
    first = static_cast<std::int64_t>(scroll / pitch);
    last = std::min(count_ - 1, static_cast<std::int64_t>((scroll + viewHeight - 1) / pitch));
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
    toolkit::move(row,
                  {inset, static_cast<float>(static_cast<double>(boundTo_[i]) * pitch - scroll)});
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
