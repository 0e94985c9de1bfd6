#pragma once

// The statistics window: one expression's exact distribution drawn as a bar
// graph at fixed coordinates in a 900 x 550 area, with readouts of each
// result's odds, cumulative views, a view of the whole range and copying.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plotting.h"
#include "core/cumulative.h"
#include "core/odds.h"
#include "core/statistics.h"
#include "toolkit/widget.h"

namespace kestrune {

// Draws `stats`, which it alone holds for the life of its window; without
// statistics, or with empty Results, it draws nothing at all.
//
// The pointer over a bar, or the keys Left and Right, highlight it and show
// its readout; a right click opens the menu of views and copies, whose keys
// E, A, M, F and Ctrl+C work without it; S shows the summary readout and F1
// the keys; Escape and Ctrl+W close the window. What a key shows is also
// said to assistive technology.
class barGraphCanvas final : public GraphCanvas {
 public:
  explicit barGraphCanvas(std::unique_ptr<const DiceStatistics> stats, QWidget* parent = nullptr);

  std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override;

  OddsView View() const { return view_; }
  void SetView(OddsView view);
  // With more results than bars fit at their smallest width, neighbouring
  // results are grouped into as many bars as fit. On at first exactly when
  // the results do not fit.
  bool FitAll() const { return fitAll_; }
  void SetFitAll(bool fitAll);
  bool Grouped() const;

  // How many bars are drawn: one per result, or per group when Grouped().
  std::size_t BarCount();
  // The bar under a point of the widget, or the gap left of it.
  std::optional<std::size_t> BarAt(toolkit::Position at);
  // The highlighted bar, drawn over the graph with its readout beside it.
  std::optional<std::size_t> Highlighted() const { return highlighted_; }
  void Highlight(std::optional<std::size_t> bar) override;

  // "Result 7", its cases out of the total with the percentage, at least
  // and at most it; for a group its range.
  std::string Readout(std::size_t bar) override;
  void ShowReadout(std::size_t bar) override;
  // The spread, median and percentiles, shown over the statistics lines.
  std::string SummaryReadout() override;
  // The keys and the menu, shown with F1.
  static std::string HelpText();
  // The bar as it is said: the figure of the current view first,
  // "Result 3, 0.46%, 1 of 216 cases, 1 in 216".
  std::string SpokenReadout(std::size_t bar);
  // What S says: the other figures of the highlighted bar, if one is, the
  // number of cases and the summary.
  std::string SpokenSummary();
  // What F1 says: the keys, in a few words.
  static std::string SpokenHelp();
  // The range, average and most common result, for assistive technology,
  // which reads it when the window opens; the rest is said on S.
  std::string Description();

  // The distribution as tab-separated text, one line per result.
  void CopyTable();
  // The drawing as a picture.
  void CopyImage();
  void OpenMenu(toolkit::Position at) override;

  bool KeyDown(const toolkit::KeyEvent& event) override;

  std::unique_ptr<const DiceStatistics> stats;

 private:
  friend class barGraphCanvasRenderer;

  // The results of the record, 0 without one.
  std::size_t resultCount() const;
  // Results a bar holds: 1, or more when Grouped().
  std::size_t perBar() const;
  const CompactOdds& cumulative();
  const ResultOdds& grouped();
  // Calls `f` with the bars as drawn: every result's compact odds, or the
  // groups of Fit all results, each with size(), low(i), high(i),
  // chance(i, view) and percent(i, view).
  template <class F>
  decltype(auto) withBars(F&& f);
  std::pair<std::int64_t, std::int64_t> barRange(std::size_t bar);
  // The bar that holds the result `value`, or BarCount() if none does.
  std::size_t barOf(std::int64_t value);
  std::optional<std::size_t> slotUnder(toolkit::Position at) override { return BarAt(at); }
  bool overSummary(toolkit::Position at) override;
  void placeHighlight();
  void step(std::ptrdiff_t by);
  // Shows the readout of the highlighted bar, if any.
  void showKeyReadout();
  void showSummary();

  OddsView view_ = OddsView::exactly;
  bool fitAll_ = false;
  std::optional<std::size_t> highlighted_;
  // The result the user last pointed at or walked to; the highlight comes
  // back to it when a change of Fit all results regroups the bars.
  std::optional<std::int64_t> highlightedValue_;
  // Each made when first needed: every result's cases at most it, the
  // groups of Fit all results, and the summary readout.
  std::optional<CompactOdds> cumulative_;
  std::optional<ResultOdds> grouped_;
  std::optional<std::string> summary_;
};

std::unique_ptr<barGraphCanvas> newBarGraphCanvas(std::unique_ptr<const DiceStatistics> stats);

// Rebuilds the whole drawing from the graph's statistics at every Layout and
// Refresh; the drawing never scales with the widget.
class barGraphCanvasRenderer final : public toolkit::WidgetRenderer {
 public:
  static constexpr float topPadding = 75;
  static constexpr float leftPadding = 100;
  static constexpr float graphWidth = 780;
  static constexpr float graphHeight = 395;
  static constexpr float drawingWidth = 900;
  static constexpr float drawingHeight = 550;
  static constexpr float barSpacing = 2;
  static constexpr float minBarWidth = 2;
  // Bars that fit along the axis at the smallest width: 194.
  static constexpr std::size_t maxBars =
      static_cast<std::size_t>((graphWidth - barSpacing) / (minBarWidth + barSpacing));

  explicit barGraphCanvasRenderer(barGraphCanvas* graph);

  void Destroy() override;
  void Layout(toolkit::Size size) override;
  toolkit::Size MinSize() override;
  const std::vector<toolkit::DrawnObject>& Objects() override;
  void Refresh() override;

  barGraphCanvas* graph;
  std::vector<toolkit::DrawnObject> objects;

  // Where the last drawing put things, for the pointer and the highlight:
  // each bar built (those right of the widget's edge are not), and the
  // area of the two statistics lines.
  std::vector<std::shared_ptr<toolkit::Rectangle>> bars;
  toolkit::Position summaryAt;
  toolkit::Size summarySize;

 private:
  void rebuild(float visibleWidth);
};

// How many bars lie between two value labels, so that no more labels than
// fit along an axis of `graphWidth` are drawn.
int calculateLabelStep(float graphWidth, int numBars);

// Opens a window with the exact distribution of `expression` as a bar
// graph; on failure prints one line on standard output and opens nothing.
void ShowStatisticsWindow(std::string_view expression);
// As above, and on failure also hands the error's message to `failed`, so
// that the window that asked can say why.
using AnalysisFailed = std::function<void(const std::string& message)>;
void ShowStatisticsWindow(std::string_view expression, const AnalysisFailed& failed);

}  // namespace kestrune
