#pragma once

// The styled widgets that both windows are made of: the flat keypad button,
// the styled one-line label, the entry with its own text size, and the
// fixed-aspect grid that lays out the keypad.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/containers.h"
#include "toolkit/entry.h"
#include "toolkit/widget.h"

namespace kestrune {

// Read by assistive technology as static text.
class customLabel final : public toolkit::BaseWidget {
 public:
  customLabel();

  std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override;

  std::string Text;
  float TextSize = 14;
  toolkit::TextAlign Alignment = toolkit::TextAlign::leading;
  toolkit::TextStyle TextStyle;
  toolkit::Color Color;
  // A line wider than the label's area is cut to what fits and ends in
  // "…"; its minimum size stays that of the whole line. Off by default.
  bool Elide = false;
};

// The start of `text` that, followed by "…", is at most `width` wide at the
// size and style of `look`; the whole text where it fits.
std::string elidedText(const std::string& text, const toolkit::Text& look, float width);

class customLabelRenderer final : public toolkit::WidgetRenderer {
 public:
  customLabelRenderer(std::shared_ptr<toolkit::Text> t, customLabel* l);

  void Destroy() override {}
  void Layout(toolkit::Size size) override;
  toolkit::Size MinSize() override;
  const std::vector<toolkit::DrawnObject>& Objects() override { return objects; }
  void Refresh() override;

  std::shared_ptr<toolkit::Text> text;
  customLabel* label;
  std::vector<toolkit::DrawnObject> objects;

 private:
  void elide();
  // The whole line, measured for the minimum size of an eliding label.
  toolkit::Text whole_;
};

customLabel* newCustomLabel(std::string text, float size, toolkit::TextStyle style,
                            toolkit::TextAlign align, toolkit::Color textColor);

// 0 is the ordinary look; 1 picks the prominent colours.
using Importance = int;
inline constexpr Importance MediumImportance = 0;
inline constexpr Importance HighImportance = 1;

// Read by assistive technology as a push button named by its label, which
// it presses with a tap.
class customButton2 final : public toolkit::BaseWidget,
                            public toolkit::Tappable,
                            public toolkit::Hoverable {
 public:
  customButton2() = default;

  std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override;

  void Tapped(const toolkit::PointEvent& event) override;
  void TappedSecondary(const toolkit::PointEvent& event) override;
  void MouseIn(const toolkit::PointEvent& event) override;
  void MouseMoved(const toolkit::PointEvent& event) override;
  void MouseOut() override;

  // Looked up in the application's theme and variant at every call, so a
  // change of either shows at the next refresh.
  toolkit::Color backgroundColor() const;
  toolkit::Color textColor() const;

  std::string Text;
  std::function<void()> OnTapped;
  kestrune::Importance Importance = MediumImportance;

 protected:
  // A key that has the keyboard shows it with a frame in its label's
  // colour, which stands out from the key as the label does.
  void paintEvent(QPaintEvent* event) override;
};

class customButton2Renderer final : public toolkit::WidgetRenderer {
 public:
  customButton2Renderer(std::shared_ptr<toolkit::Text> t, std::shared_ptr<toolkit::Rectangle> bg,
                        customButton2* b);

  void Destroy() override {}
  void Layout(toolkit::Size size) override;
  toolkit::Size MinSize() override;
  const std::vector<toolkit::DrawnObject>& Objects() override { return objects; }
  void Refresh() override;

  std::shared_ptr<toolkit::Text> text;
  std::shared_ptr<toolkit::Rectangle> background;
  customButton2* button;
  std::vector<toolkit::DrawnObject> objects;
};

customButton2* newCustomButton2(std::string label, std::function<void()> onTap);
customButton2* newCustomButton2WithImportance(std::string label, Importance importance,
                                              std::function<void()> onTap);

// The toolkit's entry draws its own text, so the larger size is given to
// the entry's font: typed text and placeholder both show at TextSize.
class customEntry final : public toolkit::Entry {
 public:
  explicit customEntry(float size, QWidget* parent = nullptr);

  const float TextSize;
};

customEntry* newCustomEntry(float size);

// Cells of a fixed width-to-height ratio, `cols` to a row, sized so that
// `rows` rows and `cols` columns fit; the grid hangs from the top-left.
class aspectRatioLayout final : public toolkit::LayoutObject {
 public:
  aspectRatioLayout(float ratio, int rowCount, int colCount)
      : aspectRatio(ratio), rows(rowCount), cols(colCount) {}

  void Layout(const std::vector<QWidget*>& objects, toolkit::Size size) override;
  // Small on purpose: the keypad pane may be dragged down to almost nothing.
  toolkit::Size MinSize(const std::vector<QWidget*>& objects) override;

  float aspectRatio;
  int rows;
  int cols;
};

std::unique_ptr<aspectRatioLayout> newAspectRatioLayout(float aspectRatio, int rows, int cols);

// The keys of a grid, `cols` to a row, as one stop of the Tab order: Tab
// reaches the key last used, the arrow keys move between the keys, Home
// and End go to the first and the last, and Space or Enter press the key.
// A tap with the pointer leaves the keyboard where it was. `pressed` runs
// after a key is pressed from the keyboard.
void makeKeysOneTabStop(const std::vector<customButton2*>& keys, int cols,
                        std::function<void(customButton2*)> pressed);

}  // namespace kestrune
