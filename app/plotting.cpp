/*
 * Turns the description of a graph into canvas objects and handles the pointer, keys and menu
 * around it. drawPlot settles the scale first, since the ticks and the slot callback both need its
 * top, then appends axes, texts, ticks, slots and labels to one list owned by the caller. The
 * window supplies what differs through callbacks, for its bars as for its key and menu actions.
 * Pointer events meet in pointAt, which picks between the summary, a slot and nothing. The
 * positions come from the constants of Frame, so drawing and readouts share one geometry.
 */
#include "app/plotting.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/bargraph.h"
#include "core/text.h"
#include "toolkit/menu.h"

namespace kestrune {

namespace {

// Both windows draw in the statistics window's area and on its axes.
using Frame = barGraphCanvasRenderer;
// Y grows downwards, so the axis lies at the bottom of the graph area and a taller bar has a
// smaller Y.
constexpr float xAxisY = Frame::topPadding + Frame::graphHeight;

// Compares the two boxes by their measured sizes. The tests are strict, so texts that merely touch
// along an edge do not count as overlapping.
bool overlaps(toolkit::Text& a, toolkit::Text& b) {
  const toolkit::Size sa = a.MinSize();
  const toolkit::Size sb = b.MinSize();
  return a.position.X < b.position.X + sb.Width && b.position.X < a.position.X + sa.Width &&
         a.position.Y < b.position.Y + sb.Height && b.position.Y < a.position.Y + sa.Height;
}

}  // namespace

std::shared_ptr<toolkit::Text> newText(std::string text, float textSize, toolkit::Position at,
                                       toolkit::Color color) {
  auto object = std::make_shared<toolkit::Text>(std::move(text), color);
  object->textSize = textSize;
  object->Move(at);
  return object;
}

std::shared_ptr<toolkit::Line> newLine(toolkit::Position from, toolkit::Position to,
                                       float strokeWidth, toolkit::Color color) {
  auto object = std::make_shared<toolkit::Line>(color);
  object->position1 = from;
  object->position2 = to;
  object->strokeWidth = strokeWidth;
  return object;
}

std::shared_ptr<toolkit::Rectangle> newRectangle(toolkit::Color fill, toolkit::Position at,
                                                 toolkit::Size size) {
  auto object = std::make_shared<toolkit::Rectangle>(fill);
  object->Move(at);
  object->Resize(size);
  return object;
}

bool within(toolkit::Position at, toolkit::Position corner, toolkit::Size size) {
  return at.X >= corner.X && at.Y >= corner.Y && at.X <= corner.X + size.Width &&
         at.Y <= corner.Y + size.Height;
}

// Tick marks and labels are appended as the loop runs, so a call changes `objects` whatever it
// returns. `top` must be above zero, as each height is a fraction of it.
bool addPercentTicks(std::vector<toolkit::DrawnObject>& objects, double step, int decimals,
                     double top, toolkit::Text& caption, toolkit::Color color) {
  // The percentages of a sound record never exceed 100. Counts that wrapped
  // while the statistics were summed can give any percentage, infinity
  // included, and counting ticks to the top of such a scale would never end;
  // the ticks then stop at 100 percent.
  const int ticks = static_cast<int>(std::round(std::min(top, 100.0) / step)) + 1;
  // Rounding the quotient above absorbs floating-point error, and the added one is the tick at
  // zero: a top of 20 with a step of 5 gives five ticks, 0 to 20.
  bool covered = false;
  for (int i = 0; i < ticks; ++i) {
    const double percent = step * i;
    // With a top of 20, the 5 percent tick lies a quarter of the graph's height above the axis,
    // and the 20 percent tick at its upper end.
    const float y = xAxisY - static_cast<float>(percent / top) * Frame::graphHeight;
    objects.push_back(newLine({Frame::leftPadding - 5, y}, {Frame::leftPadding, y}, 1, color));
    auto label = newText(fixedText(percent, decimals) + "%", 10, {50, y - 7}, color);
    // Once one label covers the caption the result stays true, and later labels are no longer
    // measured.
    covered = covered || overlaps(*label, caption);
    objects.push_back(std::move(label));
  }
  return covered;
}

// Takes the first step that splits the maximum into eight parts or fewer. For 12 percent, a step
// of 1 gives 12 parts and 2 gives 6, so 2 is chosen. The steps must stay in ascending order for
// the finest fitting one to win.
double tickStepFor(double maxPercentage) {
  constexpr double steps[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02,
                              0.05,   0.1,    0.2,    0.5,   1,     2,     5};
  for (const double step : steps)
    if (maxPercentage / step <= 8) return step;
  // Reached above 40 percent, where even a step of 5 gives more than eight parts: 100 percent is
  // split into 20.
  return 5;
}

int decimalsOf(double step) {
  int decimals = 0;
  // Shifts the decimal point until the step is whole: 0.05 becomes 0.5, then 5, which gives 2
  // decimals. The tolerance allows for the error that repeated multiplication leaves, and the
  // limit of six ends the loop for a step that never becomes whole.
  while (decimals < 6 && std::abs(step - std::round(step)) > 1e-9) {
    step *= 10;
    ++decimals;
  }
  return decimals;
}

std::size_t spacedLabelStep(std::size_t labelStep, const std::vector<std::int64_t>& values,
                            float slotWidth) {
  float widest = 0;
  for (const std::int64_t value : values)
    widest = std::max(widest, newText(std::to_string(value), 10, {})->MinSize().Width);
  // The text is measured at size 10, as newValueLabel writes it, so the two sizes must change
  // together. If the widest is 30 and slots lie 10 apart, 38 / 10 rounds up to a label on every
  // fourth slot.
  return std::max(labelStep, static_cast<std::size_t>(std::ceil((widest + 8) / slotWidth)));
}

// Relies on slotX rising with i, since the first slot at or past `visibleRight` ends the drawing
// of slots. `labelStep` must not be zero; with no slots nothing is called.
void drawSlots(std::size_t n, std::size_t labelStep, float visibleRight,
               const std::function<float(std::size_t)>& slotX,
               const std::function<void(std::size_t)>& drawSlot,
               const std::function<void(std::size_t)>& drawLabel) {
  auto labelled = [&](std::size_t i) {
    // A regular label is dropped when it would fall closer than one step to the last slot's label.
    // With 11 slots and a step of 3, slots 0, 3, 6 and 10 are labelled, and 9 gives way to 10.
    const bool showIntermediate = i % labelStep == 0 && i + labelStep < n;
    return i == 0 || i == n - 1 || showIntermediate;
  };
  std::size_t i = 0;
  for (; i < n && slotX(i) < visibleRight; ++i) {
    drawSlot(i);
    if (labelled(i)) drawLabel(i);
  }
  // The remaining slots start right of what the widget shows and cannot be
  // seen until it grows, which lays it out and rebuilds the drawing, so they
  // are left out: with a million outcomes nearly all of them are. Their
  // labels, a couple of dozen at most, are drawn all the same.
  if (i < n) {
    // Starts at the first multiple of the step not yet passed: stopping at slot 7 with a step of 3
    // resumes at 9. The bound matches the one in `labelled`, so the spacing is the same on both
    // sides of the cut.
    for (std::size_t j = (i + labelStep - 1) / labelStep * labelStep; j + labelStep < n;
         j += labelStep)
      drawLabel(j);
    drawLabel(n - 1);
  }
}

// `n` slots have n + 1 gaps around them: in a width of 100 with gaps of 2, four slots get (100 -
// 10) / 4 = 22.5 each. With many slots the quotient can shrink below zero; `minWidth` then wins
// and the slots run on past the graph's width. `n` must not be zero.
float slotWidthAlong(std::size_t n, float minWidth) {
  const float width =
      (Frame::graphWidth - Frame::barSpacing * static_cast<float>(n + 1)) / static_cast<float>(n);
  return std::max(width, minWidth);
}

float slotLeft(std::size_t i, float slotWidth) {
  return Frame::leftPadding + Frame::barSpacing +
         static_cast<float>(i) * (slotWidth + Frame::barSpacing);
}

std::string readoutChance(const Probability& chance) {
  std::string text = chance.percentText();
  if (chance.isRare()) text += " (" + chance.oneInText(readoutDigits) + ")";
  return text;
}

std::string readoutCases(const Probability& chance) {
  return chance.casesText(readoutDigits) + " of " + chance.totalText(readoutDigits) +
         " cases: " + readoutChance(chance);
}

const char* viewName(OddsView view) {
  switch (view) {
    case OddsView::atLeast:
      return "At least each result";
    case OddsView::atMost:
      return "At most each result";
    case OddsView::exactly:
      break;
  }
  return "Exactly each result";
}

// The separator goes in only after a view name, so a fitted drawing of exact chances starts
// directly with the fitting. `lastBar` matters only when several results share a bar.
std::string viewCaption(OddsView view, std::size_t perBar, std::size_t lastBar) {
  std::string caption = view == OddsView::exactly ? "" : viewName(view);
  if (perBar > 1) {
    caption += caption.empty() ? "" : "  |  ";
    caption += "All results fitted: " + std::to_string(perBar) + " per bar";
    if (lastBar < perBar) caption += ", the last " + std::to_string(lastBar) + " (narrower)";
  }
  return caption;
}

std::string fitAllSaid(bool fitAll, std::size_t perBar) {
  std::string said = std::string("Fit all results ") + (fitAll ? "on" : "off");
  if (perBar > 1) said += ", " + std::to_string(perBar) + " results a bar";
  return said;
}

// Needs at least one slot, because the fitted label step reads the first and last values.
// `valueAt` and `drawSlot` are called without a test, while `figures` and `captionMoved` may be
// left empty.
void drawPlot(std::vector<toolkit::DrawnObject>& objects, const Plot& plot) {
  const double tickStep = plot.fitted ? tickStepFor(plot.maxPercentage) : 5;
  // A quotient a rounding error above a whole number is that number.
  double top = std::ceil(plot.maxPercentage / tickStep - (plot.fitted ? 1e-9 : 0)) * tickStep;
  // A maximum of zero would give a top of zero, by which the tick heights are divided, so the
  // scale keeps at least one step.
  if (top < tickStep) top = tickStep;
  if (!plot.fitted && top < 5) top = 5;

  const float left = Frame::leftPadding;
  objects.push_back(
      newRectangle(plot.background, {0, 0}, {Frame::drawingWidth, Frame::drawingHeight}));
  objects.push_back(newLine({left, Frame::topPadding}, {left, xAxisY}, 2, plot.ink));
  objects.push_back(newLine({left, xAxisY}, {left + Frame::graphWidth, xAxisY}, 2, plot.ink));
  objects.push_back(newText(plot.title, 16, {left, 5}, plot.ink));
  // The callback appends to the same list, so no index into `objects` may be worked out before it
  // has run.
  if (plot.figures) plot.figures();

  auto yLabel = newText("Probability (%)", 12, {15, 232.5}, plot.ink);
  // Kept aside: its place depends on where the ticks fall.
  const std::size_t yLabelAt = objects.size();
  objects.push_back(yLabel);
  objects.push_back(newText("Result Value", 12, {460, 520}, plot.ink));
  // The ticks are appended first, by the call itself; `captionMoved` is looked at only when one of
  // their labels covers the caption. The moved caption then takes over the old one's index, which
  // keeps its place in the list.
  if (addPercentTicks(objects, tickStep, decimalsOf(tickStep), top, *yLabel, plot.ink) &&
      plot.captionMoved) {
    if (const auto moved = plot.captionMoved(yLabel->MinSize()))
      objects[yLabelAt] = newText(yLabel->text, yLabel->textSize, *moved, plot.ink);
  }

  const std::size_t n = plot.slotCount;
  auto labelStep =
      static_cast<std::size_t>(calculateLabelStep(Frame::graphWidth, static_cast<int>(n)));
  // Fitted, the values may be long: the step leaves room for the widest.
  if (plot.fitted)
    labelStep = spacedLabelStep(labelStep, {plot.valueAt(0), plot.valueAt(n - 1)},
                                plot.slotWidth + Frame::barSpacing);
  const float width = plot.slotWidth;
  // A widget narrower than the drawing, or a `visibleWidth` still at 0, counts as the full drawing
  // width, so slots inside the drawing are not left out. `slotLeft` gives the same positions here
  // as for the labels.
  drawSlots(
      n, labelStep, std::max(plot.visibleWidth, Frame::drawingWidth),
      [width](std::size_t i) { return slotLeft(i, width); },
      [&](std::size_t i) { plot.drawSlot(i, top); },
      [&](std::size_t i) {
        objects.push_back(newValueLabel(plot.valueAt(i), slotLeft(i, width) + width / 2, plot.ink));
      });

  if (!plot.caption.empty()) {
    auto text = newText(plot.caption, 12, {}, plot.ink);
    // Moved only after it has been measured, so that its right end meets the end of the graph's
    // width.
    text->Move({left + Frame::graphWidth - text->MinSize().Width, 5});
    objects.push_back(std::move(text));
  }
}

std::shared_ptr<toolkit::Text> newValueLabel(std::int64_t value, float centreX,
                                             toolkit::Color color) {
  auto label = newText(std::to_string(value), 10, {}, color);
  label->alignment = toolkit::TextAlign::center;
  const float w = label->MinSize().Width;
  float x = centreX - w / 2;
  // A label never straddles the drawing's right edge, where only part of
  // it would show: it moves inside under a slot of the drawing, and just
  // outside under one beyond it, which a wider window shows.
  if (centreX <= Frame::drawingWidth) {
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires,
    // even for a label wider than the drawing. In a drawing 100 wide, a label of 30 centred on 95
    // moves from 80 to 70; centred on 105, it starts at 100.
    x = std::clamp(x, 0.0f, std::max(0.0f, Frame::drawingWidth - w));
  } else {
    x = std::max(x, Frame::drawingWidth);
  }
  label->Move({x, xAxisY + 10});
  return label;
}

// Tries places along one fixed height and keeps the best so far, judged by the area of bars
// covered and then by the distance to the slot.
toolkit::Position readoutCorner(toolkit::Size tip, float slotLeft, float slotRight,
                                const std::vector<Column>& columns, float rightEdge) {
  const float top = Frame::topPadding + 2;
  const float bottom = top + tip.Height;
  const float leftEdge = Frame::leftPadding + 4;
  auto inked = [&](float x) {
    float area = 0;
    for (const Column& c : columns) {
      const float across = std::min(x + tip.Width, c.right) - std::max(x, c.left);
      // Only the part of a bar inside the tip's height counts: for a tip from 10 to 30, a bar
      // whose top is at 20 counts 10 high, and one whose top is at 5 counts 20.
      const float down = bottom - std::max(top, c.top);
      if (across > 0 && down > 0) area += across * down;
    }
    return area;
  };
  std::optional<toolkit::Position> best;
  float bestInk = 0;
  float bestGap = 0;
  auto consider = [&](float x) {
    if (x < leftEdge || x + tip.Width > rightEdge) return;
    // Clear of the slot and of the highlight around it.
    if (x < slotRight + 4 && x + tip.Width > slotLeft - 4) return;
    const float ink = inked(x);
    const float gap = x >= slotRight ? x - slotRight : slotLeft - (x + tip.Width);
    // Areas less than half a unit apart count as equal, so rounding error does not send the tip to
    // a farther place. On equal area and distance the earlier candidate stays, which is why the
    // right side is tried before the left.
    if (!best || ink < bestInk - 0.5f || (ink < bestInk + 0.5f && gap < bestGap)) {
      best = toolkit::Position{x, top};
      bestInk = ink;
      bestGap = gap;
    }
  };
  // The two places right beside the slot are tried on their own, as the sweep in steps of 4 from
  // the left edge may miss them.
  consider(slotRight + 4);
  consider(slotLeft - 4 - tip.Width);
  for (float x = leftEdge; x + tip.Width <= rightEdge; x += 4)
    consider(x);
  if (best) return *best;
  // No room beside the slot: right of it, within what the widget shows.
  return {std::max(0.0f, std::min(slotRight, rightEdge - tip.Width)), top};
}

void showGraphMenu(QWidget* widget, toolkit::Position at, GraphMenu menu) {
  // Each action holds its own copy of `setView`, because `menu` is a parameter that ends with this
  // call. The helper itself may refer to it, being used only while the items are built.
  auto viewItem = [&menu](const char* label, const char* key, OddsView view) {
    return toolkit::MenuItem{.label = label,
                             .key = key,
                             .checked = menu.view == view,
                             .exclusive = true,
                             .action = [set = menu.setView, view] { set(view); }};
  };
  toolkit::ShowContextMenu(widget, at,
                           {
                               viewItem("Exactly", "E", OddsView::exactly),
                               viewItem("At least", "A", OddsView::atLeast),
                               viewItem("At most", "M", OddsView::atMost),
                               {},
                               {.label = "Fit all results",
                                .key = "F",
                                .checkable = true,
                                .checked = menu.fitAll,
                                .action = menu.toggleFitAll},
                               {},
                               {.label = "Copy table", .key = "Ctrl+C", .action = menu.copyTable},
                               {.label = "Copy image", .action = menu.copyImage},
                           });
}

std::string copiedRowsRefusal(std::size_t rows) {
  return "Copy table: " + std::to_string(rows) +
         " results are more rows than a copied table holds (at most " +
         std::to_string(maxCopiedRows) + ")";
}

// The callbacks used here must be set, as calling an empty std::function throws. Letters are
// compared in lower case.
bool graphKeyDown(const toolkit::KeyEvent& event, const GraphKeys& keys) {
  using toolkit::KeyName;
  if (event.name == KeyName::escape || (event.control && event.letter == 'w')) {
    keys.close();
    return true;
  }
  // Comes before the plain keys so that a combination such as Ctrl+E or Ctrl+Left is left
  // unhandled instead of acting like the key alone.
  if (event.control) {
    if (event.letter != 'c') return false;
    keys.copyTable();
    return true;
  }
  switch (event.name) {
    case KeyName::left:
      keys.step(-1);
      return true;
    case KeyName::right:
      keys.step(1);
      return true;
    case KeyName::home:
      // Home and End clear the highlight before they step, so the step starts from no slot; the
      // other order would leave nothing highlighted.
      keys.unhighlight();
      keys.step(1);
      return true;
    case KeyName::end:
      keys.unhighlight();
      keys.step(-1);
      return true;
    case KeyName::menu:
      keys.openMenu();
      return true;
    case KeyName::letter:
      break;
    default:
      return false;
  }
  switch (event.letter) {
    case 'e':
      keys.setView(OddsView::exactly);
      return true;
    case 'a':
      keys.setView(OddsView::atLeast);
      return true;
    case 'm':
      keys.setView(OddsView::atMost);
      return true;
    case 'f':
      keys.toggleFitAll();
      return true;
    default:
      return false;
  }
}

void GraphCanvas::showTip(toolkit::Position near, std::string_view text) {
  const float right = std::max(GetSize().Width, Frame::drawingWidth);
  // The placing callback refers to `near` and `right` on this call's stack, so it must run before
  // showTip returns.
  toolkit::ShowTipPlaced(this, text, static_cast<float>(window()->width()) / 2,
                         [&](toolkit::Size tip) {
                           float x = near.X + 16;
                           // With a right edge of 800, a tip 120 wide for a pointer at 700 would
                           // end at 836, so it starts at 564 instead. The left side stops at 0.
                           if (x + tip.Width > right) x = std::max(0.0f, near.X - 16 - tip.Width);
                           return toolkit::Position{x, near.Y + 20};
                         });
}

// The summary is tested first and so wins where it overlaps a slot. Each branch sets or clears the
// highlight as well as the tip, so neither is left over from the previous position.
void GraphCanvas::pointAt(toolkit::Position at) {
  if (overSummary(at)) {
    Highlight(std::nullopt);
    showTip(at, SummaryReadout());
  } else if (const std::optional<std::size_t> slot = slotUnder(at)) {
    Highlight(slot);
    ShowReadout(*slot);
  } else {
    Highlight(std::nullopt);
    HideToolTip();
  }
}

void GraphCanvas::Tapped(const toolkit::PointEvent& event) {
  pointAt(event.position);
}

void GraphCanvas::TappedSecondary(const toolkit::PointEvent& event) {
  OpenMenu(event.position);
}

void GraphCanvas::MouseIn(const toolkit::PointEvent& event) {
  pointAt(event.position);
}

void GraphCanvas::MouseMoved(const toolkit::PointEvent& event) {
  pointAt(event.position);
}

void GraphCanvas::MouseOut() {
  Highlight(std::nullopt);
  HideToolTip();
}

}  // namespace kestrune
