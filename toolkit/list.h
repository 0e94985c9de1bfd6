#pragma once

// A virtualised list: it asks for its length, creates rows only for the
// positions that can be seen (and a few more), sizes every row from the
// minimum height of the first row it made, and binds rows to positions as
// the list scrolls or is refreshed. Rows span the width less the theme's
// padding on either side.
//
// By keyboard: while the list has the keyboard, one row is marked as the
// current one; Up, Down, Page Up, Page Down, Home and End move the mark and
// scroll it into view, and Enter or Space tap the marked row; the Menu key
// and Shift+F10 give it a secondary tap, and Ctrl+C runs the copy callback
// for it. A printable
// character typed in the list goes, with the keyboard, to the typing
// target if there is one.
//
// Assistive technology finds every position of the list as an item, not
// only the rows that exist, named by the item-text callback; the list
// manages these descendants, as a long list must.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/entry.h"

class QPainter;

namespace toolkit {

class List final : public QAbstractScrollArea {
 public:
  using LengthFn = std::function<std::int64_t()>;
  using CreateItemFn = std::function<QWidget*()>;
  using UpdateItemFn = std::function<void(std::int64_t position, QWidget* row)>;
  using ItemTextFn = std::function<std::string(std::int64_t position)>;

  List(LengthFn length, CreateItemFn createItem, UpdateItemFn updateItem,
       QWidget* parent = nullptr);
  ~List() override;

  // Asks the length again and rebinds the visible rows.
  void Refresh();
  // As Refresh, after `count` items were put in before `position`: the
  // marked row moves with the item it marks.
  void Inserted(std::int64_t position, std::int64_t count);
  std::int64_t Length() const { return count_; }

  // What assistive technology reads for the item at a position. Without a
  // callback, the accessible name of the row bound to it, if any.
  void SetItemText(ItemTextFn itemText) { itemText_ = std::move(itemText); }
  std::string ItemText(std::int64_t position) const;
  // Where the item at `position` is or would be, within the viewport.
  QRect ItemRect(std::int64_t position) const;

  // The row widgets that exist now, and the position each is bound to
  // (-1 for a spare row that is hidden).
  const std::vector<QWidget*>& Rows() const { return rows_; }
  std::int64_t PositionOf(const QWidget* row) const;
  // The shown row bound to `position`, or null.
  QWidget* RowAt(std::int64_t position) const;
  float RowHeight() const { return rowHeight_; }

  void ScrollToTop();
  // The position the keyboard marks, or -1 when the list is empty.
  std::int64_t Current() const { return current_; }
  void SetCurrent(std::int64_t position);
  void SetTypingTarget(Entry* target) { typingTarget_ = target; }
  void SetOnCopy(std::function<void(std::int64_t position)> onCopy) { onCopy_ = std::move(onCopy); }

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void updateScrollRange();
  void layoutRows();
  // Makes a new row, not yet bound; returns its index.
  std::size_t addRow();
  double pitch() const;
  void paintSeparators(QPainter& painter, int scroll);
  void paintCurrent(QPainter& painter, int scroll);
  void tapCurrent();
  // Tells assistive technology which row the keyboard marks.
  void announceCurrent();

  LengthFn length_;
  CreateItemFn createItem_;
  UpdateItemFn updateItem_;
  std::int64_t count_ = 0;
  float rowHeight_ = 0;
  std::vector<QWidget*> rows_;
  std::vector<std::int64_t> boundTo_;
  std::int64_t current_ = -1;
  QPointer<Entry> typingTarget_;
  std::function<void(std::int64_t)> onCopy_;
  ItemTextFn itemText_;
  // Interfaces made for positions that assistive technology asked about.
  mutable std::map<std::int64_t, QAccessible::Id> itemInterfaces_;
  friend QAccessibleInterface* listItemInterface(const List* list, std::int64_t position);
  friend void dropItemInterfaces(const List* list, std::int64_t from);
};

}  // namespace toolkit
