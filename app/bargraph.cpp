#include "app/bargraph.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/counting.h"
#include "app/plotting.h"
#include "app/speech.h"
#include "core/counts.h"
#include "core/cumulative.h"
#include "core/text.h"
#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/clipboard.h"

namespace kestrune {

namespace {

constexpr toolkit::Color backgroundColor{20, 20, 20, 255};
constexpr toolkit::Color barColor{100, 180, 255, 255};
// The highlighted bar is drawn again in a lighter blue over a faint column
// that covers its whole slot, so that a bar of height 0 shows it too.
constexpr toolkit::Color highlightBarColor{200, 230, 255, 255};
constexpr toolkit::Color highlightColumnColor{255, 255, 255, 48};

using Renderer = barGraphCanvasRenderer;
constexpr float xAxisY = Renderer::topPadding + Renderer::graphHeight;
// The pointer reads a bar from the top of the axis down to its value label.
constexpr float pointerBottom = xAxisY + 25;

// A value label is about this wide at its text size, which leaves 22 labels
// room along the 780-unit axis.
constexpr float labelWidthEstimate = 35;

float barWidthFor(std::size_t n) {
  return slotWidthAlong(n, Renderer::minBarWidth);
}

}  // namespace

barGraphCanvas::barGraphCanvas(std::unique_ptr<const DiceStatistics> s, QWidget* parent)
    : GraphCanvas(parent), stats(std::move(s)) {
  // A window larger than the drawing shows the drawing's background around
  // it, where labels that run past the drawing stay readable.
  if (resultCount() > 0) SetFill(backgroundColor);
  // One bar per result would run past the end of the axis and hide the
  // results there, perhaps the peak, perhaps all of them: such a graph
  // opens with all results fitted, and F shows one bar per result.
  fitAll_ = resultCount() > Renderer::maxBars;
}

std::size_t barGraphCanvas::resultCount() const {
  return stats != nullptr ? countsOf(*stats).size() : 0;
}

std::unique_ptr<toolkit::WidgetRenderer> barGraphCanvas::CreateRenderer() {
  return std::make_unique<barGraphCanvasRenderer>(this);
}

void barGraphCanvas::SetView(OddsView view) {
  if (view == view_) return;
  view_ = view;
  Refresh();
  std::string said = viewName(view);
  if (highlighted_) said += ". " + SpokenReadout(*highlighted_);
  toolkit::Notify(this, said);
}

void barGraphCanvas::SetFitAll(bool fitAll) {
  if (fitAll == fitAll_) return;
  const bool readoutShown = !ToolTipText().empty();
  fitAll_ = fitAll;
  // The highlight stays on the bar that holds the same result.
  if (highlighted_ && highlightedValue_) {
    const std::size_t bar = barOf(*highlightedValue_);
    highlighted_ = bar < BarCount() ? std::optional(bar) : std::nullopt;
  } else {
    highlighted_.reset();
  }
  Refresh();
  std::string said = fitAllSaid(fitAll_, perBar());
  // A readout shown follows its bar.
  if (highlighted_ && readoutShown) {
    showKeyReadout();
    said += ". " + SpokenReadout(*highlighted_);
  } else {
    HideToolTip();
  }
  toolkit::Notify(this, said);
}

bool barGraphCanvas::Grouped() const {
  return fitAll_ && resultCount() > Renderer::maxBars;
}

std::size_t barGraphCanvas::perBar() const {
  return Grouped() ? (resultCount() + Renderer::maxBars - 1) / Renderer::maxBars : 1;
}

const CompactOdds& barGraphCanvas::cumulative() {
  if (!cumulative_) cumulative_ = stats != nullptr ? cumulativeOf(*stats) : CompactOdds{};
  return *cumulative_;
}

// The whole odds are made for a moment only, for what is read off them
// once; between readouts the window keeps one count per result.
const ResultOdds& barGraphCanvas::grouped() {
  if (!grouped_)
    grouped_ = stats != nullptr ? resultOddsOf(*stats).grouped(Renderer::maxBars) : ResultOdds{};
  return *grouped_;
}

template <class F>
decltype(auto) barGraphCanvas::withBars(F&& f) {
  if (Grouped()) return f(grouped());
  return f(cumulative());
}

std::size_t barGraphCanvas::BarCount() {
  if (stats == nullptr) return 0;
  return Grouped() ? grouped().size() : resultCount();
}

std::pair<std::int64_t, std::int64_t> barGraphCanvas::barRange(std::size_t bar) {
  return withBars([bar](const auto& bars) { return std::pair(bars.low(bar), bars.high(bar)); });
}

std::size_t barGraphCanvas::barOf(std::int64_t value) {
  if (stats == nullptr) return 0;
  return withBars([value](const auto& bars) { return bars.rowOf(value); });
}

std::optional<std::size_t> barGraphCanvas::BarAt(toolkit::Position at) {
  if (resultCount() == 0) return std::nullopt;
  if (at.Y < Renderer::topPadding || at.Y > pointerBottom || at.X < Renderer::leftPadding)
    return std::nullopt;
  const std::size_t n = BarCount();
  const float slot = barWidthFor(n) + Renderer::barSpacing;
  const auto bar = static_cast<std::size_t>((at.X - Renderer::leftPadding) / slot);
  if (bar >= n) return std::nullopt;
  return bar;
}

void barGraphCanvas::Highlight(std::optional<std::size_t> bar) {
  if (bar && *bar >= BarCount()) bar.reset();
  // The pointer moves within a bar far more often than onto another one,
  // and each new overlay paints the whole graph again.
  const bool moved = bar != highlighted_;
  highlighted_ = bar;
  if (bar) {
    const auto [low, high] = barRange(*bar);
    // Regrouping keeps a result inside the group it was read in.
    if (!highlightedValue_ || *highlightedValue_ < low || *highlightedValue_ > high)
      highlightedValue_ = low;
  }
  if (moved) placeHighlight();
}

void barGraphCanvas::placeHighlight() {
  auto& renderer = static_cast<barGraphCanvasRenderer&>(Renderer());
  if (!highlighted_ || *highlighted_ >= renderer.bars.size()) {
    SetOverlay({});
    return;
  }
  const toolkit::Rectangle& bar = *renderer.bars[*highlighted_];
  auto column = std::make_shared<toolkit::Rectangle>(highlightColumnColor);
  column->Move({bar.position.X - Renderer::barSpacing / 2, Renderer::topPadding});
  column->Resize({bar.size.Width + Renderer::barSpacing, Renderer::graphHeight});
  auto lighter = std::make_shared<toolkit::Rectangle>(bar);
  lighter->fillColor = highlightBarColor;
  SetOverlay({std::move(column), std::move(lighter)});
}

std::string barGraphCanvas::Readout(std::size_t bar) {
  if (bar >= BarCount()) return {};
  return withBars([bar](const auto& bars) {
    const std::int64_t low = bars.low(bar);
    const std::int64_t high = bars.high(bar);
    std::string text = low == high ? "Result " : "Results ";
    text += rangeText(low, high);
    text += '\n' + readoutCases(bars.chance(bar, OddsView::exactly));
    text += "\nAt least " + std::to_string(low) + ": " +
            readoutChance(bars.chance(bar, OddsView::atLeast));
    text += "\nAt most " + std::to_string(high) + ": " +
            readoutChance(bars.chance(bar, OddsView::atMost));
    return text;
  });
}

std::string barGraphCanvas::SummaryReadout() {
  if (summary_) return *summary_;
  if (resultCount() == 0) return {};
  const ResultOdds odds = resultOddsOf(*stats);
  std::string text;
  if (!odds.empty()) {
    text = "Standard deviation: " + fixedText(odds.standardDeviation(), 2);
    text += "\nMedian: " + std::to_string(odds.percentile(50));
    for (int percent : {5, 25, 75, 95})
      text += "\n" + std::to_string(percent) +
              "th percentile: " + std::to_string(odds.percentile(percent));
  }
  if (std::string depths = explosionLine(*stats); !text.empty() && !depths.empty())
    text += "\n" + depths;
  for (const std::string& line : poolLines(*stats)) {
    if (!text.empty()) text += "\n" + line;
  }
  summary_ = text;
  return text;
}

std::string barGraphCanvas::HelpText() {
  return "Left, Right: walk the bars; Home, End: the first and the last\n"
         "S: the summary (spread, median, percentiles)\n"
         "E, A, M: chance of exactly, at least, at most each result\n"
         "F: fit all results\n"
         "Ctrl+C: copy the table\n"
         "Menu key or right click: views, Copy table, Copy image\n"
         "Escape, Ctrl+W: close; Ctrl+Q: quit";
}

std::string barGraphCanvas::SpokenReadout(std::size_t bar) {
  if (bar >= BarCount()) return {};
  return withBars([this, bar](const auto& bars) {
    return spokenResults(bars.low(bar), bars.high(bar), view_) + ", " +
           spokenChance(bars.chance(bar, view_));
  });
}

std::string barGraphCanvas::SpokenSummary() {
  if (resultCount() == 0) return {};
  std::string said;
  if (highlighted_ && *highlighted_ < BarCount()) {
    said = withBars([this](const auto& bars) {
      const std::size_t bar = *highlighted_;
      std::string rest;
      for (const OddsView view : {OddsView::exactly, OddsView::atLeast, OddsView::atMost}) {
        if (view == view_) continue;
        rest += spokenResults(bars.low(bar), bars.high(bar), view) + ", " +
                spokenChance(bars.chance(bar, view)) + ". ";
      }
      return rest;
    });
  }
  // A total of more than 12 digits is said rounded, as the counts of a bar are.
  const std::string total = countsOf(*stats).total().text(spokenDigits);
  return said + spokenText("Total outcomes " + total + "\n" + SummaryReadout());
}

std::string barGraphCanvas::SpokenHelp() {
  return "Left and Right walk the bars, Home and End go to the ends. E exactly, A at least, "
         "M at most, F fits all results. S the summary. Control C copies the table. Escape "
         "closes.";
}

std::string barGraphCanvas::Description() {
  if (resultCount() == 0) return {};
  const DiceStatistics& s = *stats;
  return spokenText("Range " + std::to_string(s.MinValue) + " to " + std::to_string(s.MaxValue) +
                    ", average " + fixedText(s.Average, 2) + ", most common " +
                    std::to_string(s.MostCommon) + ". S for more, F1 for the keys");
}

void barGraphCanvas::CopyTable() {
  const std::size_t results = resultCount();
  if (results == 0) return;
  if (results > maxCopiedRows) {
    const std::string refusal = copiedRowsRefusal(results);
    showTip({Renderer::leftPadding, Renderer::topPadding}, refusal);
    toolkit::Notify(this, spokenText(refusal));
    return;
  }
  toolkit::CopyText(resultOddsOf(*stats).table());
  // Nothing shows that it was copied; a screen reader hears it.
  toolkit::Notify(this, "Table copied, " + std::to_string(results) + " results");
}

void barGraphCanvas::CopyImage() {
  toolkit::CopyImage(Renderer().Objects(), {Renderer::drawingWidth, Renderer::drawingHeight});
  toolkit::Notify(this, "Image copied");
}

void barGraphCanvas::OpenMenu(toolkit::Position at) {
  if (resultCount() == 0) return;
  showGraphMenu(this, at,
                {.view = view_,
                 .fitAll = fitAll_,
                 .setView = [this](OddsView view) { SetView(view); },
                 .toggleFitAll = [this] { SetFitAll(!fitAll_); },
                 .copyTable = [this] { CopyTable(); },
                 .copyImage = [this] { CopyImage(); }});
}

bool barGraphCanvas::overSummary(toolkit::Position at) {
  const auto& renderer = static_cast<barGraphCanvasRenderer&>(Renderer());
  return within(at, renderer.summaryAt, renderer.summarySize);
}

void barGraphCanvas::ShowReadout(std::size_t bar) {
  if (bar >= BarCount()) return;
  const auto& renderer = static_cast<barGraphCanvasRenderer&>(Renderer());
  std::vector<Column> columns;
  columns.reserve(renderer.bars.size());
  for (const auto& drawn : renderer.bars)
    columns.push_back(
        {drawn->position.X, drawn->position.X + drawn->size.Width, drawn->position.Y});
  const float barWidth = barWidthFor(BarCount());
  const float left = slotLeft(bar, barWidth);
  const float rightEdge = std::max(GetSize().Width, Renderer::drawingWidth);
  toolkit::ShowTipPlaced(this, Readout(bar), static_cast<float>(window()->width()) / 2,
                         [&](toolkit::Size tip) {
                           return readoutCorner(tip, left, left + barWidth, columns, rightEdge);
                         });
}

void barGraphCanvas::showKeyReadout() {
  if (highlighted_) ShowReadout(*highlighted_);
}

void barGraphCanvas::step(std::ptrdiff_t by) {
  const auto n = static_cast<std::ptrdiff_t>(BarCount());
  if (n == 0) return;
  std::ptrdiff_t bar = by > 0 ? 0 : n - 1;
  if (highlighted_) bar = std::clamp(static_cast<std::ptrdiff_t>(*highlighted_) + by, {}, n - 1);
  const auto i = static_cast<std::size_t>(bar);
  highlightedValue_.reset();
  Highlight(i);
  showKeyReadout();
  toolkit::Notify(this, SpokenReadout(i));
}

void barGraphCanvas::showSummary() {
  const auto& renderer = static_cast<barGraphCanvasRenderer&>(Renderer());
  const std::string summary = SummaryReadout();
  showTip({renderer.summaryAt.X, renderer.summaryAt.Y + renderer.summarySize.Height}, summary);
  toolkit::Notify(this, SpokenSummary());
}

bool barGraphCanvas::KeyDown(const toolkit::KeyEvent& event) {
  using toolkit::KeyName;
  if (resultCount() == 0) return false;
  // The keys the comparison has not: a control key is never one of them.
  if (!event.control && event.name == KeyName::help) {
    showTip({Renderer::leftPadding, Renderer::topPadding}, HelpText());
    toolkit::Notify(this, SpokenHelp());
    return true;
  }
  if (!event.control && event.name == KeyName::letter && event.letter == 's') {
    showSummary();
    return true;
  }
  return graphKeyDown(
      event, {.close = [this] { window()->close(); },
              .copyTable = [this] { CopyTable(); },
              .step = [this](std::ptrdiff_t by) { step(by); },
              .unhighlight = [this] { Highlight(std::nullopt); },
              .openMenu =
                  [this] {
                    const float barWidth = barWidthFor(BarCount());
                    OpenMenu(highlighted_
                                 ? toolkit::Position{slotLeft(*highlighted_, barWidth), xAxisY}
                                 : toolkit::Position{Renderer::leftPadding, Renderer::topPadding});
                  },
              .setView = [this](OddsView view) { SetView(view); },
              .toggleFitAll = [this] { SetFitAll(!fitAll_); }});
}

std::unique_ptr<barGraphCanvas> newBarGraphCanvas(std::unique_ptr<const DiceStatistics> stats) {
  auto graph = std::make_unique<barGraphCanvas>(std::move(stats));
  // Assistive technology reads the graph as a graphic that says what the two
  // lines of figures and the summary say. The summary needs the odds of
  // every result, which are made only when someone asks.
  if (graph->stats != nullptr) {
    toolkit::SetAccessible(graph.get(), QAccessible::Graphic, "Probability Distribution");
    toolkit::SetAccessibleDescriber(graph.get(), [g = graph.get()] { return g->Description(); });
  }
  return graph;
}

barGraphCanvasRenderer::barGraphCanvasRenderer(barGraphCanvas* g) : graph(g) {}

void barGraphCanvasRenderer::Destroy() {}

void barGraphCanvasRenderer::Layout(toolkit::Size size) {
  rebuild(std::max(size.Width, graph->GetSize().Width));
}

toolkit::Size barGraphCanvasRenderer::MinSize() {
  return {drawingWidth, drawingHeight};
}

const std::vector<toolkit::DrawnObject>& barGraphCanvasRenderer::Objects() {
  return objects;
}

void barGraphCanvasRenderer::Refresh() {
  rebuild(graph->GetSize().Width);
}

namespace {

// The bars of one drawing: how many, the value under each and the
// percentage it stands for.
struct BarSource {
  std::size_t n = 0;
  double maxPercentage = 0;
  float lastShare = 1;  // the last bar's width, as a share of the others'

