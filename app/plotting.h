#pragma once

// What the statistics and comparison windows draw and do alike: the canvas
// objects made at their place in one call, the ticks of the percentage
// axis, the value labels under the slots, and the menu of views and copies.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/odds.h"
#include "toolkit/canvas.h"
#include "toolkit/widget.h"

class QWidget;

namespace kestrune {

std::shared_ptr<toolkit::Text> newText(std::string text, float textSize, toolkit::Position at,
                                       toolkit::Color color = toolkit::White);

std::shared_ptr<toolkit::Line> newLine(toolkit::Position from, toolkit::Position to,
                                       float strokeWidth, toolkit::Color color = toolkit::White);

std::shared_ptr<toolkit::Rectangle> newRectangle(toolkit::Color fill, toolkit::Position at,
                                                 toolkit::Size size);

// Whether `at` lies in the area at `corner` of `size`, edges included.
bool within(toolkit::Position at, toolkit::Position corner, toolkit::Size size);

// A tick and its label every `step` percent up the axis, whose top stands
// for `top` percent, written with `decimals`. Returns whether a label
// covers `caption`.
bool addPercentTicks(std::vector<toolkit::DrawnObject>& objects, double step, int decimals,
                     double top, toolkit::Text& caption, toolkit::Color color = toolkit::White);

// For a scale fitted to the data: a step of 1, 2 or 5 times a power of
// ten, no more than 5 percent, that gives at most about eight ticks up to
// `maxPercentage`, and the decimals that show every multiple of it.
double tickStepFor(double maxPercentage);
int decimalsOf(double step);

// The label step of a fitted axis: at least `labelStep`, and wide enough
// that the widest of `values` keeps clear of its neighbours on slots
// `slotWidth` apart.
std::size_t spacedLabelStep(std::size_t labelStep, const std::vector<std::int64_t>& values,
                            float slotWidth);

// The slots along the axis: `drawSlot(i)` for each that starts left of
// `visibleRight` (at `slotX(i)`), each followed by its value label where one
// falls, the first, the last and every `labelStep`-th; then the labels of
// the slots left out, which are few.
void drawSlots(std::size_t n, std::size_t labelStep, float visibleRight,
               const std::function<float(std::size_t)>& slotX,
               const std::function<void(std::size_t)>& drawSlot,
               const std::function<void(std::size_t)>& drawLabel);

// A value label centred on `centreX` under the axis, never across the
// drawing's edges, where it would be cut.
std::shared_ptr<toolkit::Text> newValueLabel(std::int64_t value, float centreX,
                                             toolkit::Color color = toolkit::White);

// The width of each of `n` slots along the axis, with a gap before,
// between and after them, and at least `minWidth`; and the left edge of
// the i-th slot of that width.
float slotWidthAlong(std::size_t n, float minWidth);
float slotLeft(std::size_t i, float slotWidth);

// Counts in a readout are written in full up to this many digits, and
// rounded with their power of ten beyond, so that a readout stays a few
// words wide; the copied table keeps every digit.
inline constexpr std::size_t readoutDigits = 12;

// "16.67%", and "2.78% (1 in 36)" for a rare chance.
std::string readoutChance(const Probability& chance);
// "1 of 36 cases: 2.78% (1 in 36)".
std::string readoutCases(const Probability& chance);

// The name of a view as both windows show and say it: "Exactly each
// result", "At least each result", "At most each result".
const char* viewName(OddsView view);

// The caption at the top right of a drawing: the view where it is not the
// chance of exactly each result, then how the results are fitted where
// `perBar` of them share a bar, and how many the last holds where fewer:
// "At least each result  |  All results fitted: 6 per bar, the last 4
// (narrower)". Empty for the default drawing.
std::string viewCaption(OddsView view, std::size_t perBar, std::size_t lastBar);

// What both windows say of Fit all results: "Fit all results on, 6
// results a bar".
std::string fitAllSaid(bool fitAll, std::size_t perBar);

// What a graph window draws, in the statistics window's area and on its
// axes: the background, the axes, the title, the lines of figures under
// it, the captions of the axes, the ticks of the percentage scale, the
// slots along the axis with their value labels, and the caption of the
// view at the top right.
struct Plot {
  std::string title;
  toolkit::Color background;
  toolkit::Color ink = toolkit::White;  // axes, ticks and every text
  // The scale runs to `maxPercentage` rounded up to a whole tick: ticks 5
  // percent apart and at least 5 percent, or, `fitted`, fitted to the data.
  double maxPercentage = 0;
  bool fitted = false;
  // Appends the lines of figures under the title.
  std::function<void()> figures;
  // Where the caption of the percentage axis goes, given its size, when a
  // tick label covers it; nothing where it stays.
  std::function<std::optional<toolkit::Position>(toolkit::Size)> captionMoved;
  // `slotCount` slots `slotWidth` wide, the i-th at slotLeft(i) labelled
  // with valueAt(i); drawSlot(i, top) appends its bars on a scale whose top
  // stands for `top` percent.
  std::size_t slotCount = 0;
  float slotWidth = 0;
  std::function<std::int64_t(std::size_t)> valueAt;
  std::function<void(std::size_t, double)> drawSlot;
  float visibleWidth = 0;  // of the widget: slots beyond it are left out
  std::string caption;
};

void drawPlot(std::vector<toolkit::DrawnObject>& objects, const Plot& plot);

// A bar's span along the axis and the top of its ink.
struct Column {
  float left;
  float right;
  float top;
};

// Where the readout of the slot from `slotLeft` to `slotRight` puts its
// top-left corner, `tip` being its size: at the top of the plot, clear of
// the slot, over as little of the bars' ink as can be and, of such places,
// the nearest to the slot; within `rightEdge`, the width the widget shows.
toolkit::Position readoutCorner(toolkit::Size tip, float slotLeft, float slotRight,
                                const std::vector<Column>& columns, float rightEdge);

// Why Copy table copies nothing where a table would have `rows` rows, more
// than maxCopiedRows.
std::string copiedRowsRefusal(std::size_t rows);

// What the menu of a graph window does.
struct GraphMenu {
  OddsView view = OddsView::exactly;
  bool fitAll = false;
  std::function<void(OddsView)> setView;
  std::function<void()> toggleFitAll;
  std::function<void()> copyTable;
  std::function<void()> copyImage;
};

// The views, Fit all results and the copies, at `at` in `widget`.
void showGraphMenu(QWidget* widget, toolkit::Position at, GraphMenu menu);

// What the keys of a graph window do.
struct GraphKeys {
  std::function<void()> close;
  std::function<void()> copyTable;
  std::function<void(std::ptrdiff_t)> step;  // walk the slots by this many
  std::function<void()> unhighlight;
  std::function<void()> openMenu;
  std::function<void(OddsView)> setView;
  std::function<void()> toggleFitAll;
};

// Escape and Ctrl+W close, Ctrl+C copies, Left, Right, Home and End walk,
// the menu key opens the menu, E, A, M set the view and F fits all results.
// Returns whether `event` was one of them.
bool graphKeyDown(const toolkit::KeyEvent& event, const GraphKeys& keys);

// A graph window's canvas, with the pointer as both windows take it: over
// the summary lines it shows the summary readout, over a slot it highlights
// the slot and shows its readout, elsewhere neither; a secondary tap opens
// the menu there.
class GraphCanvas : public toolkit::BaseWidget,
                    public toolkit::Tappable,
                    public toolkit::Hoverable,
                    public toolkit::Keyable {
 public:
  using BaseWidget::BaseWidget;

  virtual void Highlight(std::optional<std::size_t> slot) = 0;
  virtual std::string Readout(std::size_t slot) = 0;
  // Shows the slot's readout where readoutCorner puts it, no wider than
  // half the window.
  virtual void ShowReadout(std::size_t slot) = 0;
  virtual std::string SummaryReadout() = 0;
  virtual void OpenMenu(toolkit::Position at) = 0;

  void Tapped(const toolkit::PointEvent& event) override;
  void TappedSecondary(const toolkit::PointEvent& event) override;
  void MouseIn(const toolkit::PointEvent& event) override;
  void MouseMoved(const toolkit::PointEvent& event) override;
  void MouseOut() override;

 protected:
  // A tip below and right of `near`, or left of it where it would pass the
  // widget's edge, no wider than half the window.
  void showTip(toolkit::Position near, std::string_view text);

  virtual std::optional<std::size_t> slotUnder(toolkit::Position at) = 0;
  virtual bool overSummary(toolkit::Position at) = 0;

 private:
  void pointAt(toolkit::Position at);
};

}  // namespace kestrune
