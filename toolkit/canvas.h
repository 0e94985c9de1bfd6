#pragma once

// Geometry, colours and the canvas objects that a renderer hands to its
// widget to be painted: text, filled rectangle and line. Sizes and
// coordinates are floats in device-independent units, origin top-left.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class QColor;
class QPainter;
class QFont;
class QWidget;

namespace toolkit {

struct Position {
  float X = 0;
  float Y = 0;
  bool operator==(const Position&) const = default;
};

struct Size {
  float Width = 0;
  float Height = 0;
  bool operator==(const Size&) const = default;
};

struct Color {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 255;
  bool operator==(const Color&) const = default;
};

inline constexpr Color White{255, 255, 255, 255};

enum class TextAlign { leading = 0, center = 1, trailing = 2 };

struct TextStyle {
  bool Bold = false;
  bool Italic = false;
  bool Monospace = false;
  bool Symbol = false;
  int TabWidth = 0;  // 0: the default of four spaces
  bool Underline = false;
  bool operator==(const TextStyle&) const = default;
};

// A drawn primitive. Its position and size are set by its renderer; the
// widget that lists it paints it, in list order, on every paint.
class CanvasObject {
 public:
  virtual ~CanvasObject() = default;

  void Move(Position p) { position = p; }
  void Resize(Size s) { size = s; }
  virtual Size MinSize() const { return {}; }
  virtual void paint(QPainter& painter) const = 0;

  Position position;
  Size size;
  bool hidden = false;
};

// One line of text. Placed horizontally in its box by `alignment` (never
// left of the box when the box is narrower than the line) and centred
// vertically when the box is taller than the line.
class Text final : public CanvasObject {
 public:
  Text() = default;
  Text(std::string t, Color c) : text(std::move(t)), color(c) {}

  // The natural size of the line at `textSize` and `style`.
  Size MinSize() const override;
  void paint(QPainter& painter) const override;

  std::string text;
  Color color;
  float textSize = 14;
  TextStyle style;
  TextAlign alignment = TextAlign::leading;

 private:
  // Measuring a line means shaping all of it, which for a pasted megabyte
  // takes a tenth of a second; the natural size is kept until the text,
  // size or style change.
  struct Measured {
    std::string text;
    float textSize = 0;
    TextStyle style;
    Size size;
  };
  mutable std::optional<Measured> measured_;
};

class Rectangle final : public CanvasObject {
 public:
  Rectangle() = default;
  explicit Rectangle(Color fill) : fillColor(fill) {}
  void paint(QPainter& painter) const override;

  Color fillColor;
};

// A straight line between two points; `position` and `size` are not used.
class Line final : public CanvasObject {
 public:
  Line() = default;
  explicit Line(Color stroke) : strokeColor(stroke) {}
  void paint(QPainter& painter) const override;

  Position position1;
  Position position2;
  Color strokeColor;
  float strokeWidth = 1;
};

// The font that a text object of this size and style is drawn with: the
// text size is the font's pixel size in device-independent units.
QFont fontFor(float textSize, const TextStyle& style);

QColor toQColor(Color c);

// What a renderer lists: canvas objects it owns (shared with the widget
// while painting) or child widgets, which the widget base adopts as Qt
// children and lays out through the renderer.
using DrawnObject = std::variant<std::shared_ptr<CanvasObject>, QWidget*>;

}  // namespace toolkit
