/*
 * Checks the statistics bar graph on two levels: hand-made distributions go straight to a canvas
 * and the drawn objects are compared with coordinates worked out in the tests, and real windows
 * opened by expression are driven with simulated keys, pointer moves and menu clicks. statsFor
 * makes the record, drawingOf or a window draws it, and split cuts the flat object list into fixed
 * objects, ticks and bars, so the order of drawing is part of what is checked. The layout numbers
 * (axis from 100 to 880, baseline 470, top 75) are written out again in the expectations, so a
 * change of layout has to be made there as well. The window fixtures remember which windows
 * existed before a test and close the later ones after it. Nothing is built until a Refresh, a
 * Layout or a shown window asks for it, so tests do one of these before they read objects.
 */
#include "app/bargraph.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSize>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/statistics.h"
#include "tests/drawn.h"
#include "tests/gui_support.h"
#include "tests/lines.h"
#include "tests/spoken.h"
#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/canvas.h"

namespace kestrune {
namespace {

using toolkit::DrawnObject;
using Renderer = barGraphCanvasRenderer;

// Repeats the drawing code's bar colour, which sits in an unnamed namespace there and cannot be
// shared; a change of colour has to be made in both places.
constexpr toolkit::Color barColor{100, 180, 255, 255};

// A summary made the way the statistics make one, so that the graph can be
// fed distributions whose shape the test chooses.
std::unique_ptr<DiceStatistics> statsFor(const Distribution& results) {
  // Fills the figures in two passes: the first finds the range and the total, the second needs
  // that finished total for the percentages. The canvas takes the record over, so tests that still
  // need its figures copy them before they move it.
  auto stats = std::make_unique<DiceStatistics>();
  stats->Results = results;
  // The first entry replaces whatever the range fields held at the start; comparing with those
  // starting values could leave a bound that is no result at all.
  bool first = true;
  for (const auto& [value, count] : results) {
    stats->MinValue = first ? value : std::min(stats->MinValue, value);
    stats->MaxValue = first ? value : std::max(stats->MaxValue, value);
    stats->Total += count;
    first = false;
  }
  // Plain 64-bit arithmetic is enough for the inputs used: 1 to 2000000 sums to about 2 * 10^12,
  // and the pair of 64-bit extremes sums to -1.
  std::int64_t sum = 0;
  std::int64_t maxCount = 0;
  for (const auto& [value, count] : results) {
    // Divides first and multiplies after, so 6 of 36 cases come out as 16.666666666666664, the
    // figure that the 2d6 test writes out.
    stats->Percentages[value] =
        static_cast<double>(count) / static_cast<double>(stats->Total) * 100;
    sum += value * count;
    // Among equally frequent values the smallest wins, whatever order the distribution is walked
    // in: for 1 to 20 with one case apiece the most common value is 1. The first entry gets in
    // through the larger count, because maxCount starts at 0.
    if (count > maxCount || (count == maxCount && value < stats->MostCommon)) {
      maxCount = count;
      stats->MostCommon = value;
    }
  }
  // Callers pass at least one entry; an empty distribution would divide 0 by 0 and leave a NaN as
  // the average.
  stats->Average = static_cast<double>(sum) / static_cast<double>(stats->Total);
  return stats;
}

// Both ends belong to the range, so uniform(-11, 10) has 22 results; a start beyond the end gives
// an empty distribution.
Distribution uniform(std::int64_t from, std::int64_t to) {
  Distribution d;
  for (std::int64_t v = from; v <= to; ++v)
    d[v] = 1;
  return d;
}

// Counts ordered pairs of faces, 36 in all: 7 comes up 6 times, 2 and 12 once. These are the cases
// the hover, table and cumulative expectations are worked out from.
Distribution twoD6() {
  Distribution d;
  for (int a = 1; a <= 6; ++a)
    for (int b = 1; b <= 6; ++b)
      ++d[a + b];
  return d;
}

// 216 ordered triples over 3 to 18. The peak, 27 cases at 10 and at 11, is 12.5 percent, which
// makes the scale round up to 15.
Distribution threeD6() {
  Distribution d;
  for (int a = 1; a <= 6; ++a)
    for (int b = 1; b <= 6; ++b)
      for (int c = 1; c <= 6; ++c)
        ++d[a + b + c];
  return d;
}

// The graph dies when this returns, but the list is returned as a copy whose shared pointers keep
// the drawn objects alive. The Refresh is needed because a new canvas has no objects yet. A null
// record is not refused here; it would just give an empty list.
std::vector<DrawnObject> drawingOf(std::unique_ptr<DiceStatistics> stats) {
  auto graph = newBarGraphCanvas(std::move(stats));
  graph->Renderer().Refresh();
  return graph->Renderer().Objects();
}

std::vector<DrawnObject> drawingOf(const Distribution& results) {
  return drawingOf(statsFor(results));
}

// The drawing split into what it is made of: the fixed objects, the tick and
// tick-label pairs, and each bar with its value label where it has one. Any
// object out of that order is a failure.
struct Drawing {
  std::vector<DrawnObject> all;  // keeps the objects that the pointers below point to
  std::vector<DrawnObject> fixed;
  // Plain pointers to objects that `all` owns through shared pointers. Moving or copying a Drawing
  // leaves them valid; they dangle once the last owner of the objects is gone, so a Drawing has to
  // be kept in a variable while they are used.
  std::vector<std::pair<const toolkit::Line*, const toolkit::Text*>> ticks;
  // The text is null for a bar without a value label, which is how tests collect the indices of
  // the labelled bars.
  std::vector<std::pair<const toolkit::Rectangle*, const toolkit::Text*>> bars;
};

// Reads the list strictly from front to back, so it accepts just one shape: eight fixed objects,
// then line and text pairs, then rectangles with at most one text after each. A caption at the
// very end does not fit that shape, which is why tests of the other views pop it before they call
// this. Labels of bars that are not built do not fit either.
Drawing split(std::vector<DrawnObject> drawn) {
  Drawing d;
  d.all = std::move(drawn);
  const std::vector<DrawnObject>& objects = d.all;
  std::size_t i = 0;
  // Background, two axes, title, two statistics lines and two axis captions. Their types are not
  // looked at here; a shorter list is taken as far as it goes, and callers check the count of
  // eight.
  for (; i < objects.size() && i < 8; ++i)
    d.fixed.push_back(objects[i]);
  // A tick is a line directly followed by its text. The loop ends at the first bar by itself,
  // because a bar is a rectangle.
  while (i + 1 < objects.size() && as<toolkit::Line>(objects[i]) &&
         as<toolkit::Text>(objects[i + 1])) {
    d.ticks.emplace_back(as<toolkit::Line>(objects[i]), as<toolkit::Text>(objects[i + 1]));
    i += 2;
  }
  while (i < objects.size() && as<toolkit::Rectangle>(objects[i])) {
    // The bounds check matters for the last bar, which may be the last object. A text that follows
    // a bar is taken as its label; a second text in a row ends the loop and shows up as an object
    // out of order below.
    const toolkit::Text* label =
        i + 1 < objects.size() ? as<toolkit::Text>(objects[i + 1]) : nullptr;
    d.bars.emplace_back(as<toolkit::Rectangle>(objects[i]), label);
    i += label != nullptr ? 2 : 1;
  }
  // A non-fatal check, since the fatal kind can only be used in functions that return nothing. The
  // caller therefore still gets the part that was read, and its own size checks have to come
  // before it indexes into it.
  EXPECT_EQ(i, objects.size()) << "object " << i << " out of order: "
                               << (i < objects.size() ? describe(objects[i]) : "");
  return d;
}

// Measures with the toolkit and the font in use at run time, so expected label positions follow
// the machine's fonts instead of holding pixel widths. The probe has the same text, size and
// alignment as the label it stands for.
float measuredWidth(const std::string& text, float textSize) {
  toolkit::Text probe(text, toolkit::White);
  probe.textSize = textSize;
  probe.alignment = toolkit::TextAlign::center;
  return probe.MinSize().Width;
}

struct GraphCase {
  const char* name;
  Distribution results;
  double scaleTop;  // the percentage at the top of the y axis
  std::size_t bars;
  // (780 - 2 * (bars + 1)) / bars, with 2 as the least: 20 bars give (780 - 42) / 20 = 36.9, while
  // 199 bars would give 1.9 and get 2.
  float barWidth;
  std::vector<std::size_t> labelled;  // indices of the bars with a value label
};

// Mirrors the drawing's label rule: multiples of the step while at least one more full step
// remains, then the last bar in any case. So `below` is the bar count minus the step: 100 bars
// with step 5 give 0, 5 and so on to 90, then 99, and bar 95 stays bare because it would crowd the
// last label. `below` has to be above 0, or there is no last element to look at.
std::vector<std::size_t> every(std::size_t step, std::size_t below, std::size_t last) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < below; i += step)
    out.push_back(i);
  // With step 1 the loop has already reached the last bar, which must not be listed twice.
  if (out.back() != last) out.push_back(last);
  return out;
}

// Adds the 20 faces to the 216 cases of 3d6, weighted by their counts: 4320 cases over 4 to 38.
// From 19 to 23 every 3d6 result has a fitting face, so those five values have the full 216 cases.
Distribution threeD6PlusD20() {
  Distribution d;
  for (const auto& [value, count] : threeD6())
    for (int face = 1; face <= 20; ++face)
      d[value + face] += count;
  return d;
}

std::vector<GraphCase> graphCases() {
  // Four equal results have exactly 25 percent apiece, a multiple of 5 already; rounding the scale
  // up must leave it at 25 and not go on to 30.
  Distribution twentyFive{{1, 1}, {2, 1}, {3, 1}, {4, 1}};
  Distribution nineToOne{{1, 9}, {2, 1}};  // 90 and 10 percent
  // Each row sits on or beside a limit of the layout. 22 labels fit the axis, so 22 results have
  // step 1 and 23 have step 2; 199 / 22 rounds up to step 10. The scale goes up in fives and is at
  // least 5, so d20 with exactly 5 percent a face fills its axis, and d100 with 1 percent still
  // gets a scale of 5.
  return {
      {"plain number 7", {{7, 1}}, 100, 1, 776, {0}},
      {"d20", uniform(1, 20), 5, 20, 36.9f, every(1, 20, 19)},
      {"2d6", twoD6(), 20, 11, 756.0f / 11, every(1, 11, 10)},
      {"3d6 max 12.5 rounds up to 15", threeD6(), 15, 16, 746.0f / 16, every(1, 16, 15)},
      {"d100 step 5", uniform(1, 100), 5, 100, 5.78f, every(5, 95, 99)},
      {"23 outcomes step 2", uniform(1, 23), 5, 23, 732.0f / 23, every(2, 21, 22)},
      // At most 216 of 4320 cases, exactly 5 percent, tops the scale.
      {"3d6+d20", threeD6PlusD20(), 5, 35, 708.0f / 35, every(2, 33, 34)},
      {"22 outcomes all labelled", uniform(-11, 10), 5, 22, 734.0f / 22, every(1, 22, 21)},
      // Past 194 results the window opens fitted; F shows one bar per result.
      {"199 outcomes floor width 2", uniform(1, 199), 5, 199, 2, every(10, 189, 198)},
      {"exactly 25 stays", twentyFive, 25, 4, 770.0f / 4, every(1, 4, 3)},
      {"90 percent stays", nineToOne, 90, 2, 774.0f / 2, every(1, 2, 1)},
  };
}

