#pragma once

// The extendable widget base. A custom widget derives from BaseWidget and
// gives a renderer from CreateRenderer; the base asks for it the first time
// the widget is drawn, laid out, measured or refreshed, keeps it, and calls
// its operations: Layout on every resize, MinSize for the minimum size,
// Refresh when the widget is refreshed, Objects when painting, Destroy when
// the renderer is dropped.

#include <QWidget>
#include <memory>
#include <vector>

#include "canvas.h"

namespace toolkit {

class WidgetRenderer {
 public:
  virtual ~WidgetRenderer() = default;
  virtual void Destroy() = 0;
  virtual void Layout(Size size) = 0;
  virtual Size MinSize() = 0;
  virtual const std::vector<DrawnObject>& Objects() = 0;
  virtual void Refresh() = 0;
};

struct PointEvent {
  Position position;          // within the widget
  Position absolutePosition;  // within the window
};

// A widget that also derives from Tappable gets primary and secondary
// taps (press and release of the button over the widget).
class Tappable {
 public:
  virtual void Tapped(const PointEvent& event) = 0;
  virtual void TappedSecondary(const PointEvent& event) = 0;

 protected:
  ~Tappable() = default;
};

// A widget that also derives from Hoverable gets pointer enter, move and
// leave events.
class Hoverable {
 public:
  virtual void MouseIn(const PointEvent& event) = 0;
  virtual void MouseMoved(const PointEvent& event) = 0;
  virtual void MouseOut() = 0;

 protected:
  ~Hoverable() = default;
};

class BaseWidget : public QWidget {
 public:
  explicit BaseWidget(QWidget* parent = nullptr);
  ~BaseWidget() override;

  virtual std::unique_ptr<WidgetRenderer> CreateRenderer() = 0;

  // The widget's renderer, created on first use.
  WidgetRenderer& Renderer();

  // Runs the renderer's Refresh, adopts any new child widgets among its
  // objects and repaints.
  void Refresh();

  // Float geometry; the Qt geometry follows it, rounded to whole units.
  void Move(Position position);
  void Resize(Size size);
  Position Pos() const { return position_; }
  Size GetSize() const { return size_; }
  Size MinSize();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

  // Makes `child` a Qt child of this widget. A child that the program hid
  // stays hidden; any other is shown with its new parent.
  void adopt(QWidget* child);

 private:
  void adoptChildWidgets();
  void layoutRenderer();
  void applyGeometry();
  PointEvent pointEvent(QPointF position) const;

  std::unique_ptr<WidgetRenderer> renderer_;
  Position position_;
  Size size_;
  // The Qt geometry last set from the floats; a Qt resize or move to
  // anything else comes from outside and replaces the floats.
  QRect qtGeometry_;
  Qt::MouseButton pressed_ = Qt::NoButton;
};

// Geometry of any widget, in float units: a BaseWidget keeps its exact
// floats, any other QWidget is measured and placed by Qt's whole units.
Size minSizeOf(QWidget* widget);
Size sizeOf(QWidget* widget);
Position positionOf(QWidget* widget);
void move(QWidget* widget, Position position);
void resize(QWidget* widget, Size size);

// A primary tap at the middle of `widget`, as the keyboard or assistive
// technology give one; nothing for a widget that takes no taps.
void tapAtCentre(QWidget* widget);

}  // namespace toolkit
