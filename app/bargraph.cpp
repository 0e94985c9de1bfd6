#include "bargraph.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "accessible.h"
#include "app.h"
#include "canvas.h"
#include "clipboard.h"
#include "counting.h"
#include "cumulative.h"
#include "plotting.h"
#include "speech.h"
#include "text.h"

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
  const float barWidth = (Renderer::graphWidth - Renderer::barSpacing * static_cast<float>(n + 1)) /
                         static_cast<float>(n);
  return barWidth < Renderer::minBarWidth ? Renderer::minBarWidth : barWidth;
}

float barX(std::size_t i, float barWidth) {
  return Renderer::leftPadding + Renderer::barSpacing +
         static_cast<float>(i) * (barWidth + Renderer::barSpacing);
}

// Counts in a readout are written in full up to this many digits, and
// rounded with their power of ten beyond, so that a readout stays a few
// words wide; the copied table keeps every digit.
constexpr std::size_t readoutDigits = 12;

// "16.67%", and "2.78% (1 in 36)" for a rare chance.
template <class C>
std::string chanceText(const C& cases, const C& total) {
  std::string text = percentText(cases, total);
  if (isRare(cases, total)) text += " (" + oneInText(cases, total, readoutDigits) + ")";
  return text;
}

// The bars of a drawing, in whichever counts the analysis produced: every
// result, read off the compact odds, or the groups of Fit all results.
template <OddsCount C>
struct ResultBars {
  const DiceStatistics* stats;
  const BasicCumulativeOdds<C>* odds;
  std::size_t size() const { return odds->atMost.size(); }
  BasicOddsRow<C> row(std::size_t i) const { return cumulativeRow(*stats, *odds, i); }
  const C& total() const { return odds->total; }
};

template <OddsCount C>
struct GroupBars {
  const BasicOdds<C>* odds;
  std::size_t size() const { return odds->rows.size(); }
  const BasicOddsRow<C>& row(std::size_t i) const { return odds->rows[i]; }
  const C& total() const { return odds->total; }
};

}  // namespace

barGraphCanvas::barGraphCanvas(std::unique_ptr<const DiceStatistics> s, QWidget* parent)
    : graphCanvas(parent), stats(std::move(s)) {
  // A window larger than the drawing shows the drawing's background around
  // it, where labels that run past the drawing stay readable.
  if (stats != nullptr && stats->OutcomeCount() > 0) SetFill(backgroundColor);
  // One bar per result would run past the end of the axis and hide the
  // results there, perhaps the peak, perhaps all of them: such a graph
  // opens with all results fitted, and F shows one bar per result.
  fitAll_ = stats != nullptr && stats->OutcomeCount() > Renderer::maxBars;
}

std::unique_ptr<toolkit::WidgetRenderer> barGraphCanvas::CreateRenderer() {
  return std::make_unique<barGraphCanvasRenderer>(this);
}

namespace {

const char* viewName(OddsView view) {
  switch (view) {
    case OddsView::AtLeast:
      return "At least each result";
    case OddsView::AtMost:
      return "At most each result";
    case OddsView::Exactly:
      break;
  }
  return "Exactly each result";
}

}  // namespace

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
  std::string said = std::string("Fit all results ") + (fitAll_ ? "on" : "off");
  if (Grouped()) {
    const std::size_t results = stats->OutcomeCount();
    said += ", " + std::to_string((results + Renderer::maxBars - 1) / Renderer::maxBars) +
            " results a bar";
  }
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
  return fitAll_ && stats != nullptr && stats->OutcomeCount() > Renderer::maxBars;
}

const AnyCumulativeOdds& barGraphCanvas::cumulative() {
  if (!cumulative_) cumulative_ = stats != nullptr ? cumulativeOf(*stats) : AnyCumulativeOdds{};
  return *cumulative_;
}

// The whole odds are made for a moment only, for what is read off them
// once; between readouts the window keeps one count per result.
const AnyOdds& barGraphCanvas::grouped() {
  if (!grouped_) {
    grouped_ =
        std::visit([](const auto& odds) { return AnyOdds(groupOdds(odds, Renderer::maxBars)); },
                   stats != nullptr ? anyOddsOf(*stats) : AnyOdds{});
  }
  return *grouped_;
}