// Works out every tick, bar and label from the layout formulas and compares exactly. The record's
// figures are copied before the canvas takes the record over.
TEST(BarGraphCanvas, DrawsEveryCaseInOrder) {
  for (const GraphCase& c : graphCases()) {
    SCOPED_TRACE(c.name);
    auto stats = statsFor(c.results);
    const std::vector<std::int64_t> values = stats->GetSortedOutcomes();
    const auto percentages = stats->Percentages;
    auto graph = newBarGraphCanvas(std::move(stats));
    // Keeps one bar per result. Without it the row with 199 results would be drawn in groups and
    // its bar count would not match.
    graph->SetFitAll(false);
    graph->Renderer().Refresh();
    const Drawing d = split(graph->Renderer().Objects());
    ASSERT_EQ(d.fixed.size(), 8u);

    const std::size_t numYTicks = static_cast<std::size_t>(c.scaleTop / 5) + 1;
    ASSERT_EQ(d.ticks.size(), numYTicks);
    for (std::size_t i = 0; i < numYTicks; ++i) {
      SCOPED_TRACE("tick " + std::to_string(i));
      const auto [tick, label] = d.ticks[i];
      // The cast to float stands where the drawing has it, before the multiplication by 395; the
      // comparison is exact, so rounding at another step could miss by the last bit. On a scale of
      // 20 the tick for 5 percent lies at 470 - 0.25 * 395 = 371.25.
      const float y = 470 - static_cast<float>(5.0 * static_cast<double>(i) / c.scaleTop) * 395;
      EXPECT_EQ(tick->position1, (toolkit::Position{95, y}));
      EXPECT_EQ(tick->position2, (toolkit::Position{100, y}));
      EXPECT_EQ(tick->strokeWidth, 1);
      EXPECT_EQ(tick->strokeColor, toolkit::White);
      EXPECT_EQ(label->text, std::to_string(5 * i) + "%");
      EXPECT_EQ(label->textSize, 10);
      EXPECT_EQ(label->alignment, toolkit::TextAlign::leading);
      EXPECT_EQ(label->position, (toolkit::Position{50, y - 7}));
    }
    // Whatever the scale, the first tick is on the baseline and the last at the very top of the
    // axis, because the scale ends on a multiple of the tick step.
    EXPECT_EQ(d.ticks.front().first->position1.Y, 470);
    EXPECT_EQ(d.ticks.back().first->position1.Y, 75);

    ASSERT_EQ(d.bars.size(), c.bars);
    std::vector<std::size_t> labelled;
    for (std::size_t i = 0; i < c.bars; ++i) {
      SCOPED_TRACE("bar " + std::to_string(i));
      const auto [bar, label] = d.bars[i];
      // The first bar starts one gap of 2 right of the axis at 100, and a slot is a bar and a gap
      // wide.
      const float x = 100 + 2 + static_cast<float>(i) * (c.barWidth + 2);
      const float height =
          static_cast<float>(percentages.at(values[i])) / static_cast<float>(c.scaleTop) * 395;
      EXPECT_EQ(bar->fillColor, barColor);
      EXPECT_EQ(bar->position, (toolkit::Position{x, 470 - height}));
      EXPECT_EQ(bar->size, (toolkit::Size{c.barWidth, height}));
      if (label == nullptr) continue;
      labelled.push_back(i);
      const std::string text = std::to_string(values[i]);
      EXPECT_EQ(label->text, text);
      EXPECT_EQ(label->textSize, 10);
      EXPECT_EQ(label->alignment, toolkit::TextAlign::center);
      EXPECT_EQ(label->size, toolkit::Size{});
      const float w = measuredWidth(text, 10);
      // With a width of 0, as a font that measures nothing would give, the centring check below
      // would prove nothing.
      EXPECT_GT(w, 0);
      // Centred under its bar, and kept inside the drawing: the last label
      // of 199 results would pass its right edge.
      EXPECT_EQ(label->position,
                (toolkit::Position{std::min(x + c.barWidth / 2 - w / 2, 900 - w), 480}));
    }
    EXPECT_EQ(labelled, c.labelled);
  }
}

// Spells out the whole fixed part of one drawing as text, so a change of wording, colour, order or
// position shows as a readable difference.
TEST(BarGraphCanvas, FixedObjectsAndScaleOf2d6) {
  const std::vector<DrawnObject> objects = drawingOf(twoD6());
  // Background, axes, title, statistics lines, captions; ticks upwards; bars
  // from the smallest value, each followed by its label.
  EXPECT_EQ(kinds(objects),
            "RLLTTTTT"
            "LTLTLTLTLT"
            "RTRTRTRTRTRTRTRTRTRTRT");
  std::vector<std::string> described = describeAll(objects);
  // Keeps the eight fixed objects and five ticks with their labels, 8 + 5 * 2 = 18. The bars after
  // them are checked by their numbers instead, and their centred labels depend on the font.
  described.resize(18);
  const std::string white = " rgba(255,255,255,255)";
  EXPECT_EQ(described,
            (std::vector<std::string>{
                "rect rgba(20,20,20,255) at (0, 0) size 900x550",
                "line" + white + " (100, 75)-(100, 470) width 2",
                "line" + white + " (100, 470)-(880, 470) width 2",
                "text 'Probability Distribution'" + white + " size 16 align 0 at (100, 5) box 0x0",
                "text 'Range: 2 to 12  |  Total Outcomes: 36'" + white +
                    " size 11 align 0 at (100, 22) box 0x0",
                "text 'Average: 7.00  |  Most Common: 7'" + white +
                    " size 11 align 0 at (100, 36) box 0x0",
                "text 'Probability (%)'" + white + " size 12 align 0 at (15, 232.5) box 0x0",
                "text 'Result Value'" + white + " size 12 align 0 at (460, 520) box 0x0",
                "line" + white + " (95, 470)-(100, 470) width 1",
                "text '0%'" + white + " size 10 align 0 at (50, 463) box 0x0",
                "line" + white + " (95, 371.25)-(100, 371.25) width 1",
                "text '5%'" + white + " size 10 align 0 at (50, 364.25) box 0x0",
                "line" + white + " (95, 272.5)-(100, 272.5) width 1",
                "text '10%'" + white + " size 10 align 0 at (50, 265.5) box 0x0",
                "line" + white + " (95, 173.75)-(100, 173.75) width 1",
                "text '15%'" + white + " size 10 align 0 at (50, 166.75) box 0x0",
                "line" + white + " (95, 75)-(100, 75) width 1",
                "text '20%'" + white + " size 10 align 0 at (50, 68) box 0x0",
            }));

  // The tallest bar, 7 with 16.666666666666664 percent, reaches 16.67/20 of the axis.
  const auto* seven = as<toolkit::Rectangle>(objects[18 + 2 * 5]);
  // 7 is the sixth result from 2, so index 5, and every bar of 2d6 has a label, so a bar takes two
  // places in the list.
  ASSERT_NE(seven, nullptr);
  const float height = static_cast<float>(16.666666666666664) / 20.0f * 395;
  EXPECT_EQ(seven->size.Height, height);
  EXPECT_EQ(seven->position.Y, 470 - height);
  EXPECT_EQ(seven->position.X, 102 + 5 * (756.0f / 11 + 2));
  EXPECT_EQ(as<toolkit::Text>(objects[18 + 2 * 5 + 1])->text, "7");
}

// One certain result has 100 percent: the bar takes the whole axis less the two gaps, 780 - 4 =
// 776, and the scale has 21 ticks from 0 to 100.
TEST(BarGraphCanvas, SingleOutcomeFillsTheAxis) {
  const Drawing d = split(drawingOf(Distribution{{7, 1}}));
  ASSERT_EQ(d.bars.size(), 1u);
  // The description wants an owning pointer, but the split drawing holds a plain one, so a copy of
  // the rectangle is wrapped for it.
  EXPECT_EQ(describe(std::shared_ptr<toolkit::CanvasObject>(
                std::make_shared<toolkit::Rectangle>(*d.bars[0].first))),
            "rect rgba(100,180,255,255) at (102, 75) size 776x395");
  ASSERT_NE(d.bars[0].second, nullptr);
  EXPECT_EQ(d.bars[0].second->text, "7");
  EXPECT_EQ(d.ticks.size(), 21u);
  EXPECT_EQ(d.ticks.back().second->text, "100%");
}

