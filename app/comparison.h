#pragma once

// The comparison window: two to four expressions drawn on one axis and one
// scale, each in its own colour, with a legend of their averages, how often
// each comes out on top, readouts of every one at a result, the cumulative
// views, a view of the whole range and copying. It draws in the area and at
// the places of the statistics window.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plotting.h"
#include "core/compare.h"
#include "core/odds.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace kestrune {

// One colour per expression, told apart with every common kind of colour
// blindness and against the drawing's background of each variant.
const std::vector<toolkit::Color>& seriesPalette(toolkit::Variant variant);

// The names that head each expression's columns of the copied table: the
// expression, with its place among them where another is written alike
// ("d20 (1)", "d20 (2)"), so that every column tells which it is.
std::vector<std::string> columnNames(const std::vector<Compared>& series);

// Draws `series`, which it alone holds for the life of its window.
//
// The pointer over a slot, or the keys Left and Right, highlight it and show
// the readout of every expression there; a right click opens the menu of
// views and copies, whose keys E, A, M, F and Ctrl+C work without it;
// Escape and Ctrl+W close the window.
class ComparisonCanvas final : public GraphCanvas {
 public:
  explicit ComparisonCanvas(std::vector<Compared> series, QWidget* parent = nullptr);
  // With the head to head counts of `series` made already, on the thread
  // that counted them.
  ComparisonCanvas(std::vector<Compared> series, HeadToHead head, QWidget* parent = nullptr);

  std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override;

  const std::vector<Compared>& Series() const { return series_; }
  const HeadToHead& Head() const { return head_; }

  OddsView View() const { return view_; }
  void SetView(OddsView view);
  // With more results than slots fit at their smallest width, neighbouring
  // results are grouped into as many slots as fit. On at first exactly when
  // the results do not fit.
  bool FitAll() const { return fitAll_; }
  void SetFitAll(bool fitAll);
  bool Grouped() const;

  // Slots along the axis: one per result of any expression, or per group.
  std::size_t SlotCount() const;
  // The lowest and highest result of a slot.
  std::pair<std::int64_t, std::int64_t> SlotRange(std::size_t slot) const;
  std::optional<std::size_t> SlotAt(toolkit::Position at);
  std::optional<std::size_t> Highlighted() const { return highlighted_; }
  void Highlight(std::optional<std::size_t> slot) override;

  // The result, then a line per expression with its chance in the current
  // view.
  std::string Readout(std::size_t slot) override;
  void ShowReadout(std::size_t slot) override;
  // The head to head counts and each expression's spread, shown over the
  // legend.
  std::string SummaryReadout() override;
  // The keys and the menu, shown with F1.
  static std::string HelpText();

  // The slot as it is said: what it stands for in the current view, then
  // each expression's chance there, "At least 15. 2d20kh1+5, 79.75%, 319 of
  // 400 cases. 1d20+8, 55%, 11 of 20 cases".
  std::string SpokenReadout(std::size_t slot);
  // What S says: the head to head figures, then each expression's spread.
  std::string SpokenSummary();
  static std::string SpokenHelp();
  // The head to head line and each expression's figures, for assistive
  // technology, which reads it when the window opens.
  std::string Description() const;

  // The table of every expression side by side, one group of columns each.
  void CopyTable();
  void CopyImage();
  void OpenMenu(toolkit::Position at) override;

  bool KeyDown(const toolkit::KeyEvent& event) override;

 private:
  friend class ComparisonCanvasRenderer;

  const JointOdds& allOdds();
  // Each expression's chance in the current view over the slot's results.
  std::vector<double> slotPercentages(std::size_t slot);
  std::size_t perSlot() const;
  std::optional<std::size_t> slotUnder(toolkit::Position at) override { return SlotAt(at); }
  bool overSummary(toolkit::Position at) override;
  void placeHighlight();
  void step(std::ptrdiff_t by);
  // The head to head figures in words.
  std::string spokenHead() const;

  std::vector<Compared> series_;
  ResultAxis values_;  // every result of any expression, ascending
  HeadToHead head_;
  double maxPercentage_ = 0;  // the largest chance of any result of any of them
  OddsView view_ = OddsView::exactly;
  bool fitAll_ = false;
  std::optional<std::size_t> highlighted_;
  std::optional<JointOdds> odds_;  // made when first needed
};

std::unique_ptr<ComparisonCanvas> newComparisonCanvas(std::vector<Compared> series);
std::unique_ptr<ComparisonCanvas> newComparisonCanvas(std::vector<Compared> series,
                                                      HeadToHead head);

// Rebuilds the whole drawing at every Layout and Refresh, in the colours of
// the theme's current variant; the drawing never scales with the widget.
class ComparisonCanvasRenderer final : public toolkit::WidgetRenderer {
 public:
  static constexpr float minBarWidth = 2;
  static constexpr float slotSpacing = 2;

  explicit ComparisonCanvasRenderer(ComparisonCanvas* graph);

  void Destroy() override;
  void Layout(toolkit::Size size) override;
  toolkit::Size MinSize() override;
  const std::vector<toolkit::DrawnObject>& Objects() override;
  void Refresh() override;

  // Slots that fit along the axis with bars of the smallest width.
  static std::size_t maxSlots(std::size_t seriesCount);

  ComparisonCanvas* graph;
  std::vector<toolkit::DrawnObject> objects;
  // Each slot built, by its left edge and width, and the area of the
  // legend and head to head lines, for the pointer and the highlight.
  std::vector<std::pair<float, float>> slotSpans;
  std::vector<float> slotTops;  // the top of each built slot's tallest bar
  toolkit::Position summaryAt;
  toolkit::Size summarySize;

 private:
  void rebuild(float visibleWidth);
};

// Opens one window with the distributions of the expressions of `text`,
// separated by ';'; on failure prints one line on standard output and opens
// nothing.
void ShowComparisonWindow(std::string_view text);
// As above, and on failure also hands the error's message to `failed`.
void ShowComparisonWindow(std::string_view text,
                          const std::function<void(const std::string& message)>& failed);

}  // namespace kestrune
