/*
 * Shows a list of any length with only as many row widgets as fit in view. The length goes into
 * count_, and layoutRows works out the visible positions, keeps rows already showing one and binds
 * free rows to the others. boundTo_ runs parallel to rows_ and holds each row's position, or -1
 * for a free row. Scrolling, resizing and Refresh all end in layoutRows. Assistive technology sees
 * positions instead of widgets, through interfaces made on demand and kept by position in
 * itemInterfaces_.
 */
#include "toolkit/list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/widget.h"

namespace toolkit {
namespace {

// A row that cannot be measured still needs a place of its own.
constexpr float smallestRowHeight = 1;

// Qt's accessibility calls count in int while positions have 64 bits. Anything below zero becomes
// -1, meaning none, and 3000000000 becomes INT_MAX.
int toIndex(std::int64_t position) {
  return static_cast<int>(std::clamp<std::int64_t>(position, -1, INT_MAX));
}

// One position of the list, whether a row shows it or not.
class ListItemInterface final : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  // The list is held in a QPointer, which turns null when the list is destroyed, so a client that
  // still holds an item finds it invalid rather than dangling. The const_cast is there because the
  // pointer is to a non-const List.
  ListItemInterface(const List* list, std::int64_t position)
      : list_(const_cast<List*>(list)), position_(position) {}

  // An item also becomes invalid when the list shrinks to its position or below.
  bool isValid() const override { return list_ != nullptr && position_ < list_->Length(); }
  // No QObject stands behind an item, since its position may have no row widget; it is known to Qt
  // by its registered id instead.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return list_ != nullptr ? list_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(list_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    return QString::fromStdString(list_->ItemText(position_));
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    // Computed from the position alone, so items scrolled out of view have a rectangle too.
    const QRect inViewport = list_->ItemRect(position_);
    return QRect(list_->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    state.selectable = true;
    // The current item stays selected when the keyboard goes elsewhere, but counts as focused only
    // while the list has it.
    const bool current = position_ == list_->Current();
    state.selected = current;
    state.focused = current && list_->hasFocus();
    if (!list_->viewport()->rect().intersects(list_->ItemRect(position_))) {
      state.invisible = true;
      state.offscreen = true;
    }
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: the table cell part is a second base class, so its address may differ from
    // that of this object, and the caller receives a bare void pointer.
    if (type == QAccessible::TableCellInterface)
      return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  bool isSelected() const override { return isValid() && position_ == list_->Current(); }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return 0; }
  int rowIndex() const override { return toIndex(position_); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  std::int64_t position() const { return position_; }
  const List* list() const { return list_; }

 private:
  QPointer<List> list_;
  std::int64_t position_;
};

// A list of one column whose rows are its items. Being a table tells
// assistive technology that the list manages its items: it offers every one
// of them, and a client asks for them rather than keeping them.
class ListInterface final : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit ListInterface(List* list) : QAccessibleWidget(list, QAccessible::List) {}