// The figures are set by hand after the record is made, so the two text lines are shown to print
// the record's own fields and not something recomputed from the results.
TEST(BarGraphCanvas, StatisticsLinesFormatLikePrintf) {
  struct Case {
    const char* name;
    std::int64_t min, max, total, mostCommon;
    double average;
    const char* line1;
    const char* line2;
  };
  // The averages test rounding to two digits. 0.125 is exact in binary, a true tie, and goes to
  // the even digit: 0.12. 13.825 and 2.675 are stored slightly below the decimal written, so they
  // go down to 13.82 and 2.67. The large row has the 64-bit extremes as its range and an average
  // too long for a small text buffer to be taken for granted.
  const Case cases[] = {
      {"2d20H", 1, 20, 400, 20, 13.825, "Range: 1 to 20  |  Total Outcomes: 400",
       "Average: 13.82  |  Most Common: 20"},
      {"half rounds to even binary", 0, 1, 8, 0, 0.125, "Range: 0 to 1  |  Total Outcomes: 8",
       "Average: 0.12  |  Most Common: 0"},
      {"2.675 is below the half", 2, 3, 4, 3, 2.675, "Range: 2 to 3  |  Total Outcomes: 4",
       "Average: 2.67  |  Most Common: 3"},
      {"negative values", -12, -2, 36, -7, -7, "Range: -12 to -2  |  Total Outcomes: 36",
       "Average: -7.00  |  Most Common: -7"},
      {"rounds up", 0, 1, 3, 1, 0.6666666666666666, "Range: 0 to 1  |  Total Outcomes: 3",
       "Average: 0.67  |  Most Common: 1"},
      {"large", -9223372036854775807 - 1, 9223372036854775807, 2, 0, 1e18,
       "Range: -9223372036854775808 to 9223372036854775807  |  Total Outcomes: 2",
       "Average: 1000000000000000000.00  |  Most Common: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two results are enough to make the graph draw; with empty results there would be no text
    // lines to read.
    auto stats = statsFor(Distribution{{c.min, 1}, {c.max, 1}});
    stats->MinValue = c.min;
    stats->MaxValue = c.max;
    stats->Total = c.total;
    stats->MostCommon = c.mostCommon;
    stats->Average = c.average;
    const std::vector<DrawnObject> objects = drawingOf(std::move(stats));
    ASSERT_GE(objects.size(), 8u);
    EXPECT_EQ(as<toolkit::Text>(objects[4])->text, c.line1);
    EXPECT_EQ(as<toolkit::Text>(objects[5])->text, c.line2);
  }
}

TEST(BarGraphCanvas, DrawsNothingWithoutStatistics) {
  auto empty = std::make_unique<DiceStatistics>();
  empty->Percentages[3] = 100;  // only Results decide
  empty->Total = 1;
  // The first of the two stays null, which is the graph without statistics; the second has a
  // record with empty results.
  std::unique_ptr<DiceStatistics> cases[2];
  cases[1] = std::move(empty);
  for (auto& stats : cases) {
    // The text is chosen before the record is moved away in the next statement; after that the
    // pointer would be null in both cases.
    SCOPED_TRACE(stats == nullptr ? "no statistics" : "empty results");
    auto graph = newBarGraphCanvas(std::move(stats));
    EXPECT_TRUE(graph->Renderer().Objects().empty());
    graph->Renderer().Refresh();
    EXPECT_TRUE(graph->Renderer().Objects().empty());
    graph->Renderer().Layout({900, 550});
    EXPECT_TRUE(graph->Renderer().Objects().empty());
  }
}

// Percentages above 100 only come from counts that wrapped; the scale still
// ends and its ticks stop at 100 percent.
TEST(BarGraphCanvas, PercentagesBeyondAHundredStopTheTicksThere) {
  for (double percentage : {100.0, 1e20, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(percentage);
    auto stats = statsFor(Distribution{{1, 1}, {2, 1}});
    // Set after the percentages were computed, to stand in for a wrapped count. The scale then
    // rounds to 100, to 10^20 or to infinity, while the tick count is worked out from at most 100:
    // 100 / 5 + 1 = 21. Just the counts and the last tick's text are checked, because on an
    // infinite scale the ticks all fall on the baseline.
    stats->Percentages[1] = percentage;
    const Drawing d = split(drawingOf(std::move(stats)));
    EXPECT_EQ(d.ticks.size(), 21u);
    EXPECT_EQ(d.ticks.back().second->text, "100%");
    EXPECT_EQ(d.bars.size(), 2u);
  }
}

TEST(BarGraphCanvas, EveryRebuildMakesNewObjects) {
  auto graph = newBarGraphCanvas(statsFor(twoD6()));
  EXPECT_TRUE(graph->Renderer().Objects().empty());
  graph->Renderer().Refresh();
  // A copy, not a reference: it keeps the first objects alive through the next rebuild. If they
  // were freed, a new object could get an old address and the comparison of pointers at the end
  // would fail by chance.
  const std::vector<DrawnObject> first = graph->Renderer().Objects();
  graph->Renderer().Layout({900, 550});
  const std::vector<DrawnObject> second = graph->Renderer().Objects();
  EXPECT_EQ(describeAll(first), describeAll(second));
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i)
    EXPECT_NE(first[i], second[i]);
}

// The least size is that of the fixed drawing, 900 by 550, so a smaller widget does not shrink the
// drawing and a larger one does not stretch it. A graph without statistics reports the same size
// although it draws nothing.
TEST(BarGraphCanvas, MinSizeIsTheDrawingWhateverTheSize) {
  auto graph = newBarGraphCanvas(statsFor(twoD6()));
  for (toolkit::Size size : {toolkit::Size{0, 0}, toolkit::Size{100, 100}, toolkit::Size{900, 550},
                             toolkit::Size{1200, 800}}) {
    SCOPED_TRACE(number(size.Width) + "x" + number(size.Height));
    graph->Resize(size);
    EXPECT_EQ(graph->Renderer().MinSize(), (toolkit::Size{900, 550}));
    EXPECT_EQ(graph->MinSize(), (toolkit::Size{900, 550}));
  }
  auto none = newBarGraphCanvas(nullptr);
  EXPECT_EQ(none->Renderer().MinSize(), (toolkit::Size{900, 550}));
}

// The axis is 780 wide and a label is reckoned at 35, so 780 / 35 = 22.3 leaves whole room for 22.
int calculateLabelStepOf(int numBars) {
  return calculateLabelStep(780, numBars);
}

TEST(CalculateLabelStep, TwentyTwoLabelsFitTheAxis) {
  for (int n = 1; n <= 22; ++n)
    EXPECT_EQ(calculateLabelStepOf(n), 1) << n;
  // The step is the bar count divided by 22 and rounded up: 44 gives 2, 45 gives 3, a million
  // gives 45455. No bars at all still gives 1, since the drawing divides by the step.
  const std::pair<int, int> cases[] = {{0, 1},  {23, 2},  {44, 2},   {45, 3},         {66, 3},
                                       {67, 4}, {100, 5}, {199, 10}, {1000000, 45455}};
  for (auto [n, step] : cases)
    EXPECT_EQ(calculateLabelStepOf(n), step) << n;
  EXPECT_EQ(calculateLabelStep(10, 5), 5);  // an axis too short for one label
}

// Windows opened during a test, closed again at its end.
class StatisticsWindowTest : public testing::Test {
 protected:
  // Remembers the windows already visible, so that a window which other tests left or which the
  // program keeps is neither counted nor closed.
  void SetUp() override { before_ = windows(); }
  void TearDown() override {
    // opened() returns a list of its own, so closing windows while walking it does not disturb the
    // loop.
    for (toolkit::Window* w : opened())
      w->close();
    // Two steps, because processing events does not by itself carry out deletions put off with
    // deleteLater; sending those events explicitly lets closed windows go before the next test
    // takes its list.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Counts visible toplevel windows of the toolkit's own kind; menus and tips fail the cast, and a
  // closed window drops out even while its object still exists. The order is Qt's, not the order
  // of opening, so callers must not read a sequence into it.
  static std::vector<toolkit::Window*> windows() {
    std::vector<toolkit::Window*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* window = dynamic_cast<toolkit::Window*>(w); window && window->isVisible())
        out.push_back(window);
    return out;
  }

  std::vector<toolkit::Window*> opened() const {
    std::vector<toolkit::Window*> out;
    for (toolkit::Window* w : windows())
      if (std::find(before_.begin(), before_.end(), w) == before_.end()) out.push_back(w);
    return out;
  }

 private:
  // Used for comparing addresses only, never followed, so it does no harm if one of these windows
  // is gone by the end.
  std::vector<toolkit::Window*> before_;
};

TEST_F(StatisticsWindowTest, OpensTheGraphOfTheExpression) {
  ShowStatisticsWindow("3d6");
  const std::vector<toolkit::Window*> now = opened();
  ASSERT_EQ(now.size(), 1u);
  toolkit::Window* window = now[0];
  EXPECT_EQ(window->Title(), "Statistics: 3d6");
  EXPECT_EQ(window->size(), QSize(900, 550));
  auto* graph = dynamic_cast<barGraphCanvas*>(window->Content());
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(graph->stats, nullptr);
  EXPECT_EQ(graph->stats->MinValue, 3);
  EXPECT_EQ(graph->stats->MaxValue, 18);
  EXPECT_EQ(graph->stats->Total, 216);

  // Lets the pending show and resize events arrive first, since these lay the graph out and build
  // its objects.
  QCoreApplication::processEvents();
  const Drawing d = split(graph->Renderer().Objects());
  EXPECT_EQ(d.bars.size(), 16u);
  EXPECT_EQ(d.ticks.size(), 4u);
}

TEST_F(StatisticsWindowTest, AssistiveTechnologyReadsTheGraphsFigures) {
  ShowStatisticsWindow("2d6");
  const std::vector<toolkit::Window*> now = opened();
  ASSERT_EQ(now.size(), 1u);
  // Asks the graph as a screen reader would, through Qt's accessibility interface of the window's
  // content, so the name and description checked are those that are read out.
  QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(now[0]->Content());
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->role(), QAccessible::Graphic);
  EXPECT_EQ(graph->text(QAccessible::Name), QStringLiteral("Probability Distribution"));
  // Read when the window opens: the figures a player asks first, and where
  // the rest is.
  EXPECT_EQ(
      graph->text(QAccessible::Description),
      QStringLiteral("Range 2 to 12, average 7.00, most common 7. S for more, F1 for the keys"));
}

TEST_F(StatisticsWindowTest, EveryCallOpensItsOwnWindow) {
  ShowStatisticsWindow("2d6");
  ShowStatisticsWindow("2d6");
  const std::vector<toolkit::Window*> now = opened();
  ASSERT_EQ(now.size(), 2u);
  // Says that the two differ, not which was opened first, because the list has no promised order.
  EXPECT_NE(now[0], now[1]);
  auto* first = dynamic_cast<barGraphCanvas*>(now[0]->Content());
  auto* second = dynamic_cast<barGraphCanvas*>(now[1]->Content());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_NE(first->stats.get(), second->stats.get());

  // Closing one window must leave the other with its graph and title; two graphs sharing a record
  // or a window would show it here.
  now[0]->close();
  QCoreApplication::processEvents();
  ASSERT_EQ(opened().size(), 1u);
  EXPECT_EQ(opened()[0], now[1]);
  EXPECT_EQ(now[1]->Title(), "Statistics: 2d6");
}

TEST_F(StatisticsWindowTest, RejectedExpressionPrintsOneLineAndOpensNothing) {
  // One fault of grammar, one empty text, and one expression that reads well but has no results.
  // Positions count from 0: in "2)" the bracket is at 1.
  const std::pair<const char*, const char*> cases[] = {
      {"2)", "Error calculating statistics: unexpected character at position 1: ')'\n"},
      {"", "Error calculating statistics: empty expression\n"},
      {"d0", "Error calculating statistics: no valid outcomes for expression\n"},
  };
  for (auto [expression, line] : cases) {
    SCOPED_TRACE(expression);
    // Captured before the call and compared whole, so a second line or a missing line end fails
    // too.
    testing::internal::CaptureStdout();
    ShowStatisticsWindow(expression);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    EXPECT_TRUE(opened().empty());
  }
}

// A distribution may have more results than a copied table holds rows; the
// window says why it copies nothing.
TEST_F(StatisticsWindowTest, CopyTableHoldsAMillionRowsAtMost) {
  toolkit::Window* window = toolkit::App::Current()->NewWindow("two million");
  auto graph = newBarGraphCanvas(statsFor(uniform(1, 2000000)));
  // The window takes the graph over through release() below, so a plain pointer is kept to go on
  // using it while the window lives.
  barGraphCanvas* g = graph.get();
  window->SetContent(graph.release());
  window->Resize({900, 550});
  window->Show();
  QCoreApplication::processEvents();
  // A known text goes in first: finding it afterwards shows that the refused copy left the
  // clipboard alone, rather than emptying it or copying a part.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  g->CopyTable();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  EXPECT_EQ(g->ToolTipText(),
            "Copy table: 2000000 results are more rows than a copied table holds (at most "
            "1000000)");
}

// Bars that start right of the widget's edge are not built until the widget
// grows; everything that can be seen, every value label included, is.
TEST_F(StatisticsWindowTest, ManyOutcomesBuildWhatTheWindowCanShow) {
  // 100000 results of 0.001 percent each, far more than fit at 2 units a bar. The list cannot go
  // through split, because the labels of bars that are not built follow one another, so the
  // objects are sorted by type here.
  const Distribution results = uniform(1, 100000);
  toolkit::Window* window = toolkit::App::Current()->NewWindow("many");
  auto graph = newBarGraphCanvas(statsFor(results));
  barGraphCanvas* g = graph.get();
  g->SetFitAll(false);  // one bar per result, as F shows them
  window->SetContent(graph.release());
  window->Resize({900, 550});
  window->Show();
  QCoreApplication::processEvents();

  // 2 wide and 4 apart from x = 102: bars 0 to 199 start left of 900, 0 to 274 left of 1200.
  const std::vector<std::size_t> expectedLabels = every(4546, 100000 - 4546, 99999);
  // Grows and then shrinks again: the last step shows that the extra bars are dropped, not merely
  // added when there is room.
  const std::pair<float, std::size_t> sizes[] = {{900, 200}, {1200, 275}, {900, 200}};
  for (auto [width, bars] : sizes) {
    SCOPED_TRACE(number(width));
    window->Resize({width, 800});
    QCoreApplication::processEvents();
    const std::vector<DrawnObject> objects = g->Renderer().Objects();
    std::size_t rectangles = 0;
    std::vector<std::string> labels;
    // Skips the eight fixed objects and two ticks with their labels; the scale of 5 has ticks at 0
    // and 5 alone. Starting earlier would count the background as a bar and tick texts as value
    // labels.
    for (std::size_t i = 8 + 2 * 2; i < objects.size(); ++i) {
      if (const auto* r = as<toolkit::Rectangle>(objects[i])) {
        // The running count is also the bar's index, so a bar left out or drawn twice shifts the
        // positions that follow.
        EXPECT_EQ(r->position.X, 102 + 4 * static_cast<float>(rectangles));
        EXPECT_EQ(r->size.Width, 2);
        ++rectangles;
      } else if (const auto* t = as<toolkit::Text>(objects[i])) {
        labels.push_back(t->text);
      }
    }
    EXPECT_EQ(rectangles, bars);
    // The labels expected are the same at each width, whether or not their bars are built: step
    // 4546, which is 100000 / 22 rounded up, then the last result. The result at index i is i + 1.
    std::vector<std::string> expected;
    for (std::size_t i : expectedLabels)
      expected.push_back(std::to_string(i + 1));
    EXPECT_EQ(labels, expected);
  }
}

TEST_F(StatisticsWindowTest, LargerWindowLeavesTheDrawingUnchanged) {
  toolkit::Window* window = toolkit::App::Current()->NewWindow("resize");
  // Even at one bar per result the last of 199 bars starts at 102 + 198 * 4 = 894, left of the
  // edge at 900, so a wider window has no further bar to add and the drawing can be compared
  // whole.
  auto graph = newBarGraphCanvas(statsFor(uniform(1, 199)));
  barGraphCanvas* g = graph.get();
  window->SetContent(graph.release());
  window->Resize({900, 550});
  window->Show();
  QCoreApplication::processEvents();
  const std::vector<std::string> small = describeAll(g->Renderer().Objects());
  ASSERT_FALSE(small.empty());

  window->Resize({1200, 800});
  QCoreApplication::processEvents();
  EXPECT_EQ(g->GetSize(), (toolkit::Size{1200, 800}));
  EXPECT_EQ(g->MinSize(), (toolkit::Size{900, 550}));
  EXPECT_EQ(describeAll(g->Renderer().Objects()), small);
}

