#pragma once

// A virtualised list: it asks for its length, creates rows only for the
// positions that can be seen (and a few more), sizes every row from the
// minimum height of the first row it made, and binds rows to positions as
// the list scrolls or is refreshed. Rows span the width less the theme's
// padding on either side.

#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <vector>

namespace toolkit {

class List final : public QAbstractScrollArea {
 public:
  using LengthFn = std::function<std::int64_t()>;
  using CreateItemFn = std::function<QWidget*()>;
  using UpdateItemFn = std::function<void(std::int64_t position, QWidget* row)>;

  List(LengthFn length, CreateItemFn createItem, UpdateItemFn updateItem,
       QWidget* parent = nullptr);

  // Asks the length again and rebinds the visible rows.
  void Refresh();

  // The row widgets that exist now, and the position each is bound to
  // (-1 for a spare row that is hidden).
  const std::vector<QWidget*>& Rows() const { return rows_; }
  std::int64_t PositionOf(const QWidget* row) const;
  float RowHeight() const { return rowHeight_; }

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void updateScrollRange();
  void layoutRows();
  // Makes a new row, not yet bound; returns its index.
  std::size_t addRow();

  LengthFn length_;
  CreateItemFn createItem_;
  UpdateItemFn updateItem_;
  std::int64_t count_ = 0;
  float rowHeight_ = 0;
  std::vector<QWidget*> rows_;
  std::vector<std::int64_t> boundTo_;
};

}  // namespace toolkit