  int childCount() const override { return toIndex(list()->Length()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    return listItemInterface(list(), index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* item = dynamic_cast<const ListItemInterface*>(child);
    // An item of another list, or one past the present end, has no index here.
    if (item == nullptr || item->list() != list() || !item->isValid()) return -1;
    return toIndex(item->position());
  }
  QAccessibleInterface* focusChild() const override {
    if (!list()->hasFocus() || list()->Current() < 0) return nullptr;
    return child(toIndex(list()->Current()));
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint inViewport = list()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!list()->viewport()->rect().contains(inViewport)) return nullptr;
    // Only the pooled rows are searched, not the whole list. Free rows are hidden but keep their
    // old geometry, hence the visibility test. A point on a separator or in the side padding finds
    // nothing.
    for (QWidget* row : list()->Rows()) {
      if (row->isVisible() && row->geometry().contains(inViewport))
        return child(toIndex(list()->PositionOf(row)));
    }
    return nullptr;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    return column == 0 ? child(row) : nullptr;
  }
  // The current item is the whole selection, so the count is 0 or 1.
  int selectedCellCount() const override { return list()->Current() >= 0 ? 1 : 0; }
  QList<QAccessibleInterface*> selectedCells() const override {
    if (list()->Current() < 0) return {};
    return {child(toIndex(list()->Current()))};
  }
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return selectedCellCount(); }
  int columnCount() const override { return 1; }
  int rowCount() const override { return childCount(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    if (list()->Current() < 0) return {};
    return {toIndex(list()->Current())};
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return row >= 0 && row == list()->Current(); }
  bool selectRow(int row) override {
    // Selecting a row makes it current, which also scrolls it into view.
    list()->SetCurrent(row);
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  List* list() const { return static_cast<List*>(widget()); }
};

QAccessibleInterface* makeListInterface(QWidget* widget) {
  // The cast holds because the List constructor installs this maker for itself alone.
  return new ListInterface(static_cast<List*>(widget));
}

}  // namespace

// Hands out one interface per position, so a client asking twice gets the same object. If Qt no
// longer knows the stored id, a new item is made and its id replaces the old one.
QAccessibleInterface* listItemInterface(const List* list, std::int64_t position) {
  const auto found = list->itemInterfaces_.find(position);
  if (found != list->itemInterfaces_.end()) {
    if (QAccessibleInterface* known = QAccessible::accessibleInterface(found->second)) return known;
  }
  auto* item = new ListItemInterface(list, position);
  // Registering gives the item to Qt's accessibility registry, which owns it from then on; the
  // list keeps only the id.
  list->itemInterfaces_[position] = QAccessible::registerAccessibleInterface(item);
  return item;
}

// Removes the items at `from` and after it; the map is ordered by position, so lower_bound finds
// where to start. With 10 records left, Refresh passes 10 and items 0 to 9 stay.
void dropItemInterfaces(const List* list, std::int64_t from) {
  auto& interfaces = list->itemInterfaces_;
  for (auto it = interfaces.lower_bound(from); it != interfaces.end();) {
    QAccessible::deleteAccessibleInterface(it->second);
    it = interfaces.erase(it);
  }
}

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
  SetInterfaceMaker(this, makeListInterface);
  // A row's own interface, where a row has one, belongs to the list.
  SetAccessibleSeeThrough(viewport());
}

List::~List() {
  // The maker is withdrawn first, and the items are then deleted while the map of their ids still
  // exists.
  SetInterfaceMaker(this, nullptr);
  dropItemInterfaces(this, 0);
}

void List::Inserted(std::int64_t position, std::int64_t count) {
  // The mark stays with its record: two records inserted at 0 move a current position of 3 to 5,
  // while an insertion further down leaves it alone. This comes before Refresh, which limits
  // current_ to the new length, so the records must already be in place when this is called.
  if (current_ >= position && count > 0) current_ += count;
  Refresh();
}

std::string List::ItemText(std::int64_t position) const {
  if (itemText_) return itemText_(position);
  // Without a text callback only positions that a row shows have a text.
  if (QWidget* row = RowAt(position)) return row->accessibleName().toStdString();
  return {};
}

QRect List::ItemRect(std::int64_t position) const {
  const double top = static_cast<double>(position) * pitch() - verticalScrollBar()->value();
  // A far position may lie beyond what an int holds. Limiting it to half the range also leaves
  // room to add the height without overflow.
  return QRect(0, static_cast<int>(std::clamp(top, double{INT_MIN / 2}, double{INT_MAX / 2})),
               viewport()->width(), static_cast<int>(std::ceil(rowHeight_)));
}

// The steps depend on each other: the count limits the current position, the items and the scroll
// range, and layoutRows reads the scroll value that the new range may have changed.
void List::Refresh() {
  count_ = std::max<std::int64_t>(0, length_());
  // Every row is bound again, even one that keeps its position: the record
  // behind a position changes when records are added at the top.
  std::fill(boundTo_.begin(), boundTo_.end(), -1);
  // A current position of 7 becomes 4 when five records remain, and -1 when none do.
  current_ = std::min(current_, count_ - 1);
  dropItemInterfaces(this, count_);
  updateScrollRange();
  layoutRows();
  // The separators lie between the rows, where no row repaints them.
  viewport()->update();
}

// Gives -1 both for a free row and for a widget that is no row of this list.
std::int64_t List::PositionOf(const QWidget* row) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i] == row) return boundTo_[i];
  }
  return -1;
}