// The statistics window of an expression as the keypad opens it, with the
// graph that it shows.
class OddsWindowTest : public StatisticsWindowTest {
 protected:
  barGraphCanvas* open(const char* expression) {
    // Notes what is already open, because several tests open more than one window and need the
    // graph of the newest. What remains after the subtraction must be exactly one window.
    const std::vector<toolkit::Window*> before = opened();
    ShowStatisticsWindow(expression);
    std::vector<toolkit::Window*> now = opened();
    std::erase_if(now, [&](toolkit::Window* w) {
      return std::find(before.begin(), before.end(), w) != before.end();
    });
    EXPECT_EQ(now.size(), 1u);
    // Returns null where a void function could use a fatal check; callers test for it before they
    // touch the graph.
    if (now.size() != 1) return nullptr;
    window = now[0];
    // The content is looked up after the wait and after the pending events, so that the graph
    // returned is the one the window shows with its figures and layout in place.
    waitUntilCounted(window);
    QCoreApplication::processEvents();
    return dynamic_cast<barGraphCanvas*>(window->Content());
  }

  // The window opened last: another call of open() replaces it, so a test with two windows reaches
  // the earlier one only through its graph.
  toolkit::Window* window = nullptr;
};

// x in the middle of bar i of n, and y inside the plot.
QPoint overBar(std::size_t i, std::size_t n) {
  // The layout's own formula without the least width of 2, so it places a bar's middle for up to
  // 194 bars. For bar 5 of 11 the width is 756 / 11 = 68.7 and x is 102 + 5 * 70.7 + 34.4, about
  // 490. The height 400 lies between the axis's top at 75 and its baseline at 470.
  const float barWidth = (780 - 2 * static_cast<float>(n + 1)) / static_cast<float>(n);
  const float x = 102 + static_cast<float>(i) * (barWidth + 2) + barWidth / 2;
  return QPoint(static_cast<int>(x), 400);
}

// The last two columns both include the row's own value, so together they pass 100 percent by the
// row's own percentage: for 7, 21 of 36 cases either way, 58.33 each, with 16.67 counted twice.
// Both ways of copying are compared with this one table.
const std::vector<std::string> table2d6 = {
    "value\tcases\tpercent\tat least\tat most",
    "2\t1\t2.78%\t100%\t2.78%",
    "3\t2\t5.56%\t97.22%\t8.33%",
    "4\t3\t8.33%\t91.67%\t16.67%",
    "5\t4\t11.11%\t83.33%\t27.78%",
    "6\t5\t13.89%\t72.22%\t41.67%",
    "7\t6\t16.67%\t58.33%\t58.33%",
    "8\t5\t13.89%\t41.67%\t72.22%",
    "9\t4\t11.11%\t27.78%\t83.33%",
    "10\t3\t8.33%\t16.67%\t91.67%",
    "11\t2\t5.56%\t8.33%\t97.22%",
    "12\t1\t2.78%\t2.78%\t100%",
};

const char* const readout7 =
    "Result 7\n6 of 36 cases: 16.67%\nAt least 7: 58.33%\nAt most 7: 58.33%";

// The highlight lies over the graph: a faint column over the bar's slot and
// the bar again in a lighter blue, none of it among the renderer's objects.
void expectHighlightOn(barGraphCanvas* graph, std::size_t bar) {
  // The fatal checks leave this helper only; the calling test goes on and reports the failure
  // under its own trace.
  ASSERT_EQ(graph->Highlighted(), std::optional<std::size_t>(bar));
  const auto& overlay = graph->Overlay();
  ASSERT_EQ(overlay.size(), 2u);
  auto& renderer = static_cast<barGraphCanvasRenderer&>(graph->Renderer());
  // Bars are looked up in the renderer rather than computed, so the helper works for single and
  // grouped bars alike. at() throws for a bar that is not built, so the highlighted bar has to be
  // one within the widget.
  const toolkit::Rectangle& drawn = *renderer.bars.at(bar);
  const auto* column = dynamic_cast<const toolkit::Rectangle*>(overlay[0].get());
  const auto* lighter = dynamic_cast<const toolkit::Rectangle*>(overlay[1].get());
  ASSERT_TRUE(column && lighter);
  // Half of the 2-unit gap on either side of the bar and the full height of the axis, so even a
  // very low bar is easy to find.
  EXPECT_EQ(column->position, (toolkit::Position{drawn.position.X - 1, 75}));
  EXPECT_EQ(column->size, (toolkit::Size{drawn.size.Width + 2, 395}));
  EXPECT_EQ(column->fillColor, (toolkit::Color{255, 255, 255, 48}));
  EXPECT_EQ(lighter->position, drawn.position);
  EXPECT_EQ(lighter->size, drawn.size);
  EXPECT_EQ(lighter->fillColor, (toolkit::Color{200, 230, 255, 255}));
  // The highlight has to stay out of the renderer's list: the drawing is compared unchanged after
  // each hover, and the copied picture has to show no highlight.
  for (const DrawnObject& object : renderer.Objects()) {
    const auto* shared = std::get_if<std::shared_ptr<toolkit::CanvasObject>>(&object);
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared->get(), overlay[0].get());
    EXPECT_NE(shared->get(), overlay[1].get());
  }
}

TEST_F(OddsWindowTest, HoverNamesTheBarAndTheSummary) {
  barGraphCanvas* graph = open("2d6");
  ASSERT_NE(graph, nullptr);
  // Taken before the pointer moves and compared after every case, so a highlight that altered the
  // drawing itself would be noticed.
  const std::vector<std::string> drawing = describeAll(graph->Renderer().Objects());

  struct Case {
    const char* name;
    QPoint at;
    std::optional<std::size_t> bar;
    std::string tip;
  };
  // A percentile is the smallest result whose at-most chance reaches it: 2 has 2.78 percent and 3
  // has 8.33, so the 5th is 3; 10 has 91.67 and 11 has 97.22, so the 95th is 11. The deviation is
  // the root of 35 / 6, 2.415 before rounding.
  const std::string summary =
      "Standard deviation: 2.42\nMedian: 7\n5th percentile: 3\n25th percentile: 5\n"
      "75th percentile: 9\n95th percentile: 11";
  // The points probe the edges of what counts as over a bar. The bar of 6 ends at 453.6 and that
  // of 7 starts at 455.6, so x = 454 is in the gap and names the bar on its right. The value
  // labels below the axis belong to their bars too; the two statistics lines give the summary, and
  // the other places nothing.
  const Case cases[] = {
      {"bar of 7", overBar(5, 11), 5, readout7},
      {"gap left of 7", QPoint(454, 300), 5, readout7},
      {"top of the axis over 7", QPoint(490, 75), 5, readout7},
      {"value label of 7", QPoint(490, 485), 5, readout7},
      {"rare 2", overBar(0, 11), 0,
       "Result 2\n1 of 36 cases: 2.78% (1 in 36)\nAt least 2: 100%\nAt most 2: 2.78% (1 in 36)"},
      {"12", overBar(10, 11), 10,
       "Result 12\n1 of 36 cases: 2.78% (1 in 36)\nAt least 12: 2.78% (1 in 36)\nAt most 12: "
       "100%"},
      {"first statistics line", QPoint(150, 28), std::nullopt, summary},
      {"second statistics line", QPoint(200, 42), std::nullopt, summary},
      {"above the axis", QPoint(490, 60), std::nullopt, ""},
      {"left of the axis", QPoint(60, 300), std::nullopt, ""},
      {"right of the axis", QPoint(885, 300), std::nullopt, ""},
      {"below the labels", QPoint(490, 530), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTest::mouseMove(graph, c.at);
    EXPECT_EQ(graph->ToolTipText(), c.tip);
    if (c.bar) {
      expectHighlightOn(graph, *c.bar);
    } else {
      EXPECT_EQ(graph->Highlighted(), std::nullopt);
      EXPECT_TRUE(graph->Overlay().empty());
    }
    EXPECT_EQ(describeAll(graph->Renderer().Objects()), drawing);
  }

  // The last case above left no tip, so the pointer goes back over a bar first; otherwise the
  // empty tip after the leave event would prove nothing.
  QTest::mouseMove(graph, overBar(5, 11));
  ASSERT_EQ(graph->ToolTipText(), readout7);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(graph, &leave);
  EXPECT_EQ(graph->ToolTipText(), "");
  EXPECT_TRUE(graph->Overlay().empty());
}

// The exact summary of 2d6 above has no such line.
TEST_F(OddsWindowTest, TheSummaryStatesHowDeepExplosionsAreFollowed) {
  barGraphCanvas* graph = open("d6!-d4!");
  ASSERT_NE(graph, nullptr);
  QTest::mouseMove(graph, QPoint(150, 28));
  const std::string tip = graph->ToolTipText();
  EXPECT_TRUE(tip.starts_with("Standard deviation: ")) << tip;
  const std::string last = "\n95th percentile: ";
  ASSERT_NE(tip.find(last), std::string::npos) << tip;
  // Starts right behind the last percentile's caption; the comparison then begins at the next line
  // break, past the number, and runs to the end of the tip. So the line on explosions must be
  // there and must be the last.
  const std::string after = tip.substr(tip.find(last) + last.size());
  EXPECT_EQ(after.substr(after.find('\n')),
            "\nExplosions followed to depth 11: d6!; depth 14: d4!");
}

TEST_F(OddsWindowTest, TheSummaryGivesTheChancesOfABotchAndOfANetBelowZero) {
  // The figures can be counted by hand. A botch has no die of 6 or more and at least one 1: 5^5 -
  // 4^5 = 2101. Below zero means more ones than successes: those 2101, then 2825 with one success
  // and two or more ones, then 250 with two successes and three ones, 5176 in all. The + 2 after
  // the pool does not enter either figure.
  barGraphCanvas* graph = open("5d10>=6f1+2");
  ASSERT_NE(graph, nullptr);
  QTest::mouseMove(graph, QPoint(150, 28));
  const std::string tip = graph->ToolTipText();
  EXPECT_TRUE(tip.starts_with("Standard deviation: ")) << tip;
  EXPECT_TRUE(
      tip.ends_with("\nBotch in 5d10>=6f1: 2.10% (2101 of 100000 cases)\n"
                    "Net below zero in 5d10>=6f1: 5.18% (5176 of 100000 cases)"))
      << tip;
}

TEST_F(OddsWindowTest, LeftAndRightWalkTheBars) {
  barGraphCanvas* graph = open("2d6");
  ASSERT_NE(graph, nullptr);
  // Puts the pointer in a corner outside the plot, because a bar under it would be highlighted
  // already and the walk would not start from nothing.
  QTest::mouseMove(graph, QPoint(5, 540));  // the pointer is over no bar
  ASSERT_EQ(graph->Highlighted(), std::nullopt);
  const std::vector<std::string> drawing = describeAll(graph->Renderer().Objects());

  struct Step {
    Qt::Key key;
    std::size_t bar;
  };
  // From no highlight Right starts at the first bar and Left at the last;
  // the walk stops at either end.
  const Step steps[] = {{Qt::Key_Right, 0}, {Qt::Key_Left, 0},  {Qt::Key_Right, 1},
                        {Qt::Key_Right, 2}, {Qt::Key_Right, 3}, {Qt::Key_Right, 4},
                        {Qt::Key_Right, 5}, {Qt::Key_End, 10},  {Qt::Key_Right, 10},
                        {Qt::Key_Left, 9},  {Qt::Key_Home, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.key) + " to " + std::to_string(s.bar));
    QTest::keyClick(graph, s.key);
    expectHighlightOn(graph, s.bar);
    EXPECT_EQ(graph->ToolTipText(), graph->Readout(s.bar));
    EXPECT_EQ(describeAll(graph->Renderer().Objects()), drawing);
  }
  // The steps ended on the first bar, so five more lead to index 5, the result 7.
  for (int i = 0; i < 5; ++i)
    QTest::keyClick(graph, Qt::Key_Right);
  EXPECT_EQ(graph->ToolTipText(), readout7);

  // With the highlight taken away the next Left has to start from the last bar again, not from
  // where the walk stood.
  graph->Highlight(std::nullopt);
  QTest::keyClick(graph, Qt::Key_Left);
  expectHighlightOn(graph, 10);

  // The readout of a key goes when the window is left for another.
  ASSERT_NE(graph->ToolTipText(), "");
  // Sent to the window, as Qt does when another window becomes active, and not to the graph
  // itself.
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(window, &deactivate);
  EXPECT_EQ(graph->ToolTipText(), "");
}

