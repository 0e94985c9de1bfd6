#pragma once

// The extendable widget base. A custom widget derives from BaseWidget and
// gives a renderer from CreateRenderer; the base asks for it the first time
// the widget is drawn, laid out, measured or refreshed, keeps it, and calls
// its operations: Layout on every resize, MinSize for the minimum size,
// Refresh when the widget is refreshed, Objects when painting, Destroy when
// the renderer is dropped.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/canvas.h"

class QPainter;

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

enum class KeyName { other, escape, left, right, home, end, menu, help, letter };

struct KeyEvent {
  KeyName name = KeyName::other;
  char letter = 0;  // 'a' to 'z' for KeyName::letter, whatever the shift state
  bool control = false;
};

// A widget that also derives from Keyable takes the keyboard focus on a tap
// or Tab and gets the keys pressed while it has it; KeyDown tells whether it
// used the key, and a key it did not use goes on to its parent.
class Keyable {
 public:
  virtual bool KeyDown(const KeyEvent& event) = 0;

 protected:
  ~Keyable() = default;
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

  // Canvas objects painted over the renderer's objects, such as a
  // highlight, which leave the renderer's drawing as it is.
  void SetOverlay(std::vector<std::shared_ptr<CanvasObject>> objects);
  const std::vector<std::shared_ptr<CanvasObject>>& Overlay() const { return overlay_; }

  // Painted over the whole widget below everything else; none by default.
  void SetFill(std::optional<Color> color);

  // A tip of one or more lines beside the point `near` of the widget, as
  // beside a pointer there; it stays until hidden or replaced, or until the
  // widget goes.
  void ShowToolTip(Position near, std::string_view text);
  void HideToolTip();
  // The shown tip's text; empty when none is shown.
  std::string ToolTipText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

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
  std::vector<std::shared_ptr<CanvasObject>> overlay_;
  std::optional<Color> fill_;
};

// Geometry of any widget, in float units: a BaseWidget keeps its exact
// floats, any other QWidget is measured and placed by Qt's whole units.
Size minSizeOf(QWidget* widget);
Size sizeOf(QWidget* widget);
Position positionOf(QWidget* widget);
void move(QWidget* widget, Position position);
void resize(QWidget* widget, Size size);

// The tip of ShowToolTip for any widget: beside the point `near` of
// `owner`, in the theme's colours, inside the window where it fits; it
// stays until hidden or replaced, or until its window is left.
void ShowTip(QWidget* owner, Position near, std::string_view text);
// The same tip with its lines at most `maxWidth` wide (wider ones wrap at
// word breaks), its top-left corner where `place`, given the tip's size,
// puts it within `owner`, and on the screen in any case.
void ShowTipPlaced(QWidget* owner, std::string_view text, float maxWidth,
                   const std::function<Position(Size)>& place);
void HideTip(QWidget* owner);
std::string TipText(const QWidget* owner);

// The frame of `color` round the edge of `widget` that shows it has the
// keyboard.
void DrawFocusFrame(QPainter& painter, const QWidget* widget, Color color);

// A primary tap at the middle of `widget`, as the keyboard or assistive
// technology give one; nothing for a widget that takes no taps.
void tapAtCentre(QWidget* widget);
// The same with the secondary button, as the Menu key gives one.
void tapSecondaryAtCentre(QWidget* widget);

}  // namespace toolkit
