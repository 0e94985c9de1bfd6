/*
 * Arranges child widgets by handing them to a layout object, and splits a height between two
 * panes. A Container owns its layout and the list of children; its ContainerRenderer forwards size
 * and layout requests to that layout, which asks each child for its minimum size and then moves
 * and resizes it. The border and vertical layouts apply the same takesPart test when measuring and
 * when placing, so both agree on which children count. VSplit stands apart: it keeps a fraction
 * and turns it into pane heights at each resize.
 */
#include "toolkit/containers.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/accessible.h"
#include "toolkit/app.h"

namespace toolkit {
namespace {

// Children that the program hid keep no place in a layout. A child that is
// merely not shown yet (its window has not been opened) does.
bool takesPart(QWidget* widget) {
  // Null is accepted, so the layouts can pass empty slots without a check of their own.
  return widget != nullptr &&
         !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

class ContainerRenderer final : public WidgetRenderer {
 public:
  // Keeps a reference, so the container must outlive its renderer.
  explicit ContainerRenderer(Container& container) : container_(container) {}

  void Destroy() override {}

  void Layout(Size size) override { container_.GetLayout().Layout(container_.Objects(), size); }

  Size MinSize() override { return container_.GetLayout().MinSize(container_.Objects()); }

  const std::vector<DrawnObject>& Objects() override {
    const std::vector<QWidget*>& children = container_.Objects();
    // Children are only ever added, so a new count means a new child.
    if (objects_.size() != children.size()) objects_.assign(children.begin(), children.end());
    return objects_;
  }

  // Children go first because a refresh may change their minimum size, which the layout then
  // reads. Children that are not a BaseWidget are only placed again.
  void Refresh() override {
    for (QWidget* child : container_.Objects()) {
      if (auto* widget = dynamic_cast<BaseWidget*>(child)) widget->Refresh();
    }
    Layout(container_.GetSize());
  }

 private:
  Container& container_;
  std::vector<DrawnObject> objects_;
};

class BorderLayout final : public LayoutObject {
 public:
  BorderLayout(QWidget* top, QWidget* bottom, QWidget* left, QWidget* right)
      : top_(top), bottom_(bottom), left_(left), right_(right) {}

  // When the slots do not fit, bottom and right keep their minimum (at most
  // the whole size) and top and left get what remains, so a long line on
  // the left of a history row is cut short rather than drawn under the
  // result on the right.
  void Layout(const std::vector<QWidget*>& objects, Size size) override {
    // The slots are placed through the pointers kept here, not through the list, so the order is
    // fixed: bottom, top, right, left, then the rest. Each step narrows the space for the next.
    const float padding = themeSize(SizeNamePadding);
    float top = 0;
    float bottom = size.Height;
    if (takesPart(bottom_)) {
      const float height = std::min(minSizeOf(bottom_).Height, size.Height);
      move(bottom_, {0, size.Height - height});
      resize(bottom_, {size.Width, height});
      bottom = size.Height - height - padding;
    }
    if (takesPart(top_)) {
      // With a height of 100, a bottom of 30 and padding of 4, the top may take at most 66. The
      // inner max keeps the upper bound from going below zero when the bottom slot fills
      // everything, as std::clamp requires.
      const float height = std::clamp(minSizeOf(top_).Height, 0.0f, std::max(0.0f, bottom));
      move(top_, {0, 0});
      resize(top_, {size.Width, height});
      top = height + padding;
    }
    const float middleHeight = std::max(0.0f, bottom - top);
    float left = 0;
    float right = size.Width;
    if (takesPart(right_)) {
      // With a width of 200, a right slot of 60 and padding of 4, the left slot may take at most
      // 136.
      const float width = std::min(minSizeOf(right_).Width, size.Width);
      move(right_, {size.Width - width, top});
      resize(right_, {width, middleHeight});
      right = size.Width - width - padding;
    }
    if (takesPart(left_)) {
      const float width = std::clamp(minSizeOf(left_).Width, 0.0f, std::max(0.0f, right));
      move(left_, {0, top});
      resize(left_, {width, middleHeight});
      left = width + padding;
    }
    // Every child that is not a slot gets the same rectangle, so several of them lie on top of
    // each other.
    for (QWidget* object : objects) {
      if (!takesPart(object) || isSlot(object)) continue;
      move(object, {left, top});
      resize(object, {std::max(0.0f, right - left), middleHeight});
    }
  }

  Size MinSize(const std::vector<QWidget*>& objects) override {
    const float padding = themeSize(SizeNamePadding);
    Size centre;
    bool hasCentre = false;
    for (QWidget* object : objects) {
      if (!takesPart(object) || isSlot(object)) continue;
      const Size min = minSizeOf(object);
      centre = {std::max(centre.Width, min.Width), std::max(centre.Height, min.Height)};
      hasCentre = true;
    }
    Size middle;
    int columns = 0;
    // Padding is added before each column but the first: widths of 20, 50 and 30 with padding of 4
    // need 108. An absent column costs no padding.
    auto addColumn = [&](Size min) {
      middle.Width += min.Width + (columns > 0 ? padding : 0);
      middle.Height = std::max(middle.Height, min.Height);
      ++columns;
    };
    if (takesPart(left_)) addColumn(minSizeOf(left_));
    if (hasCentre) addColumn(centre);
    if (takesPart(right_)) addColumn(minSizeOf(right_));

    Size total;
    int rows = 0;
    auto addRow = [&](Size min) {
      total.Height += min.Height + (rows > 0 ? padding : 0);
      total.Width = std::max(total.Width, min.Width);
      ++rows;
    };
    if (takesPart(top_)) addRow(minSizeOf(top_));
    // Without this test an empty middle would count as a row and add a second padding between top
    // and bottom.
    if (columns > 0) addRow(middle);
    if (takesPart(bottom_)) addRow(minSizeOf(bottom_));
    return total;
  }

 private:
  bool isSlot(QWidget* object) const {
    return object == top_ || object == bottom_ || object == left_ || object == right_;
  }

  QWidget* top_;
  QWidget* bottom_;
  QWidget* left_;
  QWidget* right_;
};

class VBoxLayout final : public LayoutObject {
 public:
  // The given height is not consulted: children keep their minimum height and may run past the
  // lower edge. Heights of 20 and 30 with padding of 4 put the second child at 24, and MinSize
  // reports 54.
  void Layout(const std::vector<QWidget*>& objects, Size size) override {
    const float padding = themeSize(SizeNamePadding);
    float y = 0;
    for (QWidget* object : objects) {
      if (!takesPart(object)) continue;
      const float height = minSizeOf(object).Height;
      move(object, {0, y});
      resize(object, {size.Width, height});
      y += height + padding;
    }
  }

  Size MinSize(const std::vector<QWidget*>& objects) override {
    const float padding = themeSize(SizeNamePadding);
    Size total;
    bool first = true;
    for (QWidget* object : objects) {
      if (!takesPart(object)) continue;
      const Size min = minSizeOf(object);
      total.Width = std::max(total.Width, min.Width);
      total.Height += min.Height + (first ? 0 : padding);
      first = false;
    }
    return total;
  }
};

class SplitHandle final : public QSplitterHandle {
 public:
  explicit SplitHandle(QSplitter* parent) : QSplitterHandle(Qt::Vertical, parent) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(themeColor(ColorNameSeparator)));
  }
};

}  // namespace