// The bars of 2d6 in a cumulative view: the same geometry, each bar as high
// as the chance of at least or at most its result on a scale of 0 to 100.
TEST_F(OddsWindowTest, CumulativeViewsOf2d6) {
  barGraphCanvas* graph = open("2d6");
  ASSERT_NE(graph, nullptr);
  const std::vector<std::string> exactly = describeAll(graph->Renderer().Objects());
  // Cases of the results 2 to 12, 36 in all; the heights expected in both views are summed up from
  // these rather than read from the record.
  const std::int64_t cases[] = {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1};

  struct View {
    Qt::Key key;
    OddsView view;
    const char* caption;
  };
  for (const View& v : {View{Qt::Key_A, OddsView::atLeast, "At least each result"},
                        View{Qt::Key_M, OddsView::atMost, "At most each result"}}) {
    SCOPED_TRACE(v.caption);
    QTest::keyClick(graph, v.key);
    EXPECT_EQ(graph->View(), v.view);
    EXPECT_EQ(window->Title(), "Statistics: 2d6");
    std::vector<DrawnObject> objects = graph->Renderer().Objects();
    ASSERT_FALSE(objects.empty());
    // A view other than the plain one adds its caption as the last object of the list.
    const auto* caption = as<toolkit::Text>(objects.back());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, v.caption);
    EXPECT_EQ(caption->textSize, 12);
    // Set flush right: the text ends at 880, where the x axis ends, whatever its width in the
    // font.
    EXPECT_EQ(caption->position, (toolkit::Position{880 - measuredWidth(v.caption, 12), 5}));
    // Taken off before the split, which would otherwise report it as an object out of order after
    // the last bar's label.
    objects.pop_back();
    const Drawing d = split(objects);
    // The same fixed objects, but the y caption, which would overprint the
    // 55% and 60% labels, stands above the axis.
    std::vector<std::string> fixed = describeAll(d.fixed);
    std::vector<std::string> expected(exactly.begin(), exactly.begin() + 8);
    ASSERT_EQ(fixed.size(), expected.size());
    const auto* yCaption = as<toolkit::Text>(d.fixed[6]);
    ASSERT_NE(yCaption, nullptr);
    EXPECT_EQ(yCaption->text, "Probability (%)");
    EXPECT_EQ(yCaption->position.X, 15);
    // The topmost tick label starts 7 above the axis's top, at 68; the caption has to end above
    // that to keep clear of it.
    EXPECT_LT(yCaption->position.Y + yCaption->MinSize().Height, 75 - 7);
    // Index 6 is the y caption. It is taken out of both lists, so that the other seven fixed
    // objects can be compared as they are.
    fixed.erase(fixed.begin() + 6);
    expected.erase(expected.begin() + 6);
    EXPECT_EQ(fixed, expected);
    ASSERT_EQ(d.ticks.size(), 21u);
    EXPECT_EQ(d.ticks.back().second->text, "100%");
    EXPECT_EQ(d.ticks[1].first->position1.Y, 470 - static_cast<float>(5.0 / 100) * 395);
    ASSERT_EQ(d.bars.size(), 11u);
    std::int64_t before = 0;
    for (std::size_t i = 0; i < 11; ++i) {
      SCOPED_TRACE("bar " + std::to_string(i));
      // `before` holds the cases below the bar's result. At 7 it is 15, so at most 7 has 15 + 6 =
      // 21 cases and at least 7 has 36 - 15 = 21.
      const std::int64_t atMost = before + cases[i];
      const std::int64_t figure = v.view == OddsView::atLeast ? 36 - before : atMost;
      before = atMost;
      const float height =
          static_cast<float>(static_cast<double>(figure) / 36.0 * 100) / 100.0f * 395;
      const float x = 102 + static_cast<float>(i) * (756.0f / 11 + 2);
      EXPECT_EQ(d.bars[i].first->fillColor, barColor);
      EXPECT_EQ(d.bars[i].first->position, (toolkit::Position{x, 470 - height}));
      EXPECT_EQ(d.bars[i].first->size, (toolkit::Size{756.0f / 11, height}));
      ASSERT_NE(d.bars[i].second, nullptr);
      EXPECT_EQ(d.bars[i].second->text, std::to_string(i + 2));
    }
    // The readout is the same in every view.
    QTest::mouseMove(graph, overBar(5, 11));
    EXPECT_EQ(graph->ToolTipText(), readout7);
  }
  QTest::keyClick(graph, Qt::Key_E);
  EXPECT_EQ(graph->View(), OddsView::exactly);
  EXPECT_EQ(describeAll(graph->Renderer().Objects()), exactly);
}

// One bar per result, d1000 shows only its first 200 results or so; so it
// opens with all results fitted, grouped six by six into 167 bars that fit
// the axis, and F shows one bar per result and then fits them again.
TEST_F(OddsWindowTest, FitAllResultsGroupsD1000) {
  // At most 194 bars of the least width fit the axis, so 1000 / 194 rounds up to 6 results a bar:
  // 166 full groups and a last one with the 4 that are left.
  barGraphCanvas* graph = open("d1000");
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->FitAll());
  EXPECT_TRUE(graph->Grouped());
  const std::vector<std::string> opened = describeAll(graph->Renderer().Objects());
  QTest::keyClick(graph, Qt::Key_F);
  EXPECT_FALSE(graph->FitAll());
  EXPECT_FALSE(graph->Grouped());
  const std::vector<std::string> partly = describeAll(graph->Renderer().Objects());

  QTest::keyClick(graph, Qt::Key_F);
  EXPECT_TRUE(graph->FitAll());
  EXPECT_TRUE(graph->Grouped());
  EXPECT_EQ(describeAll(graph->Renderer().Objects()), opened);
  std::vector<DrawnObject> objects = graph->Renderer().Objects();
  const auto* caption = as<toolkit::Text>(objects.back());
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text, "All results fitted: 6 per bar, the last 4 (narrower)");
  objects.pop_back();
  const Drawing d = split(objects);
  // The y caption moves above the axis only where a tick label lies under it.
  std::vector<std::string> fixed = describeAll(d.fixed);
  // Index 6, the y caption, is left out because it may move between the two drawings; the six
  // objects before it and the x caption after it must not change.
  EXPECT_EQ(std::vector<std::string>(fixed.begin(), fixed.begin() + 6),
            std::vector<std::string>(partly.begin(), partly.begin() + 6));
  EXPECT_EQ(fixed[7], partly[7]);
  // 0.6 percent a bar: the scale is 0 to 0.6 percent, in steps of 0.1.
  ASSERT_EQ(d.ticks.size(), 7u);
  EXPECT_EQ(d.ticks[1].second->text, "0.1%");
  EXPECT_EQ(d.ticks.back().second->text, "0.6%");
  ASSERT_EQ(d.bars.size(), 167u);
  const float barWidth = (780 - 2 * 168.0f) / 167;
  std::vector<std::size_t> labelled;
  for (std::size_t i = 0; i < 167; ++i) {
    SCOPED_TRACE("bar " + std::to_string(i));
    // The last group holds 997 to 1000: drawn 4/6 as wide, at the height of
    // six results as likely as its four.
    const bool last = i == 166;
    // The last group's own 0.4 percent is multiplied by 6 / 4, which makes 0.6 like its
    // neighbours. With the width cut to 4 / 6 the bar's area still stands for its true share.
    const double percent = last ? 4.0 / 1000 * 100 * (6.0 / 4) : 6.0 / 1000 * 100;
    const float height =
        static_cast<float>(percent) / static_cast<float>(std::ceil(0.6 / 0.1) * 0.1) * 395;
    const auto [bar, label] = d.bars[i];
    EXPECT_FLOAT_EQ(bar->position.X, 102 + static_cast<float>(i) * (barWidth + 2));
    // Compared with a small tolerance, unlike the single bars, because the scale of tenths cannot
    // be written exactly in binary.
    EXPECT_NEAR(bar->position.Y, 470 - height, 1e-3);
    EXPECT_FLOAT_EQ(bar->size.Width, last ? barWidth * 4 / 6 : barWidth);
    EXPECT_NEAR(bar->size.Height, height, 1e-3);
    if (label == nullptr) continue;
    labelled.push_back(i);
    EXPECT_EQ(label->text, std::to_string(1 + 6 * i));
  }
  // 167 bars over 22 labels round up to step 8, so labels stop before 167 - 8 = 159, and the last
  // bar has its own.
  EXPECT_EQ(labelled, every(8, 159, 166));

  struct Case {
    std::size_t bar;
    const char* readout;
  };
  // For a group, at least counts from its first result and at most up to its last: bar 165 holds
  // 991 to 996, so at least 991 covers 10 cases and at most 996 covers 996. The share stated for
  // the last group is its true 0.40 percent, not the height it is drawn at.
  const Case cases[] = {
      {0,
       "Results 1 to 6\n6 of 1000 cases: 0.60% (1 in 167)\nAt least 1: 100%\n"
       "At most 6: 0.60% (1 in 167)"},
      {165,
       "Results 991 to 996\n6 of 1000 cases: 0.60% (1 in 167)\n"
       "At least 991: 1.00% (1 in 100)\nAt most 996: 99.60%"},
      {166,
       "Results 997 to 1000\n4 of 1000 cases: 0.40% (1 in 250)\n"
       "At least 997: 0.40% (1 in 250)\nAt most 1000: 100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar);
    QTest::mouseMove(graph, overBar(c.bar, 167));
    EXPECT_EQ(graph->ToolTipText(), c.readout);
    expectHighlightOn(graph, c.bar);
  }

  // Grouped bars in a cumulative view: at least 1 to 6 is every case.
  QTest::keyClick(graph, Qt::Key_A);
  objects = graph->Renderer().Objects();
  EXPECT_EQ(as<toolkit::Text>(objects.back())->text,
            "At least each result  |  All results fitted: 6 per bar, the last 4 (narrower)");
  objects.pop_back();
  const Drawing atLeast = split(objects);
  ASSERT_EQ(atLeast.bars.size(), 167u);
  EXPECT_EQ(atLeast.bars[0].first->size.Height, 395);
  // In a cumulative view the short last group is not scaled up: its height is the plain chance of
  // 997 or more, 0.4 on a scale of 100.
  EXPECT_EQ(atLeast.bars[166].first->size.Height, static_cast<float>(0.4) / 100.0f * 395);
  QTest::keyClick(graph, Qt::Key_E);

  // The highlight stays on the result it was on: 997 is bar 996 again.
  QTest::keyClick(graph, Qt::Key_F);
  EXPECT_FALSE(graph->Grouped());
  EXPECT_EQ(graph->Highlighted(), std::optional<std::size_t>(996));
  EXPECT_EQ(describeAll(graph->Renderer().Objects()), partly);

  // Results that fit are never grouped.
  barGraphCanvas* few = open("2d6");
  ASSERT_NE(few, nullptr);
  const std::vector<std::string> exactly = describeAll(few->Renderer().Objects());
  // The setting can be on without effect: 11 results have room, so FitAll is true while Grouped
  // stays false and the drawing is the same.
  QTest::keyClick(few, Qt::Key_F);
  EXPECT_TRUE(few->FitAll());
  EXPECT_FALSE(few->Grouped());
  EXPECT_EQ(describeAll(few->Renderer().Objects()), exactly);
}

TEST_F(OddsWindowTest, TinyChancesShowTheirDigits) {
  barGraphCanvas* graph = open("d1000000");
  ASSERT_NE(graph, nullptr);
  QTest::keyClick(graph, Qt::Key_F);  // one bar per result
  QTest::mouseMove(graph, overBar(0, 1000000));
  EXPECT_EQ(graph->ToolTipText(),
            "Result 1\n1 of 1000000 cases: 0.00010% (1 in 1000000)\nAt least 1: 100%\n"
            "At most 1: 0.00010% (1 in 1000000)");
  QTest::keyClick(graph, Qt::Key_End);
  EXPECT_EQ(graph->ToolTipText(),
            "Result 1000000\n1 of 1000000 cases: 0.00010% (1 in 1000000)\n"
            "At least 1000000: 0.00010% (1 in 1000000)\nAt most 1000000: 100%");
  QTest::keyClick(graph, Qt::Key_Left);
  // The fourth line of the readout. Two fixed decimals would make this 100.00, as if the last
  // result could not happen, so more digits are shown where they matter.
  EXPECT_EQ(linesOf(graph->ToolTipText()).at(3), "At most 999999: 99.99990%");
}