QWidget* List::RowAt(std::int64_t position) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Free rows are bound to -1, so without the test for a negative position a search for -1 would
    // return one of them.
    if (boundTo_[i] == position && position >= 0) return rows_[i];
  }
  return nullptr;
}

void List::ScrollToTop() {
  verticalScrollBar()->setValue(0);
}

// Limits the position to the list, so callers may step past either end, and scrolls no further
// than needed to show the whole row. With rows of 20, a separator of 1 and a view of 100, position
// 10 spans 210 to 230, so a list at the top scrolls to 130.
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
  // Pressing Up on the first row, for instance, changes nothing and is not announced again.
  if (moved) announceCurrent();
}

QSize List::minimumSizeHint() const {
  // One row is the least height asked for; before a row has been measured, smallestRowHeight
  // stands in.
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
  // The distances are not needed: rows are placed from the scroll bar's value each time, so no
  // rounding error builds up.
  layoutRows();
  viewport()->update();
}

bool List::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::Paint) return QAbstractScrollArea::viewportEvent(event);
  QPainter painter(viewport());
  const int scroll = verticalScrollBar()->value();
  // The mark is painted after the separators and so lies over them. Returning true ends the
  // handling of the paint event here.
  paintSeparators(painter, scroll);
  paintCurrent(painter, scroll);
  return true;
}

void List::paintSeparators(QPainter& painter, int scroll) {
  const float separator = themeSize(SizeNameSeparatorThickness);
  if (separator <= 0 || rowHeight_ <= 0) return;
  const QColor color = toQColor(themeColor(ColorNameSeparator));
  const double rowPitch = pitch();
  // Starts at the row under the upper edge. With rows of 20, a separator of 1 and a scroll of 50,
  // that is position 2, whose separator is drawn at 12.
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
  // The pen is centred on the line it draws, so moving in by half its width keeps the whole frame
  // inside the row.
  painter.drawRect(marked.adjusted(frame / 2, frame / 2, -frame / 2, -frame / 2));
}

// The order decides who gets a key: copying and the menu come first, then moving and tapping, and
// only then typing. Space therefore taps the current row in a list with records and does not reach
// the typing target.
void List::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (event->matches(QKeySequence::Copy) && current_ >= 0 && current_ < count_) {
    if (onCopy_) onCopy_(current_);
    return;
  }
  const bool menuKey = (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                       (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
  if (menuKey) {
    // Does nothing while the current position is scrolled out of view, since no widget shows it.
    if (QWidget* row = RowAt(current_)) tapSecondaryAtCentre(row);
    return;
  }
  if (modifiers == Qt::NoModifier && count_ > 0) {
    const auto page =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(viewport()->height() / pitch()));
    switch (event->key()) {
      case Qt::Key_Up:
        // With nothing current this asks for -2, which SetCurrent turns into the first row.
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
  // Shift is allowed, as capitals and many signs need it.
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
    // Rounding up skips a row cut off by the upper edge: at a scroll of 50 and a pitch of 21, row
    // 2 starts at 42 and row 3 at 63, so 3 is chosen. Setting current_ directly leaves the scroll
    // position alone.
    current_ = std::min(count_ - 1, static_cast<std::int64_t>(std::ceil(scroll / pitch())));
  }
  viewport()->update();
  // After Qt has said that the list has the keyboard, so that the marked
  // row is what a screen reader reads last.
  QMetaObject::invokeMethod(
      this, [this] { announceCurrent(); }, Qt::QueuedConnection);
}

void List::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // The mark is drawn only while the list has the keyboard, so it has to be cleared now.
  viewport()->update();
}