Container::Container(std::unique_ptr<LayoutObject> layout, std::vector<QWidget*> objects,
                     QWidget* parent)
    : BaseWidget(parent), layout_(std::move(layout)), objects_(std::move(objects)) {
  // newBorder passes its empty slots along as null; they are removed before any child is adopted.
  std::erase(objects_, nullptr);
  for (QWidget* object : objects_)
    adopt(object);
  // Presented with its children in reading order, not in the order made.
  SetAccessible(this, QAccessible::Client, "");
}

void Container::Add(QWidget* object) {
  if (object == nullptr) return;
  objects_.push_back(object);
  adopt(object);
  Resize(GetSize());
  // Tells an enclosing Qt layout that the size wanted may have changed.
  updateGeometry();
}

std::unique_ptr<WidgetRenderer> Container::CreateRenderer() {
  return std::make_unique<ContainerRenderer>(*this);
}

std::unique_ptr<LayoutObject> newBorderLayout(QWidget* top, QWidget* bottom, QWidget* left,
                                              QWidget* right) {
  return std::make_unique<BorderLayout>(top, bottom, left, right);
}

Container* newBorder(QWidget* top, QWidget* bottom, QWidget* left, QWidget* right,
                     QWidget* centre) {
  // The slots are given twice: to the layout, which places them, and to the container, which
  // adopts them. The centre is known to the layout only as a child that is no slot.
  return new Container(newBorderLayout(top, bottom, left, right),
                       std::vector<QWidget*>{centre, top, bottom, left, right});
}

std::unique_ptr<LayoutObject> newVBoxLayout() {
  return std::make_unique<VBoxLayout>();
}

Container* newVBox(std::vector<QWidget*> objects) {
  return new Container(newVBoxLayout(), std::move(objects));
}

VSplit::VSplit(QWidget* top, QWidget* bottom, QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  // Dragging the divider stops at a pane's minimum size instead of folding the pane away.
  setChildrenCollapsible(false);
  SetAccessible(this, QAccessible::Splitter, "");
  setHandleWidth(static_cast<int>(std::lround(themeSize(SizeNamePadding))));
  if (top != nullptr) addWidget(top);
  if (bottom != nullptr) addWidget(bottom);
  connect(this, &QSplitter::splitterMoved, this, [this](int, int) {
    const QList<int> panes = sizes();
    // Guards the division while there are fewer than two panes or they have no height yet. Panes
    // of 300 and 100 give an offset of 0.75.
    if (panes.size() < 2 || panes[0] + panes[1] <= 0) return;
    offset_ = static_cast<double>(panes[0]) / (panes[0] + panes[1]);
  });
}

void VSplit::SetOffset(double offset) {
  offset_ = std::clamp(offset, 0.0, 1.0);
  applyOffset();
}

// Does nothing until there are two panes and some height; the offset is kept, and the next resize
// applies it. A height of 404 with a handle of 4 and an offset of 0.75 gives panes of 300 and 100.
void VSplit::applyOffset() {
  if (count() < 2) return;
  const int total = height() - handleWidth();
  if (total <= 0) return;
  const int top = static_cast<int>(std::lround(total * offset_));
  setSizes({top, total - top});
}

void VSplit::resizeEvent(QResizeEvent* event) {
  // Qt shares out the new height in its own way first; applying the offset afterwards overrides
  // that.
  QSplitter::resizeEvent(event);
  applyOffset();
}

QSplitterHandle* VSplit::createHandle() {
  return new SplitHandle(this);
}

}  // namespace toolkit