TEST_F(OddsWindowTest, CtrlCCopiesTheTable) {
  barGraphCanvas* graph = open("2d6");
  ASSERT_NE(graph, nullptr);
  // Emptied first, so a table left by an earlier test cannot pass for this one.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(graph, Qt::Key_M);  // the view leaves the table as it is
  QTest::keyClick(graph, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(linesOf(QGuiApplication::clipboard()->text().toStdString()), table2d6);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(toolkit::LastNotification(graph), "Table copied, 11 results")
      << "which nothing on screen shows";
}

// Looks for the exact label without its shortcut and gives null if there is none. Most callers use
// the result at once, so a renamed menu item stops the test rather than failing a check.
QAction* actionOf(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

TEST_F(OddsWindowTest, ContextMenuChoosesViewsAndCopies) {
  barGraphCanvas* graph = open("2d6");
  ASSERT_NE(graph, nullptr);
  // Opens a fresh menu at a fixed point and returns it while it is open. Check marks are read from
  // a new menu each time, because they show the state at the moment it was opened.
  auto menuAfterRightClick = [&] {
    QTest::mouseClick(graph, Qt::RightButton, {}, QPoint(300, 300));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  QMenu* menu = menuAfterRightClick();
  ASSERT_NE(menu, nullptr);
  // The keys are the items' shortcuts, not part of their names, and the
  // items that are chosen or not are check items.
  QStringList texts;
  // Folds the whole menu into one string, with "-" for a separator and "[x]" for a check item, so
  // that order, shortcuts and kinds are compared at once.
  for (QAction* action : menu->actions()) {
    QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
    if (!action->shortcut().isEmpty()) text += QLatin1Char(' ') + action->shortcut().toString();
    if (action->isCheckable()) text += QStringLiteral(" [x]");
    texts << text;
  }
  EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(),
            "Exactly E [x]|At least A [x]|At most M [x]|-|Fit all results F [x]|-|"
            "Copy table Ctrl+C|Copy image");
  // Assistive technology reads each item by its label, with its key as a
  // shortcut and, for a choice, whether it is checked.
  QAccessibleInterface* menuInterface = QAccessible::queryAccessibleInterface(menu);
  ASSERT_NE(menuInterface, nullptr);
  QAccessibleInterface* exactly = menuInterface->child(0);
  ASSERT_NE(exactly, nullptr);
  EXPECT_EQ(exactly->role(), QAccessible::MenuItem);
  EXPECT_EQ(exactly->text(QAccessible::Name), QStringLiteral("Exactly"));
  EXPECT_TRUE(exactly->state().checkable);
  EXPECT_TRUE(exactly->state().checked);
  EXPECT_EQ(exactly->text(QAccessible::Accelerator), QStringLiteral("E"));
  ASSERT_NE(exactly->actionInterface(), nullptr);
  // No mnemonic or path, then the shortcut: screen readers read the third.
  EXPECT_EQ(
      exactly->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
      QStringList{QStringLiteral(";;E")});
  EXPECT_FALSE(menuInterface->child(1)->state().checked);
  EXPECT_TRUE(actionOf(menu, "Exactly")->isChecked());
  EXPECT_FALSE(actionOf(menu, "At least")->isChecked());
  EXPECT_FALSE(actionOf(menu, "Fit all results")->isChecked());

  // Pressed as assistive technology presses it.
  QPointer<QMenu> pressedIn = menu;
  menuInterface->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_TRUE(pressedIn.isNull() || !pressedIn->isVisible());
  EXPECT_EQ(graph->View(), OddsView::atLeast);

  menu = menuAfterRightClick();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(actionOf(menu, "At least")->isChecked());
  EXPECT_FALSE(actionOf(menu, "Exactly")->isChecked());
  actionOf(menu, "Fit all results")->trigger();
  // Triggering an action from code does not close the menu, so the test closes it; an open popup
  // would take the input meant for the graph.
  menu->close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(graph->FitAll());

  QGuiApplication::clipboard()->clear();
  menu = menuAfterRightClick();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(actionOf(menu, "Fit all results")->isChecked());
  actionOf(menu, "Copy table")->trigger();
  menu->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(linesOf(QGuiApplication::clipboard()->text().toStdString()), table2d6);

  // The picture is the drawing, 900 x 550, without the highlight over it.
  QTest::keyClick(graph, Qt::Key_E);
  // Puts a highlight over the drawing on purpose, so that a picture without one means something.
  QTest::keyClick(graph, Qt::Key_Right);
  menu = menuAfterRightClick();
  ASSERT_NE(menu, nullptr);
  actionOf(menu, "Copy image")->trigger();
  menu->close();
  QCoreApplication::processEvents();
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_EQ(image.size(), QSize(900, 550));
  EXPECT_EQ(image.pixelColor(5, 5), QColor(20, 20, 20));
  // The bar of 2 is 2.78 / 20 * 395 = 54.9 high, so it reaches from 415 to 470: a point at 465 is
  // inside it, and one at 200 is background above it. The last point, x = 100, is on the y axis.
  EXPECT_EQ(image.pixelColor(overBar(0, 11).x(), 465), QColor(100, 180, 255));
  EXPECT_EQ(image.pixelColor(overBar(0, 11).x(), 200), QColor(20, 20, 20));
  EXPECT_EQ(image.pixelColor(100, 300), QColor(255, 255, 255));
}

TEST_F(OddsWindowTest, EscapeAndCtrlWClose) {
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, {}},
                                                            {Qt::Key_W, Qt::ControlModifier}};
  for (auto [key, modifiers] : keys) {
    SCOPED_TRACE(key);
    barGraphCanvas* graph = open("2d6");
    ASSERT_NE(graph, nullptr);
    // Keys that are close to the closing ones but lack the right letter or modifier have to leave
    // the window open.
    QTest::keyClick(graph, Qt::Key_W);  // W alone does nothing
    QTest::keyClick(graph, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(graph, key, modifiers);
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened().empty());
  }
}

// Around a drawing smaller than the window lies the drawing's background,
// not the theme's.
TEST_F(OddsWindowTest, LargerWindowShowsTheDrawingsBackgroundAround) {
  barGraphCanvas* graph = open("d20+d10");
  ASSERT_NE(graph, nullptr);
  window->Resize({1200, 800});
  QCoreApplication::processEvents();
  graph->clearFocus();  // which is shown round the widget's edge
  const QImage image = graph->grab().toImage();
  ASSERT_EQ(image.size(), QSize(1200, 800));
  // Three points outside the 900 by 550 drawing, the very last pixel among them, and one inside
  // it.
  for (QPoint p : {QPoint(1000, 100), QPoint(5, 700), QPoint(1199, 799), QPoint(5, 5)})
    EXPECT_EQ(image.pixelColor(p), QColor(20, 20, 20)) << p.x() << "," << p.y();

  // A graph without statistics draws nothing at all, so shows the theme.
  auto none = newBarGraphCanvas(nullptr);
  none->Resize({100, 100});
  none->setAutoFillBackground(false);
  const QImage empty = none->grab().toImage();
  EXPECT_NE(empty.pixelColor(50, 50), QColor(20, 20, 20));
}

// Totals beyond 64 bits open the window too: written in full while the
// line beside the range holds them, rounded with their power of ten beyond,
// and in full in the readout's "of N cases" and the copied table.
TEST_F(OddsWindowTest, CountsBeyond64BitsAreDrawnAndRead) {
  struct Case {
    const char* expression;
    std::size_t bars;
    const char* line1;
    const char* line2;
    std::size_t bar;
    const char* readout;
  };
  // 40d6 has 6^40 cases and results 40 to 240; keeping 50 of 100 dice leaves 6^100 cases and
  // results 50 to 300. The first total still fits its line in full, the second is written rounded.
  // A lowest result needs a 1 on every die, so it has a single case.
  const Case cases[] = {
      {"40d6", 201, "Range: 40 to 240  |  Total Outcomes: 13367494538843734067838845976576",
       "Average: 140.00  |  Most Common: 140", 100,
       "Result 140\n4.918 \u00D7 10^29 of 1.337 \u00D7 10^31 cases: "
       "3.68% (1 in 27.2)\nAt least 140: 51.84%\nAt most 140: 51.84%"},
      {"100d6kh50", 251, "Range: 50 to 300  |  Total Outcomes: 6.533 \u00D7 10^77",
       "Average: 248.01  |  Most Common: 250", 0,
       "Result 50\n1 of 6.533 \u00D7 10^77 cases: 1.5 \u00D7 10^-76% (1 in 6.533 \u00D7 10^77)\n"
       "At least 50: 100%\nAt most 50: "
       "1.5 \u00D7 10^-76% (1 in 6.533 \u00D7 10^77)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    barGraphCanvas* graph = open(c.expression);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(graph->stats->IsWide());
    QTest::keyClick(graph, Qt::Key_F);  // one bar per result
    // Bars right of the window are not built, and their labels follow the
    // built ones.
    const std::vector<DrawnObject>& objects = graph->Renderer().Objects();
    ASSERT_GE(objects.size(), 8u);
    EXPECT_EQ(as<toolkit::Text>(objects[4])->text, c.line1);
    EXPECT_EQ(as<toolkit::Text>(objects[5])->text, c.line2);
    EXPECT_LE(as<toolkit::Text>(objects[4])->MinSize().Width, 780);
    const auto& bars = static_cast<barGraphCanvasRenderer&>(graph->Renderer()).bars;
    // Counts every result, including bars right of the widget that are not built, so it can be
    // larger than the renderer's own list.
    EXPECT_EQ(graph->BarCount(), c.bars);
    EXPECT_EQ(graph->Readout(c.bar), c.readout);
    // Bars stand for the percentages, as for 64-bit counts: the 101st
    // result's bar.
    const double maxPercentage = graph->stats->GetMaxPercentage();
    const double scale = std::ceil(maxPercentage / 5) * 5;
    // A fatal check, because the next lines index bar 100. The results have no gaps, so that bar
    // is the lowest result plus 100: for 40d6 the peak at 140.
    ASSERT_GT(bars.size(), 100u);
    EXPECT_FLOAT_EQ(bars[100]->size.Height,
                    static_cast<float>(graph->stats->Percentages.at(graph->stats->MinValue + 100)) /
                        static_cast<float>(scale) * 395);
    QTest::keyClick(graph, Qt::Key_C, Qt::ControlModifier);
    const std::vector<std::string> table =
        linesOf(QGuiApplication::clipboard()->text().toStdString());
    ASSERT_EQ(table.size(), c.bars + 1);
    // The values have two digits, so the first tab is at index 2; searching from 3 finds the
    // second tab and leaves the value and its count.
    EXPECT_EQ(table[1].substr(0, table[1].find('\t', 3)),
              std::string(c.expression) == "40d6" ? "40\t1" : "50\t1");
    window->close();
  }
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// Keeps the order of drawing, which callers lean on: the title comes first and a caption of the
// view last. The shared pointers keep the texts valid after a rebuild, but then they show the
// former drawing.
std::vector<std::shared_ptr<toolkit::Text>> textsOf(barGraphCanvas* graph) {
  std::vector<std::shared_ptr<toolkit::Text>> texts;
  for (const DrawnObject& object : graph->Renderer().Objects()) {
    const auto* canvas = std::get_if<std::shared_ptr<toolkit::CanvasObject>>(&object);
    if (canvas == nullptr) continue;
    if (auto text = std::dynamic_pointer_cast<toolkit::Text>(*canvas)) texts.push_back(text);
  }
  return texts;
}

// The position is the left upper corner for centred texts as well, because the drawing shifts
// those by half their width itself.
QRectF boxOf(toolkit::Text& text) {
  const toolkit::Size size = text.MinSize();
  return QRectF(text.position.X, text.position.Y, size.Width, size.Height);
}

// The tip shown beside the graph, in global coordinates.
QRect tipGeometry(barGraphCanvas* graph) {
  // Gives an empty rectangle when there is no tip or it is hidden. Qt counts an empty default
  // rectangle as contained in nothing, so a missing tip fails the check for lying inside the
  // window.
  auto* tip = graph->findChild<QWidget*>(QStringLiteral("toolkitTip"));
  return tip != nullptr && tip->isVisible() ? tip->geometry() : QRect();
}

TEST_F(OddsWindowTest, AWalkedReadoutStaysInsideTheWindow) {
  barGraphCanvas* graph = open("d1000");
  ASSERT_NE(graph, nullptr);
  graph->setFocus();
  QTest::keyClick(graph, Qt::Key_F);  // one bar per result, most beyond the drawing
  const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
  // At one bar per result, bar 999 starts at 102 + 999 * 4 = 4098, far outside the window, yet its
  // readout has to be kept inside. End comes twice, so the test finishes on the last result.
  for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_Left, Qt::Key_End}) {
    QTest::keyClick(graph, key);
    SCOPED_TRACE(graph->ToolTipText());
    ASSERT_FALSE(graph->ToolTipText().empty());
    EXPECT_TRUE(inside.contains(tipGeometry(graph))) << "for a bar far beyond the drawing too";
  }
  EXPECT_EQ(graph->ToolTipText(), graph->Readout(999));
  EXPECT_EQ(toolkit::LastNotification(graph), "Result 1000, 0.10%, 1 of 1000 cases, 1 in 1000");
}