void List::tapCurrent() {
  if (QWidget* row = RowAt(current_)) tapAtCentre(row);
}

void List::announceCurrent() {
  // The call queued by focusInEvent may run after the keyboard has moved on, so the focus is
  // checked again.
  if (!hasFocus() || current_ < 0) return;
  QAccessibleEvent event(this, QAccessible::Focus);
  event.setChild(toIndex(current_));
  QAccessible::updateAccessibility(&event);
}

// The distance from the top of one row to the top of the next. Painting, scrolling and placing all
// multiply by it and must agree.
double List::pitch() const {
  return rowHeight_ + themeSize(SizeNameSeparatorThickness);
}

void List::updateScrollRange() {
  const double rowPitch = pitch();
  // The last row has no separator below it, so one is taken off: ten rows of 20 with separators of
  // 1 make 209, and a view of 100 can scroll by 109.
  const double content = count_ > 0 && rowHeight_ > 0
                             ? static_cast<double>(count_) * rowPitch - (rowPitch - rowHeight_)
                             : 0;
  const int page = viewport()->height();
  const double maximum = std::clamp(std::ceil(content) - page, 0.0, double{INT_MAX});
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(page);
  // A step is a third of a row, and at least 1 so that the arrows work before any row is measured.
  bar->setSingleStep(std::max(1, static_cast<int>(std::lround(rowHeight_ / 3))));
  bar->setRange(0, static_cast<int>(maximum));
}

void List::layoutRows() {
  const int viewHeight = viewport()->height();
  // Runs once, when there is first a record and some height, because rows_ never becomes empty
  // again. The row is measured as createItem_ made it, before updateItem_ fills it, so it must
  // have its full height from the start. The range was computed without a row height and has to be
  // set again.
  if (count_ > 0 && rows_.empty() && viewHeight > 0) {
    // The first row sets the height of every row.
    rowHeight_ = std::max(minSizeOf(rows_[addRow()]).Height, smallestRowHeight);
    updateScrollRange();
  }

  // This empty range stays when nothing can be shown; every row is then freed and hidden below.
  std::int64_t first = 0;
  std::int64_t last = -1;
  const double rowPitch = pitch();
  if (count_ > 0 && rowHeight_ > 0 && viewHeight > 0) {
    const int scroll = verticalScrollBar()->value();
    first = static_cast<std::int64_t>(scroll / rowPitch);
    // The last pixel in view decides: a scroll of 50, a view of 100 and a pitch of 21 show
    // positions 2 to 7.
    last = std::min(count_ - 1, static_cast<std::int64_t>((scroll + viewHeight - 1) / rowPitch));
  }

  // Rows that still show a visible position keep it; the others are free.
  std::vector<bool> taken(static_cast<std::size_t>(std::max<std::int64_t>(0, last - first + 1)));
  for (std::int64_t& position : boundTo_) {
    // After Refresh every entry is -1, which is below any first position, so all rows count as
    // free and are filled again.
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
    // Bound before the update, so that PositionOf already gives the right answer if the callback
    // asks. An index is used because addRow may move the vectors' storage.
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
      // Free rows stay in the pool for later scrolling and are not deleted.
      row->hide();
      continue;
    }
    // The subtraction is done in double. At position 1000000 and a pitch of 21 the top is
    // 21000000, where a float no longer holds every whole number, but the difference from the
    // scroll value is small.
    toolkit::move(
        row, {inset, static_cast<float>(static_cast<double>(boundTo_[i]) * rowPitch - scroll)});
    toolkit::resize(row, {width, rowHeight_});
    row->show();
  }
}

// Extends rows_ and boundTo_ together, which keeps their indices matched. The viewport becomes the
// row's parent and so deletes it. Changing the parent hides a widget, so layoutRows has to show
// it.
std::size_t List::addRow() {
  QWidget* row = createItem_();
  row->setParent(viewport());
  rows_.push_back(row);
  boundTo_.push_back(-1);
  return rows_.size() - 1;
}

}  // namespace toolkit