template <class F>
decltype(auto) barGraphCanvas::withBars(F&& f) {
  if (Grouped()) {
    return std::visit([&](const auto& odds) { return f(GroupBars{&odds}); }, grouped());
  }
  return std::visit(
      [&](const auto& odds) {
        return f(ResultBars{stats.get(), &odds});
      },
      cumulative());
}

std::size_t barGraphCanvas::BarCount() {
  if (stats == nullptr) return 0;
  return Grouped() ? withBars([](const auto& bars) { return bars.size(); }) : stats->OutcomeCount();
}

std::pair<std::int64_t, std::int64_t> barGraphCanvas::barRange(std::size_t bar) {
  return withBars([bar](const auto& bars) {
    const auto& row = bars.row(bar);
    return std::pair(row.low, row.high);
  });
}

std::size_t barGraphCanvas::barOf(std::int64_t value) {
  if (stats == nullptr) return 0;
  if (!Grouped()) return cumulativeIndexOf(*stats, value);
  return std::visit([value](const auto& odds) { return rowOf(odds, value); }, grouped());
}

std::optional<std::size_t> barGraphCanvas::BarAt(toolkit::Position at) {
  if (stats == nullptr || stats->OutcomeCount() == 0) return std::nullopt;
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
    const auto& row = bars.row(bar);
    const auto& total = bars.total();
    std::string text = row.low == row.high ? "Result " : "Results ";
    text += rangeText(row);
    text += '\n' + countTextWithin(row.cases, readoutDigits) + " of " +
            countTextWithin(total, readoutDigits) + " cases: " + chanceText(row.cases, total);
    text += "\nAt least " + std::to_string(row.low) + ": " + chanceText(row.atLeast, total);
    text += "\nAt most " + std::to_string(row.high) + ": " + chanceText(row.atMost, total);
    return text;
  });
}

std::string barGraphCanvas::SummaryReadout() {
  if (summary_) return *summary_;
  if (stats == nullptr || stats->OutcomeCount() == 0) return {};
  std::string text = std::visit(
      [](const auto& odds) -> std::string {
        if (odds.rows.empty()) return {};
        std::string summary = "Standard deviation: " + fixedText(standardDeviation(odds), 2);
        summary += "\nMedian: " + std::to_string(percentile(odds, 50));
        for (int percent : {5, 25, 75, 95})
          summary += "\n" + std::to_string(percent) +
                     "th percentile: " + std::to_string(percentile(odds, percent));
        return summary;
      },
      anyOddsOf(*stats));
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
    const auto& row = bars.row(bar);
    return spokenResults(row.low, row.high, view_) + ", " +
           spokenChance(casesIn(row, view_), bars.total());
  });
}

std::string barGraphCanvas::SpokenSummary() {
  if (stats == nullptr || stats->OutcomeCount() == 0) return {};
  std::string said;
  if (highlighted_ && *highlighted_ < BarCount()) {
    said = withBars([this](const auto& bars) {
      const auto& row = bars.row(*highlighted_);
      std::string rest;
      for (const OddsView view : {OddsView::Exactly, OddsView::AtLeast, OddsView::AtMost}) {
        if (view == view_) continue;
        rest += spokenResults(row.low, row.high, view) + ", " +
                spokenChance(casesIn(row, view), bars.total()) + ". ";
      }
      return rest;
    });
  }
  // A total of more than 12 digits is said rounded, as the counts of a bar are.
  const std::string total = stats->IsWide() ? countTextWithin(stats->WideTotal, spokenDigits)
                                            : countTextWithin(stats->Total, spokenDigits);
  return said + spokenText("Total outcomes " + total + "\n" + SummaryReadout());
}

std::string barGraphCanvas::SpokenHelp() {
  return "Left and Right walk the bars, Home and End go to the ends. E exactly, A at least, "
         "M at most, F fits all results. S the summary. Control C copies the table. Escape "
         "closes.";
}

std::string barGraphCanvas::Description() {
  if (stats == nullptr || stats->OutcomeCount() == 0) return {};
  const DiceStatistics& s = *stats;
  return spokenText("Range " + std::to_string(s.MinValue) + " to " + std::to_string(s.MaxValue) +
                    ", average " + fixedText(s.Average, 2) + ", most common " +
                    std::to_string(s.MostCommon) + ". S for more, F1 for the keys");
}