TEST_F(OddsWindowTest, FitAllResultsKeepsTheHighlightOnItsResult) {
  barGraphCanvas* graph = open("d1000");
  ASSERT_NE(graph, nullptr);
  graph->setFocus();
  QTest::keyClick(graph, Qt::Key_F);  // one bar per result
  QTest::keyClick(graph, Qt::Key_Home);
  for (int i = 0; i < 9; ++i)
    QTest::keyClick(graph, Qt::Key_Right);
  ASSERT_EQ(graph->Highlighted(), 9u);  // the result 10
  QTest::keyClick(graph, Qt::Key_F);
  ASSERT_TRUE(graph->Grouped());
  // Groups start at 1, 7 and 13, so the result 10 falls into the second bar, 7 to 12. Going back
  // has to lead to 10 again, which shows that the result itself is remembered and not merely the
  // group.
  EXPECT_EQ(graph->Highlighted(), 1u) << "6 results a bar: 10 is in the second";
  EXPECT_EQ(graph->ToolTipText(), graph->Readout(1)) << "the readout follows";
  EXPECT_TRUE(graph->ToolTipText().starts_with("Results 7 to 12\n"));
  EXPECT_EQ(graph->Overlay().size(), 2u) << "and the highlight is drawn";
  EXPECT_TRUE(toolkit::LastNotification(graph).starts_with(
      "Fit all results on, 6 results a bar. Results 7 to 12, 0.60%, 6 of 1000 cases"));
  QTest::keyClick(graph, Qt::Key_F);
  EXPECT_EQ(graph->Highlighted(), 9u) << "back on 10, not on the group's first";
  EXPECT_EQ(graph->ToolTipText(), graph->Readout(9));
  EXPECT_TRUE(toolkit::LastNotification(graph).starts_with("Fit all results off. Result 10, "));
}

TEST_F(OddsWindowTest, AxisCaptionsNeverOverprintTickLabels) {
  struct Case {
    const char* expression;
    std::vector<Qt::Key> keys;
    bool defaultDrawing;
  };
  const Case cases[] = {
      {"2d6", {}, true},    {"2d6", {Qt::Key_A}, false},   {"2d6", {Qt::Key_M}, false},
      {"d1000", {}, false}, {"d1000", {Qt::Key_A}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression + std::to_string(c.keys.size()));
    barGraphCanvas* graph = open(c.expression);
    ASSERT_NE(graph, nullptr);
    for (const Qt::Key key : c.keys)
      QTest::keyClick(graph, key);
    std::shared_ptr<toolkit::Text> caption;
    std::vector<std::shared_ptr<toolkit::Text>> tickLabels;
    for (const auto& text : textsOf(graph)) {
      if (text->text == "Probability (%)") caption = text;
      // Tick labels are known by their left edge at 50 and the percent sign; no other text of the
      // drawing starts there.
      if (text->text.ends_with("%") && text->position.X == 50) tickLabels.push_back(text);
    }
    ASSERT_NE(caption, nullptr);
    ASSERT_GE(tickLabels.size(), 2u);
    // The plain 2d6 drawing has its caption at the usual place between two labels; for the other
    // cases only the absence of overlap is asked, not a position.
    if (c.defaultDrawing) {
      EXPECT_EQ(caption->position, (toolkit::Position{15, 232.5f})) << "where it always was";
      continue;
    }
    for (const auto& label : tickLabels)
      EXPECT_FALSE(boxOf(*caption).intersects(boxOf(*label))) << label->text;
    window->close();
  }
}

TEST_F(OddsWindowTest, FitAllResultsScalesToTheDataAndSpacesItsLabels) {
  barGraphCanvas* graph = open("d1000000");
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(graph->Grouped());
  const auto& renderer = static_cast<Renderer&>(graph->Renderer());
  const std::size_t n = graph->BarCount();
  ASSERT_EQ(n, 194u);

  // The tallest bar reaches above the middle of the axis.
  float tallest = 0;
  // 5155 of a million is 0.5155 percent; on a scale of 0.6 that fills about 86 percent of the
  // axis, where a scale of 5 would leave a bar barely a tenth as high.
  for (const auto& bar : renderer.bars)
    tallest = std::max(tallest, bar->size.Height);
  EXPECT_GT(tallest, Renderer::graphHeight / 2);
  EXPECT_LE(tallest, Renderer::graphHeight);

  // Value labels under the axis, in order, none touching the next.
  std::vector<QRectF> values;
  std::string topTick;
  for (const auto& text : textsOf(graph)) {
    // Value labels are told from the other texts by their top at 480, 10 below the baseline. Ticks
    // are drawn upwards, so the last text at x = 50 is the top one.
    if (text->position.Y == 480) values.push_back(boxOf(*text));
    if (text->position.X == 50) topTick = text->text;
  }
  ASSERT_GE(values.size(), 5u);
  // Demands 2 units of air between neighbours: long values such as these need more room than the
  // step for short labels leaves them.
  for (std::size_t i = 1; i < values.size(); ++i)
    EXPECT_LT(values[i - 1].right() + 2, values[i].left()) << "labels " << i - 1 << ", " << i;
  EXPECT_EQ(topTick, "0.6%") << "a scale of the data's size, not 0 to 5%";

  // 1000000 = 193 * 5155 + 5085: the last group is drawn narrower, at the
  // height its results would give a full group.
  const auto& last = *renderer.bars.back();
  const auto& before = *renderer.bars[renderer.bars.size() - 2];
  EXPECT_LT(last.size.Width, before.size.Width);
  EXPECT_NEAR(last.size.Height, before.size.Height, 0.5f);
  bool named = false;
  for (const auto& text : textsOf(graph))
    named = named || text->text == "All results fitted: 5155 per bar, the last 5085 (narrower)";
  EXPECT_TRUE(named);

  // The longest caption, of a cumulative view, keeps clear of the title.
  QTest::keyClick(graph, Qt::Key_A);
  const std::vector<std::shared_ptr<toolkit::Text>> texts = textsOf(graph);
  ASSERT_EQ(texts.back()->text,
            "At least each result  |  All results fitted: 5155 per bar, the last 5085 (narrower)");
  EXPECT_EQ(texts[0]->text, "Probability Distribution");
  EXPECT_FALSE(boxOf(*texts.back()).intersects(boxOf(*texts[0])));
  EXPECT_LE(boxOf(*texts.back()).right(), 880);
}

