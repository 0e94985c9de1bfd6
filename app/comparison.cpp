/*
 * Draws several dice expressions side by side on one axis and answers pointer, keys and screen
 * readers about them. ShowComparisonWindow() has a worker count the expressions, then
 * newComparisonCanvas() builds the canvas from the result. The canvas holds the state: series,
 * view, grouping and highlight. The renderer turns that state into drawn objects and records slot
 * spans, bar tops and the summary area, which the canvas reads back to place tips and the
 * highlight, so they are as fresh as the last rebuild(). Slot numbers depend on the grouping
 * through perSlot(), so a slot kept across a change of fitAll_ must be converted.
 */
#include "app/comparison.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "app/bargraph.h"
#include "app/counting.h"
#include "app/plotting.h"
#include "app/speech.h"
#include "core/text.h"
#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/clipboard.h"

namespace kestrune {

namespace {

// The comparison shares the statistics window's area and axes.
using Frame = barGraphCanvasRenderer;
using Renderer = ComparisonCanvasRenderer;
constexpr float xAxisY = Frame::topPadding + Frame::graphHeight;
// The pointer still counts as being on a slot down to 25 units below the axis line.
constexpr float pointerBottom = xAxisY + 25;
// The legend's second column, for a third and fourth expression.
constexpr float secondColumnX = 490;
constexpr float swatchSize = 10;

struct Look {
  toolkit::Color background;
  toolkit::Color ink;  // axes and every text
  // Partly transparent in both looks, so that the bars stay visible through the overlay laid over
  // their slot.
  toolkit::Color highlight;
};

// The dark variant is the statistics window's own look.
Look lookOf(toolkit::Variant variant) {
  if (variant == toolkit::Variant::light)
    return {{255, 255, 255, 255}, {31, 35, 40, 255}, {0, 0, 0, 28}};
  return {{20, 20, 20, 255}, toolkit::White, {255, 255, 255, 48}};
}

toolkit::Variant currentVariant() {
  toolkit::App* app = toolkit::App::Current();
  // Where no App is current the dark variant stands in, so callers need no null check of their
  // own.
  return app != nullptr ? app->GetSettings().ThemeVariant() : toolkit::Variant::dark;
}

// Each slot holds a bar of each of `k` expressions.
float slotWidthFor(std::size_t n, std::size_t k) {
  // The smallest slot grows with the number of expressions, 2 units a bar: three expressions ask
  // for at least 6.
  return slotWidthAlong(n, Renderer::minBarWidth * static_cast<float>(k));
}

// An expression cut short, with an ellipsis, once it has more than `most`
// bytes. Expressions that the statistics accept are ASCII, so no character
// is cut in two.
std::string shortened(std::string_view expression, std::size_t most) {
  if (expression.size() <= most) return std::string(expression);
  // The ellipsis takes the place of the last allowed byte: 10 bytes cut to 6 give 5 bytes and the
  // ellipsis. `most` must be at least 1, since the subtraction is unsigned; fitted() goes no lower
  // than 3.
  return std::string(expression.substr(0, most - 1)) + "\u2026";
}

// The text of `make(names)` at `textSize`, with the names shortened until it
// is at most `width` wide.
template <class Make>
std::string fitted(const std::vector<std::string>& names, float textSize, float width, Make make) {
  // The limit falls by a quarter, then by 2 once it is at most 16: 80, 60, 45, 34, 26, 20, 15, 13
  // and so on down to 3. One limit holds for all the names, so short names stay whole while long
  // ones shrink.
  std::size_t most = 80;
  for (;;) {
    std::vector<std::string> shown;
    for (const std::string& name : names)
      shown.push_back(shortened(name, most));
    std::string text = make(shown);
    toolkit::Text measured(text, toolkit::White);
    measured.textSize = textSize;
    // The test on `most` ends the loop: at 3 the text is returned even if it is still wider than
    // `width`, as happens when the fixed part added by `make` is too wide by itself.
    if (most <= 4 || measured.MinSize().Width <= width) return text;
    most -= most > 16 ? most / 4 : 2;
  }
}

}  // namespace

std::vector<std::string> columnNames(const std::vector<Compared>& series) {
  std::vector<std::string> names;
  for (const Compared& c : series) {
    // The count includes `c` itself, so 1 means that the expression is written this way once.
    const auto same = std::ranges::count_if(
        series, [&c](const Compared& other) { return other.expression == c.expression; });
    names.push_back(c.expression);
    // The number is the place among all the columns, not among the duplicates, because
    // names.size() already counts the one just added: d20, d6, d20 become "d20 (1)", "d6", "d20
    // (3)".
    if (same > 1) names.back() += " (" + std::to_string(names.size()) + ")";
  }
  return names;
}

// Both lists hold four colours, and rebuild() indexes them by an expression's position without a
// check, so a comparison must not hold more than four expressions unless colours are added to
// both.
const std::vector<toolkit::Color>& seriesPalette(toolkit::Variant variant) {
  // Colours from the palette of Okabe and Ito, chosen and ordered so that
  // every pair stays apart under simulated protanopia, deuteranopia and
  // tritanopia, and each stands out from its background by at least 3:1.
  static const std::vector<toolkit::Color> dark = {
      {86, 180, 233, 255}, {213, 94, 0, 255}, {240, 228, 66, 255}, {204, 121, 167, 255}};
  static const std::vector<toolkit::Color> light = {
      {0, 114, 178, 255}, {213, 94, 0, 255}, {0, 158, 115, 255}, {204, 121, 167, 255}};
  return variant == toolkit::Variant::light ? light : dark;
}

ComparisonCanvas::ComparisonCanvas(std::vector<Compared> series, QWidget* parent)
    : ComparisonCanvas(std::move(series), HeadToHead{}, parent) {
  // The counts are made from series_ after the delegated constructor has run, because the `series`
  // parameter has been moved from by then. The empty HeadToHead passed on is just a placeholder
  // until this line.
  if (!series_.empty()) head_ = headToHead(statsOf(series_));
}

ComparisonCanvas::ComparisonCanvas(std::vector<Compared> series, HeadToHead head, QWidget* parent)
    : GraphCanvas(parent), series_(std::move(series)), head_(std::move(head)) {
  // These are pointers into series_, not into the moved-from parameter, so they hold only as long
  // as series_ keeps its elements in place.
  const std::vector<const DiceStatistics*> stats = statsOf(series_);
  values_ = axisOfResults(stats);
  for (const Compared& c : series_)
    maxPercentage_ = std::max(maxPercentage_, c.stats.GetMaxPercentage());
  SetFill(lookOf(currentVariant()).background);
  // A slot per result that would run past the end of the axis hides those
  // results: such a comparison opens with all of them fitted.
  fitAll_ = values_.size() > Renderer::maxSlots(series_.size());
}

std::unique_ptr<toolkit::WidgetRenderer> ComparisonCanvas::CreateRenderer() {
  return std::make_unique<ComparisonCanvasRenderer>(this);
}

// The highlight keeps its slot, since the slots depend on the results and the grouping and not on
// the view; just the figures for that slot change, and they are announced after the view's name.
void ComparisonCanvas::SetView(OddsView view) {
  if (view == view_) return;
  view_ = view;
  // The readout shown reads the old view.
  HideToolTip();
  Refresh();
  std::string said = viewName(view);
  if (highlighted_) said += ". " + SpokenReadout(*highlighted_);
  toolkit::Notify(this, said);
}

void ComparisonCanvas::SetFitAll(bool fitAll) {
  if (fitAll == fitAll_) return;
  // The highlight stays on the slot that holds the same result.
  std::optional<std::int64_t> value;
  // This must be read before fitAll_ changes, because perSlot() depends on it. A group is
  // represented by its lowest result: with 3 results per slot, slot 4 stands for the result at
  // index 12.
  if (highlighted_) value = values_[*highlighted_ * perSlot()];
  fitAll_ = fitAll;
  if (value) {
    // Here perSlot() already follows the new grouping. Index 12 becomes slot 12 when each result
    // has its own slot; going the other way, index 13 falls into slot 4 of groups of 3.
    // highlighted_ is set directly, without Highlight(), and rebuild() lays the overlay afresh.
    highlighted_ = values_.lowerBound(*value) / perSlot();
  }
  HideToolTip();
  Refresh();
  std::string said = fitAllSaid(fitAll_, perSlot());
  if (highlighted_) said += ". " + SpokenReadout(*highlighted_);
  toolkit::Notify(this, said);
}

bool ComparisonCanvas::Grouped() const {
  // fitAll_ by itself does not group anything: when the results fit one to a slot, the setting can
  // be on while the drawing stays ungrouped.
  return fitAll_ && values_.size() > Renderer::maxSlots(series_.size());
}

std::size_t ComparisonCanvas::perSlot() const {
  if (!Grouped()) return 1;
  const std::size_t most = Renderer::maxSlots(series_.size());
  // Rounded up, so that the groups do not need more than `most` slots: 250 results with room for
  // 100 slots give (250 + 99) / 100 = 3 per slot, where 2 would need 125 slots.
  return (values_.size() + most - 1) / most;
}

std::size_t ComparisonCanvas::SlotCount() const {
  // Rounded up to count a last slot that is only partly filled: 250 results in groups of 3 make 84
  // slots, the last holding a single result.
  return (values_.size() + perSlot() - 1) / perSlot();
}

const JointOdds& ComparisonCanvas::allOdds() {
  // Made once and kept, since series_ does not change after construction and the odds depend on
  // neither view nor grouping. Filling odds_ here is why this method, and those that call it, are
  // not const.
  if (!odds_) odds_ = jointOddsOf(statsOf(series_));
  return *odds_;
}

std::pair<std::int64_t, std::int64_t> ComparisonCanvas::SlotRange(std::size_t slot) const {
  const std::size_t first = slot * perSlot();
  // The last group may be short, so its end is clipped to the axis: for 250 results in groups of
  // 3, slot 83 starts and ends at index 249. `slot` must be below SlotCount(), which is not
  // checked here.
  const std::size_t last = std::min(values_.size(), first + perSlot()) - 1;
  return {values_[first], values_[last]};
}

std::vector<double> ComparisonCanvas::slotPercentages(std::size_t slot) {
  const auto [low, high] = SlotRange(slot);
  return allOdds().percentsOver(low, high, view_);
}

std::optional<std::size_t> ComparisonCanvas::SlotAt(toolkit::Position at) {
  if (values_.empty()) return std::nullopt;
  // The left bound has to be tested before the division below, because converting a negative float
  // to std::size_t is undefined.
  if (at.Y < Frame::topPadding || at.Y > pointerBottom || at.X < Frame::leftPadding)
    return std::nullopt;
  // One step along the axis is a slot and the spacing after it, so the gap belongs to the slot on
  // its left. With slots 10 wide the step is 12, and a pointer 30 units right of the padding is on
  // slot 2.
  const float slot = slotWidthFor(SlotCount(), series_.size()) + Renderer::slotSpacing;
  const auto i = static_cast<std::size_t>((at.X - Frame::leftPadding) / slot);
  if (i >= SlotCount()) return std::nullopt;
  return i;
}

void ComparisonCanvas::Highlight(std::optional<std::size_t> slot) {
  // A slot past the end counts as no highlight. This comes before the comparison below, so that
  // asking for such a slot twice does not lay the overlay twice.
  if (slot && *slot >= SlotCount()) slot.reset();
  // Each new overlay paints the whole graph again; the pointer mostly moves
  // within the slot it is on.
  if (slot == highlighted_) return;
  highlighted_ = slot;
  placeHighlight();
}

void ComparisonCanvas::placeHighlight() {
  // Renderer() is the inherited method, while Renderer:: further down names the alias at the top
  // of the file, because lookup before :: ignores functions. The cast relies on CreateRenderer()
  // making this type.
  auto& renderer = static_cast<ComparisonCanvasRenderer&>(Renderer());
  // slotSpans covers the slots that were drawn, which can be fewer than SlotCount(). A highlight
  // beyond them stays in highlighted_ and can still be read out, but has no overlay.
  if (!highlighted_ || *highlighted_ >= renderer.slotSpans.size()) {
    SetOverlay({});
    return;
  }
  const auto [x, width] = renderer.slotSpans[*highlighted_];
  // Half the spacing is added on each side, so that the highlights of neighbouring slots meet
  // without overlapping: a slot at 50 that is 10 wide is covered from 49 to 61.
  SetOverlay({newRectangle(lookOf(currentVariant()).highlight,
                           {x - Renderer::slotSpacing / 2, Frame::topPadding},
                           {width + Renderer::slotSpacing, Frame::graphHeight})});
}

std::string ComparisonCanvas::Readout(std::size_t slot) {
  if (slot >= SlotCount()) return {};
  const auto [low, high] = SlotRange(slot);
  std::string text;
  // A cumulative view names the end of the group that takes in the whole group: for results 5 to 7
  // the heads are "Results 5" to 7 as a range, "At least 5" and "At most 7".
  switch (view_) {
    case OddsView::exactly:
      text = (low == high ? "Result " : "Results ") + rangeText(low, high);
      break;
    case OddsView::atLeast:
      text = "At least " + std::to_string(low);
      break;
    case OddsView::atMost:
      text = "At most " + std::to_string(high);
      break;
  }
  // The chances come in the order of series_, so index i pairs each one with its expression.
  const std::vector<Probability> chances = allOdds().chancesOver(low, high, view_);
  for (std::size_t i = 0; i < chances.size(); ++i)
    text += '\n' + shortened(series_[i].expression, 60) + ": " + readoutCases(chances[i]);
  return text;
}

std::string ComparisonCanvas::SummaryReadout() {
  if (series_.empty()) return {};
  auto share = [&](const auto& cases) {
    return countTextWithin(cases, readoutDigits) + " (" + percentText(cases, head_.total) + ")";
  };
  std::string text;
  // Two expressions are told from the first one's side, so "lower" is the count where the second
  // is highest. Counts of 15, 6 and 15 in 36 cases read as higher in 15, equal in 6, lower in 15.
  if (series_.size() == 2) {
    text = "In " + countTextWithin(head_.total, readoutDigits) + " cases " +
           shortened(series_[0].expression, 60) + " is higher in " + share(head_.highest[0]) +
           ", equal in " + share(head_.tied) + ", lower in " + share(head_.highest[1]);
  } else {
    text = "Highest in " + countTextWithin(head_.total, readoutDigits) + " cases:";
    for (std::size_t i = 0; i < series_.size(); ++i)
      text += "\n" + shortened(series_[i].expression, 60) + ": " + share(head_.highest[i]);
    text += "\nTied: " + share(head_.tied);
  }
  const JointOdds& odds = allOdds();
  for (std::size_t i = 0; i < series_.size(); ++i) {
    text += "\n" + shortened(series_[i].expression, 60) + ": standard deviation " +
            fixedText(odds.standardDeviation(i), 2) + ", median " +
            std::to_string(odds.percentile(i, 50));
  }
  return text;
}

std::string ComparisonCanvas::HelpText() {
  return "Left, Right: walk the results; Home, End: the first and the last\n"
         "S: head to head and each expression's spread\n"
         "E, A, M: chance of exactly, at least, at most each result\n"
         "F: fit all results\n"
         "Ctrl+C: copy the table\n"
         "Menu key or right click: views, Copy table, Copy image\n"
         "Escape, Ctrl+W: close; Ctrl+Q: quit";
}

std::string ComparisonCanvas::SpokenReadout(std::size_t slot) {
  if (slot >= SlotCount()) return {};
  const auto [low, high] = SlotRange(slot);
  std::string said = spokenResults(low, high, view_);
  const std::vector<Probability> chances = allOdds().chancesOver(low, high, view_);
  for (std::size_t i = 0; i < chances.size(); ++i)
    said += ". " + shortened(series_[i].expression, 60) + ", " + spokenChance(chances[i]);
  return said;
}

// Works from head_ and the statistics alone. It stays const that way, and Description(), which is
// read at opening, does not have to build the joint odds.
std::string ComparisonCanvas::spokenHead() const {
  if (series_.empty()) return {};
  auto share = [this](const auto& cases) { return percentText(cases, head_.total); };
  std::string text;
  if (series_.size() == 2) {
    text = shortened(series_[0].expression, 60) + " against " +
           shortened(series_[1].expression, 60) + ", higher " + share(head_.highest[0]) +
           ", equal " + share(head_.tied) + ", lower " + share(head_.highest[1]) +
           ". Average difference " +
           differenceText(averageDifference(series_[0].stats, series_[1].stats));
  } else {
    text = "Highest";
    for (std::size_t i = 0; i < series_.size(); ++i)
      text += ". " + shortened(series_[i].expression, 60) + " in " + share(head_.highest[i]);
    text += ". Tied for highest in " + share(head_.tied);
  }
  return spokenText(text);
}

std::string ComparisonCanvas::SpokenSummary() {
  if (series_.empty()) return {};
  std::string said =
      "In " + spokenText(countTextWithin(head_.total, spokenDigits)) + " cases. " + spokenHead();
  const JointOdds& odds = allOdds();
  for (std::size_t i = 0; i < series_.size(); ++i)
    said += ". " + shortened(series_[i].expression, 60) + ", standard deviation " +
            fixedText(odds.standardDeviation(i), 2) + ", median " +
            spokenText(std::to_string(odds.percentile(i, 50)));
  return said;
}

std::string ComparisonCanvas::SpokenHelp() {
  return "Left and Right walk the results, Home and End go to the ends. E exactly, A at least, "
         "M at most, F fits all results. S the head to head. Control C copies the table. "
         "Escape closes.";
}

std::string ComparisonCanvas::Description() const {
  std::string said = spokenHead();
  for (const Compared& c : series_) {
    const DiceStatistics& s = c.stats;
    said += ". " + shortened(c.expression, 60) + ", " +
            spokenText("range " + std::to_string(s.MinValue) + " to " + std::to_string(s.MaxValue) +
                       ", average " + fixedText(s.Average, 2) + ", most common " +
                       std::to_string(s.MostCommon));
  }
  return said;
}

void ComparisonCanvas::CopyTable() {
  if (series_.empty()) return;
  // A row per result of any of them: expressions far apart could make
  // millions, a gigabyte on the clipboard.
  if (values_.size() > maxCopiedRows) {
    const std::string refusal = copiedRowsRefusal(values_.size());
    showTip({Frame::leftPadding, Frame::topPadding}, refusal);
    toolkit::Notify(this, spokenText(refusal));
    return;
  }
  // Reached only when the row count is within the limit, so a refused copy builds neither the
  // table nor, on this path, the joint odds.
  toolkit::CopyText(jointTable(columnNames(series_), allOdds()));
  // Nothing shows that it was copied; a screen reader hears it.
  toolkit::Notify(this, "Table copied, " + std::to_string(values_.size()) + " results");
}

void ComparisonCanvas::CopyImage() {
  // The highlight is an overlay of the widget and not among the renderer's objects, so it is left
  // out of the image. The size is that of the drawing, however large the window is.
  toolkit::CopyImage(Renderer().Objects(), {Frame::drawingWidth, Frame::drawingHeight});
  toolkit::Notify(this, "Image copied");
}

void ComparisonCanvas::OpenMenu(toolkit::Position at) {
  if (series_.empty()) return;
  // The actions hold `this`, so the canvas has to outlive the menu. The toggle reads fitAll_ when
  // it is chosen, not when the menu opens.
  showGraphMenu(this, at,
                {.view = view_,
                 .fitAll = fitAll_,
                 .setView = [this](OddsView view) { SetView(view); },
                 .toggleFitAll = [this] { SetFitAll(!fitAll_); },
                 .copyTable = [this] { CopyTable(); },
                 .copyImage = [this] { CopyImage(); }});
}

bool ComparisonCanvas::overSummary(toolkit::Position at) {
  const auto& renderer = static_cast<ComparisonCanvasRenderer&>(Renderer());
  // The area is measured by rebuild() as it lays out the legend, so it follows the drawn text.
  return within(at, renderer.summaryAt, renderer.summarySize);
}

void ComparisonCanvas::step(std::ptrdiff_t by) {
  // Signed, so that a step left from slot 0 gives -1, which is clamped back to 0, and does not
  // wrap around.
  const auto n = static_cast<std::ptrdiff_t>(SlotCount());
  if (n == 0) return;
  // With nothing highlighted, a step right starts at the first slot and a step left at the last.
  // Otherwise the move stops at the ends: in 5 slots, one step right from slot 4 stays on 4 and
  // its readout is shown and said again.
  std::ptrdiff_t slot = by > 0 ? 0 : n - 1;
  if (highlighted_) slot = std::clamp(static_cast<std::ptrdiff_t>(*highlighted_) + by, {}, n - 1);
  const auto i = static_cast<std::size_t>(slot);
  Highlight(i);
  ShowReadout(i);
  toolkit::Notify(this, SpokenReadout(i));
}

void ComparisonCanvas::ShowReadout(std::size_t slot) {
  if (slot >= SlotCount()) return;
  const auto& renderer = static_cast<ComparisonCanvasRenderer&>(Renderer());
  std::vector<Column> columns;
  // slotSpans and slotTops are filled together, one entry each per drawn slot, so one index serves
  // both.
  columns.reserve(renderer.slotSpans.size());
  for (std::size_t i = 0; i < renderer.slotSpans.size(); ++i) {
    const auto [x, width] = renderer.slotSpans[i];
    columns.push_back({x, x + width, renderer.slotTops[i]});
  }
  const float width = slotWidthFor(SlotCount(), series_.size());
  const float left = slotLeft(slot, width);
  const float rightEdge = std::max(GetSize().Width, Frame::drawingWidth);
  // The callback refers to locals of this method, so it is valid only while this call runs and
  // must not be kept for later.
  toolkit::ShowTipPlaced(this, Readout(slot), static_cast<float>(window()->width()) / 2,
                         [&](toolkit::Size tip) {
                           return readoutCorner(tip, left, left + width, columns, rightEdge);
                         });
}

bool ComparisonCanvas::KeyDown(const toolkit::KeyEvent& event) {
  if (series_.empty()) return false;
  // Help and S are handled here, ahead of the shared graph keys. Both ask for Control to be up, so
  // a combination such as Ctrl+S goes on to graphKeyDown().
  if (!event.control && event.name == toolkit::KeyName::help) {
    showTip({Frame::leftPadding, Frame::topPadding}, HelpText());
    toolkit::Notify(this, SpokenHelp());
    return true;
  }
  if (!event.control && event.name == toolkit::KeyName::letter && event.letter == 's') {
    const auto& renderer = static_cast<ComparisonCanvasRenderer&>(Renderer());
    // Placed at the lower edge of the summary area, so that the tip does not cover the lines it
    // explains: a top of 22 and a height of 42 put it at 64.
    showTip({renderer.summaryAt.X, renderer.summaryAt.Y + renderer.summarySize.Height},
            SummaryReadout());
    toolkit::Notify(this, SpokenSummary());
    return true;
  }
  return graphKeyDown(
      event, {.close = [this] { window()->close(); },
              .copyTable = [this] { CopyTable(); },
              .step = [this](std::ptrdiff_t by) { step(by); },
              .unhighlight = [this] { Highlight(std::nullopt); },
              .openMenu =
                  [this] {
                    // A menu opened by key has no pointer position, so it opens at the foot of the
                    // highlighted slot, or at the graph's top left corner when there is none.
                    const float width = slotWidthFor(SlotCount(), series_.size());
                    OpenMenu(highlighted_
                                 ? toolkit::Position{slotLeft(*highlighted_, width), xAxisY}
                                 : toolkit::Position{Frame::leftPadding, Frame::topPadding});
                  },
              .setView = [this](OddsView view) { SetView(view); },
              .toggleFitAll = [this] { SetFitAll(!fitAll_); }});
}

std::unique_ptr<ComparisonCanvas> newComparisonCanvas(std::vector<Compared> series) {
  HeadToHead head;
  // The counts must be taken before the move below, which gives the expressions away.
  if (!series.empty()) head = headToHead(statsOf(series));
  return newComparisonCanvas(std::move(series), std::move(head));
}

std::unique_ptr<ComparisonCanvas> newComparisonCanvas(std::vector<Compared> series,
                                                      HeadToHead head) {
  auto graph = std::make_unique<ComparisonCanvas>(std::move(series), std::move(head));
  toolkit::SetAccessible(graph.get(), QAccessible::Graphic, "Probability Distributions",
                         graph->Description());
  return graph;
}

ComparisonCanvasRenderer::ComparisonCanvasRenderer(ComparisonCanvas* g) : graph(g) {}

void ComparisonCanvasRenderer::Destroy() {}

void ComparisonCanvasRenderer::Layout(toolkit::Size size) {
  // The wider of the offered and the current width is used, while Refresh() has only the current
  // one. The width reaches the plot as visibleWidth; the slots are sized without it.
  rebuild(std::max(size.Width, graph->GetSize().Width));
}

toolkit::Size ComparisonCanvasRenderer::MinSize() {
  return {Frame::drawingWidth, Frame::drawingHeight};
}

const std::vector<toolkit::DrawnObject>& ComparisonCanvasRenderer::Objects() {
  // This is the list itself and rebuild() replaces its contents, so a caller must not hold on to
  // its elements across a Layout or Refresh.
  return objects;
}

void ComparisonCanvasRenderer::Refresh() {
  rebuild(graph->GetSize().Width);
}

std::size_t ComparisonCanvasRenderer::maxSlots(std::size_t seriesCount) {
  // N slots need N + 1 gaps, hence one spacing is taken off the width and one added to each slot.
  // Two expressions take 2 * 2 + 2 = 6 units a slot, so a graph 602 wide would hold 100. No
  // expressions count as one.
  const float slot =
      minBarWidth * static_cast<float>(std::max<std::size_t>(seriesCount, 1)) + slotSpacing;
  return static_cast<std::size_t>((Frame::graphWidth - slotSpacing) / slot);
}

void ComparisonCanvasRenderer::rebuild(float visibleWidth) {
  // All three are emptied before the early return, so that a canvas with nothing to draw does not
  // keep slots from an earlier drawing.
  objects = {};
  slotSpans = {};
  slotTops = {};
  const std::vector<Compared>& series = graph->series_;
  if (series.empty() || graph->values_.empty()) return;
  const std::size_t k = series.size();
  const toolkit::Variant variant = currentVariant();
  const Look look = lookOf(variant);
  const std::vector<toolkit::Color>& palette = seriesPalette(variant);
  graph->SetFill(look.background);

  const OddsView view = graph->View();
  const std::size_t n = graph->SlotCount();
  // The chance of each result as the statistics give it draws the default
  // view; the cumulative and grouped figures come from the exact counts.
  const bool plain = view == OddsView::exactly && !graph->Grouped();
  // Gives one percentage per expression, in the order of `series`. On the plain path a result that
  // an expression cannot give is missing from its Percentages and stays at 0.
  auto heights = [&](std::size_t slot) {
    if (!plain) return graph->slotPercentages(slot);
    std::vector<double> percent(k, 0);
    const std::int64_t value = graph->values_[slot];
    for (std::size_t i = 0; i < k; ++i) {
      const auto& percentages = series[i].stats.Percentages;
      const auto found = percentages.find(value);
      if (found != percentages.end()) percent[i] = found->second;
    }
    return percent;
  };

  // At the lowest result every expression is at least it, and at the
  // highest at most it: the cumulative views reach 100 percent.
  double maxPercentage = 100;
  if (plain) {
    maxPercentage = graph->maxPercentage_;
  } else if (view == OddsView::exactly) {
    // A group's chance can exceed that of any single result, so maxPercentage_ does not serve
    // here. This branch is reached only when grouped, so the pass covers at most maxSlots() slots.
    maxPercentage = 0;
    for (std::size_t slot = 0; slot < n; ++slot)
      for (double p : heights(slot))
        maxPercentage = std::max(maxPercentage, p);
  }

  Plot plot;
  plot.title = "Probability Distributions";
  plot.background = look.background;
  plot.ink = look.ink;
  // Fitted, the scale follows the data as the statistics window's does.
  plot.maxPercentage = maxPercentage;
  plot.fitted = graph->Grouped();
  // The callbacks of `plot` capture locals by reference, so they may run only before rebuild()
  // returns; drawPlot() is where they are used.
  plot.figures = [&] {
    // The legend: two expressions one above the other, a third and fourth
    // in a second column; then the head to head line.
    std::vector<std::string> names;
    for (const Compared& c : series)
      names.push_back(c.expression);
    const HeadToHead& head = graph->Head();
    // The text starts 16 units into its column, after the swatch and a gap of 6. Taking off 26 in
    // all leaves 10 free before the next column: columns 420 apart give the text 394.
    const float columnWidth =
        (k > 2 ? secondColumnX - Frame::leftPadding : Frame::graphWidth) - swatchSize - 16;
    float legendRight = Frame::leftPadding;
    for (std::size_t i = 0; i < k; ++i) {
      const float x = i < 2 ? Frame::leftPadding : secondColumnX;
      const float y = i % 2 == 0 ? 22 : 36;
      std::string figures = "average " + fixedText(series[i].stats.Average, 2);
      // With two expressions these figures stand in the head to head line instead, so they are not
      // given twice.
      if (k > 2)
        figures += ", highest in " + percentText(head.highest[i], head.total) + " of cases";
      std::string entry = fitted({names[i]}, 11, columnWidth, [&](const auto& shown) {
        return shown[0] + "  (" + figures + ")";
      });
      objects.push_back(newRectangle(palette[i], {x, y + 2}, {swatchSize, swatchSize}));
      auto text = newText(std::move(entry), 11, {x + swatchSize + 6, y}, look.ink);
      legendRight = std::max(legendRight, text->position.X + text->MinSize().Width);
      objects.push_back(std::move(text));
    }
    std::string headLine;
    if (k == 2) {
      const std::string tail = "  |  Higher: " + percentText(head.highest[0], head.total) +
                               "  |  Equal: " + percentText(head.tied, head.total) +
                               "  |  Lower: " + percentText(head.highest[1], head.total) +
                               "  |  Average difference: " +
                               differenceText(averageDifference(series[0].stats, series[1].stats));
      headLine = fitted(names, 11, Frame::graphWidth, [&](const auto& shown) {
        return shown[0] + " against " + shown[1] + tail;
      });
    } else {
      headLine = "Tied for highest: " + percentText(head.tied, head.total);
    }
    auto headText = newText(std::move(headLine), 11, {Frame::leftPadding, 50}, look.ink);
    const toolkit::Size headSize = headText->MinSize();
    // The area runs from the top of the first legend line to the bottom of the head to head line
    // and is as wide as the longest of them. overSummary() and the tip for S rely on it.
    summaryAt = {Frame::leftPadding, 22};
    summarySize = {std::max(legendRight, Frame::leftPadding + headSize.Width) - Frame::leftPadding,
                   50 + headSize.Height - 22};
    objects.push_back(std::move(headText));
  };
  // Above the top tick, ending left of the axis: the legend's lines begin
  // at the axis.
  plot.captionMoved = [](toolkit::Size size) -> std::optional<toolkit::Position> {
    return toolkit::Position{std::min(15.0f, Frame::leftPadding - 4 - size.Width),
                             Frame::topPadding - 7 - size.Height - 1};
  };
  const float slotWidth = slotWidthFor(n, k);
  const float barWidth = slotWidth / static_cast<float>(k);
  plot.slotCount = n;
  plot.slotWidth = slotWidth;
  // A group is marked by its lowest result, the same one SlotRange() gives first.
  plot.valueAt = [this](std::size_t i) { return graph->values_[i * graph->perSlot()]; };
  plot.drawSlot = [&](std::size_t i, double top) {
    const float x = slotLeft(i, slotWidth);
    const std::vector<double> percent = heights(i);
    float highest = xAxisY;
    for (std::size_t j = 0; j < k; ++j) {
      // The bar's share of the scale times the graph's height: 25 percent under a top of 50 fills
      // half of it.
      const float barHeight =
          static_cast<float>(percent[j]) / static_cast<float>(top) * Frame::graphHeight;
      objects.push_back(newRectangle(palette[j],
                                     {x + static_cast<float>(j) * barWidth, xAxisY - barHeight},
                                     {barWidth, barHeight}));
      // Y grows downwards, so the tallest bar has the smallest value. Starting from the axis line
      // covers a slot whose bars are all zero.
      highest = std::min(highest, xAxisY - barHeight);
    }
    slotSpans.emplace_back(x, slotWidth);
    slotTops.push_back(highest);
  };
  plot.visibleWidth = visibleWidth;
  const std::size_t perSlot = graph->perSlot();
  plot.caption = viewCaption(view, perSlot, perSlot);
  drawPlot(objects, plot);
  // Comes last because it reads the slotSpans just filled. The slots may have moved or changed
  // width, and the overlay's colour depends on the variant.
  graph->placeHighlight();
}

namespace {

// What the worker hands the window: the expressions counted, and how often
// each comes out on top, which takes a pass over every result of each.
struct CountedComparison {
  std::vector<Compared> series;
  HeadToHead head;
};

}  // namespace

void ShowComparisonWindow(std::string_view text) {
  // The empty function is what the test of `failed` in the other overload checks for.
  ShowComparisonWindow(text, {});
}

void ShowComparisonWindow(std::string_view text,
                          const std::function<void(const std::string& message)>& failed) {
  using Result = std::expected<CountedComparison, Error>;
  // The window is named before the expressions are counted; a text that
  // does not split fails at once and opens none.
  auto parts = splitExpressions(text, maxCompared);
  // Expressions are joined as they were split, as in "Statistics: d20; 2d6". When the split fails,
  // the title keeps just its prefix.
  std::string title = "Statistics: ";
  if (parts) {
    for (std::size_t i = 0; i < parts->size(); ++i)
      title += (i == 0 ? "" : "; ") + std::string((*parts)[i]);
  }
  const Look look = lookOf(currentVariant());
  // The worker gets its own copy of the text, because the caller's string_view may no longer be
  // valid by the time it runs.
  openWhenCounted<Result>(
      title, parts ? parts->size() : 1,
      [all = std::string(text)](const AnalysisControl& control) -> Result {
        auto compared = CompareExpressions(all, control);
        if (!compared) return std::unexpected(compared.error());
        // This has to come before `compared` is moved from, and doing it here keeps the pass over
        // all the results off the window's thread.
        HeadToHead head = headToHead(statsOf(*compared));
        return CountedComparison{std::move(*compared), std::move(head)};
      },
      [failed](Result&& compared) -> QWidget* {
        // On failure the message is printed first, then handed to `failed` if one was given, and
        // the null widget says that there is nothing to show.
        if (!compared) {
          std::cout << "Error calculating statistics: " << compared.error().message << '\n'
                    << std::flush;
          if (failed) failed(compared.error().message);
          return nullptr;
        }
        // release() gives up ownership, so whoever receives the pointer has to see to the widget's
        // deletion.
        return newComparisonCanvas(std::move(compared->series), std::move(compared->head))
            .release();
      },
      {Frame::drawingWidth, Frame::drawingHeight}, look.background, look.ink);
}

}  // namespace kestrune