void barGraphCanvas::CopyTable() {
  if (stats == nullptr || stats->OutcomeCount() == 0) return;
  if (stats->OutcomeCount() > maxCopiedRows) {
    const std::string refusal = copiedRowsRefusal(stats->OutcomeCount());
    showTip({Renderer::leftPadding, Renderer::topPadding}, refusal);
    toolkit::Notify(this, spokenText(refusal));
    return;
  }
  toolkit::CopyText(
      std::visit([](const auto& odds) { return oddsTable(odds); }, anyOddsOf(*stats)));
  // Nothing shows that it was copied; a screen reader hears it.
  toolkit::Notify(this, "Table copied, " + std::to_string(stats->OutcomeCount()) + " results");
}

void barGraphCanvas::CopyImage() {
  toolkit::CopyImage(Renderer().Objects(), {Renderer::drawingWidth, Renderer::drawingHeight});
  toolkit::Notify(this, "Image copied");
}

void barGraphCanvas::OpenMenu(toolkit::Position at) {
  if (stats == nullptr || stats->OutcomeCount() == 0) return;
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
  const float left = barX(bar, barWidth);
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
  if (stats == nullptr || stats->OutcomeCount() == 0) return false;
  // The keys the comparison has not: a control key is never one of them.
  if (!event.control && event.name == KeyName::Help) {
    showTip({Renderer::leftPadding, Renderer::topPadding}, HelpText());
    toolkit::Notify(this, SpokenHelp());
    return true;
  }
  if (!event.control && event.name == KeyName::Letter && event.letter == 's') {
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
                                 ? toolkit::Position{barX(*highlighted_, barWidth), xAxisY}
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
  const DiceStatistics* stats = graph->stats.get();
  if (stats == nullptr || stats->OutcomeCount() == 0) return;

  // The chance of each result as the statistics give it draws the graph
  // unless the user asks for another view or for the whole range; the
  // cumulative and grouped figures come from the exact counts.
  BarSource source;
  std::string caption;
  if (graph->View() == OddsView::Exactly && !graph->Grouped()) {
    // Results and Percentages are both in key order, and in a record made
    // by the statistics they hold the same keys: the i-th percentage is the
    // i-th result's, and only a record made otherwise needs a lookup.
    auto drawFrom = [&](const auto& results) {
      const auto& percentages = stats->Percentages;
      source.n = results.size();
      source.maxPercentage = stats->GetMaxPercentage();
      source.value = [&results](std::size_t i) { return results.nth(i)->first; };
      source.percentage = [&results, &percentages](std::size_t i) {
        const std::int64_t value = results.nth(i)->first;
        auto found = i < percentages.size() ? percentages.nth(i) : percentages.end();
        if (found == percentages.end() || found->first != value) found = percentages.find(value);
        return found == percentages.end() ? 0 : found->second;
      };
    };
    if (stats->IsWide()) {
      drawFrom(stats->WideResults);
    } else {
      drawFrom(stats->Results);
    }
  } else {
    const OddsView view = graph->View();
    graph->withBars([&](const auto& drawn) {
      source.n = drawn.size();
      for (std::size_t i = 0; i < source.n; ++i)
        source.maxPercentage =
            std::max(source.maxPercentage, percentOf(casesIn(drawn.row(i), view), drawn.total()));
      source.value = [drawn](std::size_t i) { return drawn.row(i).low; };
      source.percentage = [drawn, view](std::size_t i) {
        return percentOf(casesIn(drawn.row(i), view), drawn.total());
      };
    });
    if (view == OddsView::AtLeast) caption = "At least each result";
    if (view == OddsView::AtMost) caption = "At most each result";
    if (graph->Grouped()) {
      const std::size_t results = stats->OutcomeCount();
      const std::size_t perBar = (results + maxBars - 1) / maxBars;
      const std::size_t last = results - (source.n - 1) * perBar;
      caption += caption.empty() ? "" : "  |  ";
      caption += "All results fitted: " + std::to_string(perBar) + " per bar";
      // A last group of fewer results holds fewer cases and would read as a
      // falling tail. It is drawn narrower, in proportion to the results it
      // holds, and at the height its results would give a full group, so
      // that its height compares with the others; the readout gives its
      // own figures.
      if (last < perBar) {
        caption += ", the last " + std::to_string(last) + " (narrower)";
        source.lastShare = static_cast<float>(last) / static_cast<float>(perBar);
        if (view == OddsView::Exactly) {
          const double scale = static_cast<double>(perBar) / static_cast<double>(last);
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

  const double maxPercentage = source.maxPercentage;
  // Fit all results scales its axis to the data, whose groups may all lie
  // far below 5 percent; every other drawing keeps its scale of 5 percent
  // steps.
  const bool fitted = graph->Grouped();
  const double tickStep = fitted ? tickStepFor(maxPercentage) : 5;
  const int tickDecimals = fitted ? decimalsOf(tickStep) : 0;
  // A quotient a rounding error above a whole number is that number.
  double roundedMaxPercent = std::ceil(maxPercentage / tickStep - (fitted ? 1e-9 : 0)) * tickStep;
  if (roundedMaxPercent < tickStep) roundedMaxPercent = tickStep;
  if (!fitted && roundedMaxPercent < 5) roundedMaxPercent = 5;

  objects.push_back(newRectangle(backgroundColor, {0, 0}, {drawingWidth, drawingHeight}));
  objects.push_back(newLine({leftPadding, topPadding}, {leftPadding, xAxisY}, 2));
  objects.push_back(newLine({leftPadding, xAxisY}, {leftPadding + graphWidth, xAxisY}, 2));
  objects.push_back(newText("Probability Distribution", 16, {leftPadding, 5}));
  // A wide total is written in full while it has at most 40 digits and the
  // line stays over the axis; beyond, it is rounded with its power of ten.
  // The copied table keeps every digit.
  constexpr std::size_t lineDigits = 40;
  auto statsLine1 = newText(rangeLine(*stats, lineDigits), 11, {leftPadding, 22});
  if (stats->IsWide() && statsLine1->MinSize().Width > graphWidth)
    statsLine1 = newText(rangeLine(*stats, 0), 11, {leftPadding, 22});
  auto statsLine2 = newText(averageLine(*stats), 11, {leftPadding, 36});
  const toolkit::Size line1 = statsLine1->MinSize();
  const toolkit::Size line2 = statsLine2->MinSize();
  summaryAt = statsLine1->position;
  summarySize = {std::max(line1.Width, line2.Width),
                 statsLine2->position.Y + line2.Height - statsLine1->position.Y};
  objects.push_back(std::move(statsLine1));
  objects.push_back(std::move(statsLine2));
  auto yLabel = newText("Probability (%)", 12, {15, 232.5});
  // Kept aside: its place depends on where the ticks fall.
  const std::size_t yLabelAt = objects.size();
  objects.push_back(yLabel);
  objects.push_back(newText("Result Value", 12, {460, 520}));

  const bool yLabelCovered =
      addPercentTicks(objects, tickStep, tickDecimals, roundedMaxPercent, *yLabel);
  // The default drawing keeps its caption where it always was. Any other
  // moves it above the axis when a tick label lies under it.
  const bool defaultDrawing = graph->View() == OddsView::Exactly && !fitted;
  if (!defaultDrawing && yLabelCovered) {
    auto moved = newText(yLabel->text, yLabel->textSize,
                         {15, topPadding - 7 - yLabel->MinSize().Height - 1});
    objects[yLabelAt] = std::move(moved);
  }

  const float barWidth = barWidthFor(n);
  std::size_t labelStep =
      static_cast<std::size_t>(calculateLabelStep(graphWidth, static_cast<int>(n)));
  // Fitted, the values may be long: the step leaves room for the widest.
  if (fitted)
    labelStep =
        spacedLabelStep(labelStep, {source.value(0), source.value(n - 1)}, barWidth + barSpacing);

  auto addBar = [&](std::size_t i) {
    const float barHeight = static_cast<float>(source.percentage(i)) /
                            static_cast<float>(roundedMaxPercent) * graphHeight;
    const float width = i + 1 == n ? std::max(1.0f, barWidth * source.lastShare) : barWidth;
    auto bar = newRectangle(barColor, {barX(i, barWidth), xAxisY - barHeight}, {width, barHeight});
    bars.push_back(bar);
    objects.push_back(std::move(bar));
  };
  auto addLabel = [&](std::size_t i) {
    objects.push_back(newValueLabel(source.value(i), barX(i, barWidth) + barWidth / 2));
  };
  drawSlots(
      n, labelStep, std::max(visibleWidth, drawingWidth),
      [barWidth](std::size_t i) { return barX(i, barWidth); }, addBar, addLabel);

  // Only a view other than the default names itself, at the top right.
  if (!caption.empty()) {
    auto text = newText(caption, 12, {});
    text->Move({leftPadding + graphWidth - text->MinSize().Width, 5});
    objects.push_back(std::move(text));
  }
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