TEST_F(OddsWindowTest, KeysShowTheSummaryAndTheHelp) {
  barGraphCanvas* graph = open("2d6");
  ASSERT_NE(graph, nullptr);
  QTest::keyClick(graph, Qt::Key_S);
  EXPECT_EQ(graph->ToolTipText(), graph->SummaryReadout());
  // The spoken summary is worded differently from the tip: commas and full stops in place of
  // colons and line breaks, and the total in front.
  EXPECT_EQ(toolkit::LastNotification(graph),
            "Total outcomes 36. Standard deviation, 2.42. Median, 7. 5th percentile, 3. "
            "25th percentile, 5. 75th percentile, 9. 95th percentile, 11");
  QTest::keyClick(graph, Qt::Key_F1);
  EXPECT_EQ(graph->ToolTipText(), barGraphCanvas::HelpText());
  for (const char* key : {"S: the summary", "Ctrl+C", "Escape", "Copy image", "F: fit all"})
    EXPECT_NE(graph->ToolTipText().find(key), std::string::npos) << key;
  // In the theme's colours, as Qt's own tips are.
  auto* tip = graph->findChild<QWidget*>(QStringLiteral("toolkitTip"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->palette().color(QPalette::ToolTipBase),
            QToolTip::palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(tip->palette().color(QPalette::ToolTipText),
            QToolTip::palette().color(QPalette::ToolTipText));
  EXPECT_EQ(tip->palette().color(QPalette::ToolTipBase),
            toolkit::toQColor(toolkit::themeColor(toolkit::ColorNameInputBackground)));
}

// A bar says the figure of its view first and briefly; S the rest.
TEST_F(OddsWindowTest, TheWalkedBarIsSaidShortlyAndSTheRest) {
  barGraphCanvas* graph = open("3d6");
  ASSERT_NE(graph, nullptr);
  graph->setFocus();
  QTest::keyClick(graph, Qt::Key_Right);
  const std::string first = toolkit::LastNotification(graph);
  EXPECT_EQ(first, "Result 3, 0.46%, 1 of 216 cases, 1 in 216");
  EXPECT_LE(wordsSaid(first), 14u) << "15 with the word the reader puts before it";
  for (const char sign : {':', ';', '(', ')', '\n'})
    EXPECT_EQ(first.find(sign), std::string::npos) << sign;
  QTest::keyClick(graph, Qt::Key_S);
  // S first gives the two cumulative chances of the highlighted bar, which the short sentence
  // leaves out, and then the summary. The median is 10 because exactly 108 of 216 cases are at
  // most 10.
  EXPECT_TRUE(toolkit::LastNotification(graph).starts_with(
      "At least 3, 100%, 216 of 216 cases. At most 3, 0.46%, 1 of 216 cases, 1 in 216. Total "
      "outcomes 216. Standard deviation, 2.96. Median, 10."))
      << toolkit::LastNotification(graph);
  QTest::keyClick(graph, Qt::Key_A);
  // Twelve steps from 3 lead to 15. At least 15 has 10 + 6 + 3 + 1 = 20 cases, and in this view
  // that figure is the one said first.
  for (int i = 0; i < 12; ++i)
    QTest::keyClick(graph, Qt::Key_Right);
  EXPECT_EQ(toolkit::LastNotification(graph), "At least 15, 9.26%, 20 of 216 cases");
  QTest::keyClick(graph, Qt::Key_F1);
  EXPECT_EQ(toolkit::LastNotification(graph), barGraphCanvas::SpokenHelp());
  EXPECT_LT(wordsSaid(barGraphCanvas::SpokenHelp()), 40u);
}

// Counts beyond 12 digits are said rounded: a 32-digit total is a minute of
// speech.
TEST_F(OddsWindowTest, HugeCountsAreSaidRounded) {
  barGraphCanvas* graph = open("40d6");
  ASSERT_NE(graph, nullptr);
  graph->setFocus();
  QTest::keyClick(graph, Qt::Key_Right);
  // 40d6 opens with its 201 results fitted, two to a bar.
  EXPECT_EQ(toolkit::LastNotification(graph),
            "Results 40 to 41, 3.1 times 10 to the minus 28%, 41 of 1.337 times 10 to the 31 "
            "cases, 1 in 3.260 times 10 to the 29");
  QTest::keyClick(graph, Qt::Key_S);
  const std::string summary = toolkit::LastNotification(graph);
  EXPECT_NE(summary.find("Total outcomes 1.337 times 10 to the 31. "), std::string::npos)
      << summary;
  // Counts the length of the current run of digits and starts again at any other character, so a
  // long number fails wherever it stands in the sentence.
  int digits = 0;
  for (const char c : summary) {
    digits = std::isdigit(static_cast<unsigned char>(c)) != 0 ? digits + 1 : 0;
    ASSERT_LE(digits, 12) << summary;
  }
}

TEST_F(OddsWindowTest, AViewChangeIsSaid) {
  barGraphCanvas* graph = open("2d6");
  ASSERT_NE(graph, nullptr);
  // With no bar highlighted just the view's name is said; after Home the second change adds the
  // figures of the highlighted bar.
  graph->Highlight(std::nullopt);
  QTest::keyClick(graph, Qt::Key_A);
  EXPECT_EQ(toolkit::LastNotification(graph), "At least each result");
  QTest::keyClick(graph, Qt::Key_Home);
  QTest::keyClick(graph, Qt::Key_M);
  EXPECT_EQ(toolkit::LastNotification(graph),
            "At most each result. At most 2, 2.78%, 1 of 36 cases");
}

TEST_F(OddsWindowTest, CtrlQClosesEveryWindowFromAStatisticsWindow) {
  barGraphCanvas* first = open("2d6");
  barGraphCanvas* second = open("3d6");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The member holds the window of the second graph by now. It must be active before the key is
  // sent to its native window, because Qt passes that key on according to the active window and
  // the focus.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  second->setFocus();
  QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_TRUE(opened().empty());
}

TEST_F(OddsWindowTest, TheGraphShowsWhenItHasTheKeyboard) {
  barGraphCanvas* graph = open("2d6");
  ASSERT_NE(graph, nullptr);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  graph->clearFocus();
  // The corner pixel without focus shows that the frame checked below comes from the focus and is
  // not part of the drawing.
  const QColor unfocused = graph->grab().toImage().pixelColor(0, 0);
  graph->setFocus();
  ASSERT_TRUE(graph->hasFocus());
  const QImage focused = graph->grab().toImage();
  EXPECT_EQ(unfocused, QColor(20, 20, 20));
  const QColor primary = toolkit::toQColor(toolkit::themeColor(toolkit::ColorNamePrimary));
  // The middles of the four sides, one pixel in from the edge of the 900 by 550 widget.
  for (const QPoint p : {QPoint(1, 275), QPoint(450, 1), QPoint(898, 275), QPoint(450, 548)})
    EXPECT_EQ(focused.pixelColor(p), primary) << p.x() << "," << p.y();
  EXPECT_EQ(focused.pixelColor(5, 5), QColor(20, 20, 20)) << "the drawing itself is as it was";
}

// One bar per result would run past the end of the axis: the peak of
// 100d6kh50 (250) and the last results lie beyond it, and d1000000 would
// draw no bar at all. Such a graph opens with every result fitted along
// the axis, says so, and F shows one bar per result and fits them again.
TEST_F(OddsWindowTest, ResultsThatDoNotFitOpenFitted) {
  struct Case {
    const char* expression;
    std::size_t bars;
    const char* caption;
  };
  // Results a bar are the result count over 194, rounded up: 251 and 201 results need 2, and a
  // million needs 5155. d195 is the smallest case of one result too many: 97 pairs and a last bar
  // with one.
  const Case cases[] = {
      {"100d6kh50", 126, "All results fitted: 2 per bar, the last 1 (narrower)"},
      {"d1000000", 194, "All results fitted: 5155 per bar, the last 5085 (narrower)"},
      {"40d6", 101, "All results fitted: 2 per bar, the last 1 (narrower)"},
      {"3d6!", 107, "All results fitted: 2 per bar"},
      {"d195", 98, "All results fitted: 2 per bar, the last 1 (narrower)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    barGraphCanvas* graph = open(c.expression);
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->FitAll());
    ASSERT_TRUE(graph->Grouped());
    ASSERT_EQ(graph->BarCount(), c.bars);
    const auto& renderer = static_cast<Renderer&>(graph->Renderer());
    ASSERT_EQ(renderer.bars.size(), c.bars);
    for (const auto& bar : renderer.bars)
      EXPECT_LE(bar->position.X + bar->size.Width, 880) << "every bar on the axis";
    EXPECT_EQ(as<toolkit::Text>(graph->Renderer().Objects().back())->text, c.caption);

    // The most common result's bar is drawn, and the tallest.
    // "Result 7" or "Results 7 to 12": whether the bar holds `value`.
    auto holds = [&](std::size_t bar, std::int64_t value) {
      const std::string first = linesOf(graph->Readout(bar)).at(0);
      std::int64_t low = 0;
      std::int64_t high = 0;
      // Tries the form for a group first. It reads nothing from "Result 7", because the text
      // differs at the s, and then the single form sets both ends to the same value.
      if (std::sscanf(first.c_str(), "Results %ld to %ld", &low, &high) != 2) {
        if (std::sscanf(first.c_str(), "Result %ld", &low) != 1) return false;
        high = low;
      }
      return low <= value && value <= high;
    };
    std::size_t peak = 0;
    // Finds the bar through its readout instead of by arithmetic on the group size, so a wrong
    // grouping cannot hide behind the same mistake made in the test.
    while (peak < c.bars && !holds(peak, graph->stats->MostCommon))
      ++peak;
    ASSERT_LT(peak, c.bars);
    float tallest = 0;
    for (const auto& bar : renderer.bars)
      tallest = std::max(tallest, bar->size.Height);
    // Half a unit is allowed, because a neighbouring group can have slightly more cases than the
    // one that holds the most common result.
    EXPECT_NEAR(renderer.bars[peak]->size.Height, tallest, 0.5f);

    // End highlights a bar on the axis.
    graph->setFocus();
    QTest::keyClick(graph, Qt::Key_End);
    ASSERT_EQ(graph->Highlighted(), std::optional<std::size_t>(c.bars - 1));
    ASSERT_EQ(graph->Overlay().size(), 2u);
    const auto* lighter = dynamic_cast<const toolkit::Rectangle*>(graph->Overlay()[1].get());
    EXPECT_LE(lighter->position.X + lighter->size.Width, 880);

    QTest::keyClick(graph, Qt::Key_F);
    EXPECT_FALSE(graph->Grouped());
    EXPECT_EQ(graph->BarCount(), graph->stats->OutcomeCount());
    QTest::keyClick(graph, Qt::Key_F);
    EXPECT_TRUE(graph->Grouped());
    window->close();
  }
  // 194 results fit at the smallest width and keep one bar each.
  barGraphCanvas* fits = open("d194");
  ASSERT_NE(fits, nullptr);
  EXPECT_FALSE(fits->FitAll());
  EXPECT_EQ(fits->BarCount(), 194u);
}

// The last value label of a long axis sat centred under a bar near the
// drawing's right edge and was cut there ("2" for 240).
TEST_F(OddsWindowTest, ValueLabelsStayInsideTheDrawing) {
  // The last expression has ten-digit values, which make the widest labels; the others end in a
  // bar close to the right edge or far beyond it.
  for (const char* expression : {"40d6", "3d6!", "d1000000", "100d6kh50", "d999999+1000000000"}) {
    for (const bool onePerResult : {false, true}) {
      SCOPED_TRACE(std::string(expression) + (onePerResult ? " one bar per result" : ""));
      barGraphCanvas* graph = open(expression);
      ASSERT_NE(graph, nullptr);
      if (onePerResult) QTest::keyClick(graph, Qt::Key_F);
      std::size_t labels = 0;
      for (const auto& text : textsOf(graph)) {
        if (text->position.Y != 480) continue;
        const QRectF box = boxOf(*text);
        // Under a bar beyond the drawing, as its bar is, and not across its edge.
        if (box.right() > 900) {
          // A label whose bar lies outside the drawing has to be outside as a whole; one that
          // starts before 900 and ends after it would be cut.
          EXPECT_GE(box.left(), 900) << text->text;
          continue;
        }
        ++labels;
        EXPECT_GE(box.left(), 0) << text->text;
      }
      // At one bar per result perhaps just the first label falls within the drawing; with the
      // results fitted both ends of the range must be labelled.
      EXPECT_GE(labels, onePerResult ? 1u : 2u);
      window->close();
    }
  }
}

// Readouts of counts beyond 64 bits had every digit ("1 in
// 13367494538843734067838845976576" nearly as wide as the window); they
// give 12 digits at most, the rounded form beyond, and the table all.
TEST_F(OddsWindowTest, LongCountsAreShortenedInTheReadouts) {
  barGraphCanvas* graph = open("40d6");
  ASSERT_NE(graph, nullptr);
  QTest::keyClick(graph, Qt::Key_F);
  EXPECT_EQ(
      graph->Readout(0),
      "Result 40\n1 of 1.337 \u00D7 10^31 cases: 7.5 \u00D7 10^-30% (1 in 1.337 \u00D7 10^31)\n"
      "At least 40: 100%\nAt most 40: 7.5 \u00D7 10^-30% (1 in 1.337 \u00D7 10^31)");
  // Twelve digits are written in full.
  barGraphCanvas* twelve = open("15d6");  // 470184984576 cases
  ASSERT_NE(twelve, nullptr);
  EXPECT_EQ(linesOf(twelve->Readout(0)).at(1),
            "1 of 470184984576 cases: 0.00000000021% (1 in 470184984576)");
  // 6^15 has 12 digits and 6^16 has 13, so the two expressions sit on either side of the limit for
  // writing a count in full.
  barGraphCanvas* thirteen = open("16d6");  // 2821109907456 cases
  ASSERT_NE(thirteen, nullptr);
  EXPECT_EQ(linesOf(thirteen->Readout(0)).at(1),
            "1 of 2.821 \u00D7 10^12 cases: 0.000000000035% (1 in 2.821 \u00D7 10^12)");
  QTest::keyClick(graph, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(linesOf(QGuiApplication::clipboard()->text().toStdString()).at(0 + 201),
            "240\t1\t7.5 \u00D7 10^-30%\t7.5 \u00D7 10^-30%\t100%");
  EXPECT_NE(
      QGuiApplication::clipboard()->text().toStdString().find("\t491766880711435069757072784104\t"),
      std::string::npos)
      << "every digit in the table";
}

// Where a readout shows: never wider than half the window, and covering
// neither the bar it names nor the tallest bars. Home in the fitted view
// of 100d6kh50 put its readout over the peak.
TEST_F(OddsWindowTest, AReadoutCoversNeitherItsBarNorThePeak) {
  for (const char* expression : {"100d6kh50", "2d6", "3d6+d20", "d1000000", "4d6kh3"}) {
    SCOPED_TRACE(expression);
    barGraphCanvas* graph = open(expression);
    ASSERT_NE(graph, nullptr);
    graph->setFocus();
    const auto& renderer = static_cast<Renderer&>(graph->Renderer());
    // The tip is placed in global coordinates and the bars in the graph's own, so bars are mapped
    // before the two are compared. Sizes are rounded up, which makes the forbidden area a little
    // larger rather than smaller.
    auto globalBox = [&](const toolkit::Rectangle& r) {
      return QRect(graph->mapToGlobal(
                       QPoint(static_cast<int>(r.position.X), static_cast<int>(r.position.Y))),
                   QSize(static_cast<int>(std::ceil(r.size.Width)),
                         static_cast<int>(std::ceil(r.size.Height))));
    };
    // The tallest bar as drawn, and the first of them where several are equally tall.
    std::size_t peak = 0;
    for (std::size_t i = 0; i < renderer.bars.size(); ++i)
      if (renderer.bars[i]->size.Height > renderer.bars[peak]->size.Height) peak = i;
    const std::size_t n = graph->BarCount();
    // Walks both ends of the graph, where a readout has room on one side only and is most easily
    // pushed over the bars.
    for (const Qt::Key key :
         {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_End, Qt::Key_Left, Qt::Key_Left}) {
      QTest::keyClick(graph, key);
      ASSERT_TRUE(graph->Highlighted().has_value());
      const std::size_t bar = *graph->Highlighted();
      SCOPED_TRACE(bar);
      const QRect tip = tipGeometry(graph);
      ASSERT_FALSE(tip.isEmpty());
      EXPECT_LE(tip.width(), window->width() / 2);
      // The bar's whole slot, from the axis's top down to the axis.
      const toolkit::Rectangle& named = *renderer.bars[bar];
      const QRect slot(graph->mapToGlobal(QPoint(static_cast<int>(named.position.X), 75)),
                       QSize(static_cast<int>(std::ceil(named.size.Width)), 395));
      EXPECT_FALSE(tip.intersects(slot)) << "the bar it names";
      // When the named bar is the peak, the check above has covered it already.
      if (bar != peak && n > 2) {
        EXPECT_FALSE(tip.intersects(globalBox(*renderer.bars[peak]))) << "the peak";
      }
    }
    window->close();
  }
}

}  // namespace
}  // namespace kestrune