  std::function<std::int64_t(std::size_t)> value;
  std::function<double(std::size_t)> percentage;
};

}  // namespace

void barGraphCanvasRenderer::rebuild(float visibleWidth) {
  objects = {};
  bars = {};
  if (graph->resultCount() == 0) return;
  const DiceStatistics& stats = *graph->stats;

  // The chance of each result as the statistics give it draws the graph
  // unless the user asks for another view or for the whole range; the
  // cumulative and grouped figures come from the exact counts.
  const OddsView view = graph->View();
  const bool fitted = graph->Grouped();
  const bool defaultDrawing = view == OddsView::exactly && !fitted;
  const std::size_t perBar = graph->perBar();
  std::size_t lastBar = perBar;
  BarSource source;
  if (defaultDrawing) {
    // Results and Percentages are both in key order, and in a record made
    // by the statistics they hold the same keys: the i-th percentage is the
    // i-th result's, and only a record made otherwise needs a lookup.
    const Counts counts = countsOf(stats);
    const auto& percentages = stats.Percentages;
    source.n = counts.size();
    source.maxPercentage = stats.GetMaxPercentage();
    source.value = [counts](std::size_t i) { return counts.value(i); };
    source.percentage = [counts, &percentages](std::size_t i) {
      const std::int64_t value = counts.value(i);
      auto found = i < percentages.size() ? percentages.nth(i) : percentages.end();
      if (found == percentages.end() || found->first != value) found = percentages.find(value);
      return found == percentages.end() ? 0 : found->second;
    };
  } else {
    graph->withBars([&](const auto& drawn) {
      source.n = drawn.size();
      source.maxPercentage = drawn.maxPercent(view);
      source.value = [bars = &drawn](std::size_t i) { return bars->low(i); };
      source.percentage = [bars = &drawn, view](std::size_t i) { return bars->percent(i, view); };
    });
    if (fitted) {
      lastBar = graph->resultCount() - (source.n - 1) * perBar;
      // A last group of fewer results holds fewer cases and would read as a
      // falling tail. It is drawn narrower, in proportion to the results it
      // holds, and at the height its results would give a full group, so
      // that its height compares with the others; the readout gives its
      // own figures.
      if (lastBar < perBar) {
        source.lastShare = static_cast<float>(lastBar) / static_cast<float>(perBar);
        if (view == OddsView::exactly) {
          const double scale = static_cast<double>(perBar) / static_cast<double>(lastBar);
          const double lastPercent = source.percentage(source.n - 1) * scale;
          source.maxPercentage = std::max(source.maxPercentage, lastPercent);
          source.percentage = [exact = source.percentage, scale, n = source.n](std::size_t i) {
            return i + 1 == n ? exact(i) * scale : exact(i);
          };
        }
      }
    }
  }
  const std::size_t n = source.n;
  const float barWidth = barWidthFor(n);

  Plot plot;
  plot.title = "Probability Distribution";
  plot.background = backgroundColor;
  // Fit all results scales its axis to the data, whose groups may all lie
  // far below 5 percent; every other drawing keeps its scale of 5 percent
  // steps.
  plot.maxPercentage = source.maxPercentage;
  plot.fitted = fitted;
  plot.figures = [&] {
    // A wide total is written in full while it has at most 40 digits and
    // the line stays over the axis; beyond, it is rounded with its power of
    // ten. The copied table keeps every digit.
    constexpr std::size_t lineDigits = 40;
    const std::vector<std::string> forms = rangeLineForms(stats, lineDigits);
    auto statsLine1 = newText(forms.front(), 11, {leftPadding, 22});
    if (forms.size() > 1 && statsLine1->MinSize().Width > graphWidth)
      statsLine1 = newText(forms.back(), 11, {leftPadding, 22});
    auto statsLine2 = newText(averageLine(stats), 11, {leftPadding, 36});
    const toolkit::Size line1 = statsLine1->MinSize();
    const toolkit::Size line2 = statsLine2->MinSize();
    summaryAt = statsLine1->position;
    summarySize = {std::max(line1.Width, line2.Width),
                   statsLine2->position.Y + line2.Height - statsLine1->position.Y};
    objects.push_back(std::move(statsLine1));
    objects.push_back(std::move(statsLine2));
  };
  // The default drawing keeps its caption where it always was. Any other
  // moves it above the axis when a tick label lies under it.
  plot.captionMoved = [defaultDrawing](toolkit::Size size) -> std::optional<toolkit::Position> {
    if (defaultDrawing) return std::nullopt;
    return toolkit::Position{15, topPadding - 7 - size.Height - 1};
  };
  plot.slotCount = n;
  plot.slotWidth = barWidth;
  plot.valueAt = source.value;
  plot.drawSlot = [&](std::size_t i, double top) {
    const float barHeight =
        static_cast<float>(source.percentage(i)) / static_cast<float>(top) * graphHeight;
    const float width = i + 1 == n ? std::max(1.0f, barWidth * source.lastShare) : barWidth;
    auto bar =
        newRectangle(barColor, {slotLeft(i, barWidth), xAxisY - barHeight}, {width, barHeight});
    bars.push_back(bar);
    objects.push_back(std::move(bar));
  };
  plot.visibleWidth = visibleWidth;
  // Only a view other than the default names itself, at the top right.
  plot.caption = viewCaption(view, perBar, lastBar);
  drawPlot(objects, plot);
  graph->placeHighlight();
}

int calculateLabelStep(float graphWidth, int numBars) {
  const int maxLabels = std::max(1, static_cast<int>(graphWidth / labelWidthEstimate));
  const int labelStep =
      static_cast<int>(std::ceil(static_cast<double>(numBars) / static_cast<double>(maxLabels)));
  return std::max(1, labelStep);
}

void ShowStatisticsWindow(std::string_view expression) {
  ShowStatisticsWindow(expression, {});
}

void ShowStatisticsWindow(std::string_view expression, const AnalysisFailed& failed) {
  using Result = std::expected<DiceStatistics, Error>;
  openWhenCounted<Result>(
      "Statistics: " + std::string(expression), 1,
      [text = std::string(expression)](const AnalysisControl& control) {
        return CalculateDiceStatistics(text, control);
      },
      [failed](Result&& stats) -> QWidget* {
        if (!stats) {
          // Standard output is often a pipe for a GUI program, so the line is
          // flushed at once rather than when the program ends.
          std::cout << "Error calculating statistics: " << stats.error().message << '\n'
                    << std::flush;
          if (failed) failed(stats.error().message);
          return nullptr;
        }
        return newBarGraphCanvas(std::make_unique<const DiceStatistics>(std::move(*stats)))
            .release();
      },
      {barGraphCanvasRenderer::drawingWidth, barGraphCanvasRenderer::drawingHeight},
      backgroundColor, toolkit::White);
}

}  // namespace kestrune
