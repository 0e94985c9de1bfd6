#pragma once

// Containers: a plain container that hands the placement of its children to
// a layout object, the border arrangement, the vertical box and the
// vertical split.

#include <QSplitter>
#include <QSplitterHandle>
#include <memory>
#include <vector>

#include "toolkit/widget.h"

namespace toolkit {

class LayoutObject {
 public:
  virtual ~LayoutObject() = default;
  // Places `objects` (with toolkit::move and toolkit::resize) within `size`.
  virtual void Layout(const std::vector<QWidget*>& objects, Size size) = 0;
  virtual Size MinSize(const std::vector<QWidget*>& objects) = 0;
};

// Children are Qt children of the container, in the order given; hidden
// children are skipped by the built-in layouts.
class Container final : public BaseWidget {
 public:
  Container(std::unique_ptr<LayoutObject> layout, std::vector<QWidget*> objects,
            QWidget* parent = nullptr);

  void Add(QWidget* object);
  const std::vector<QWidget*>& Objects() const { return objects_; }
  LayoutObject& GetLayout() { return *layout_; }

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  std::unique_ptr<LayoutObject> layout_;
  std::vector<QWidget*> objects_;
};

// Top and bottom span the width at their minimum height; left and right
// take their minimum width in the height between; the centre fills the
// rest. The theme's padding separates occupied slots. Any slot may be null.
// Where the slots do not fit, bottom and right keep their minimum size and
// top and left are cut short.
std::unique_ptr<LayoutObject> newBorderLayout(QWidget* top, QWidget* bottom, QWidget* left,
                                              QWidget* right);
Container* newBorder(QWidget* top, QWidget* bottom, QWidget* left, QWidget* right, QWidget* centre);

// Children stacked top to bottom at their minimum height and the full
// width, the theme's padding between them.
std::unique_ptr<LayoutObject> newVBoxLayout();
Container* newVBox(std::vector<QWidget*> objects);

// One pane above the other with a draggable divider. The offset is the
// fraction of the height given to the upper pane; it is kept as the split
// is resized and follows the divider when the user drags it.
class VSplit final : public QSplitter {
 public:
  VSplit(QWidget* top, QWidget* bottom, QWidget* parent = nullptr);

  void SetOffset(double offset);
  double Offset() const { return offset_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  QSplitterHandle* createHandle() override;

 private:
  void applyOffset();

  double offset_ = 0.5;
};

}  // namespace toolkit
