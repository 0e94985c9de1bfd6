/*
 * Drives the comparison window as a user would, with key presses and mouse moves, and reads back
 * the drawn objects, readouts, spoken notifications and clipboard. The fixture's open shows the
 * window, waits for its counts and hands out the canvas the tests work on. Since open expects a
 * single window whose title starts with "Statistics: ", windows are closed before and after each
 * test and between two openings. Expected bar positions are worked out again from the plot's
 * frame, x 100 to 880 and y 75 to 470. The palette test needs no window and measures the series
 * colours directly.
 */
#include "app/comparison.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/drawn.h"
#include "tests/gui_support.h"
#include "tests/lines.h"
#include "tests/spoken.h"
#include "toolkit/accessible.h"
#include "toolkit/app.h"

namespace kestrune {
namespace {

// These repeat the theme's colours by value, so a change of theme has to be made here as well. The
// palette test also measures its contrast against both backgrounds.
constexpr toolkit::Color lightBackground{255, 255, 255, 255};
constexpr toolkit::Color lightInk{31, 35, 40, 255};
constexpr toolkit::Color darkBackground{20, 20, 20, 255};

// The comparison window of a text as the entry opens it, with its graph.
class ComparisonWindow : public testing::Test {
 protected:
  void SetUp() override { closeAllWindows(); }
  void TearDown() override {
    // The settings belong to the running application and outlast the test. Resetting them here
    // also covers a test that an ASSERT ended early, which would otherwise leave the dark variant
    // to the next one.
    toolkit::App::Current()->GetSettings().SetVariant(toolkit::Variant::light);
    closeAllWindows();
  }

  // Returns null after a recorded failure, either because there is not exactly one matching window
  // or because its content is not a ComparisonCanvas, so callers check the result before using it.
  ComparisonCanvas* open(const char* text) {
    ShowComparisonWindow(text);
    const std::vector<toolkit::Window*> now = openWindows("Statistics: ");
    EXPECT_EQ(now.size(), 1u);
    if (now.size() != 1) return nullptr;
    window = now[0];
    // The counts have to be there before a test reads bars or readouts, and the events still
    // pending are delivered before the canvas is handed out.
    waitUntilCounted(window);
    QCoreApplication::processEvents();
    return dynamic_cast<ComparisonCanvas*>(window->Content());
  }

  // Set by open to the window it found last. It is not cleared when that window closes, so use it
  // only while the window is open.
  toolkit::Window* window = nullptr;
};

// The plot is 780 wide, and n slots have n + 1 gaps of 2 between and around them. For 17 slots
// that leaves (780 - 36) / 17, about 43.8 each.
float slotWidth(std::size_t n) {
  return (780 - 2 * static_cast<float>(n + 1)) / static_cast<float>(n);
}

// x in the middle of slot i of n, and y inside the plot.
QPoint overSlot(std::size_t i, std::size_t n) {
  // The first slot starts one gap right of the axis, at 102, and each further one a slot and a gap
  // later. Slot 5 of 17 has its middle at about 352.7, which is cut to 352.
  const float x = 102 + static_cast<float>(i) * (slotWidth(n) + 2) + slotWidth(n) / 2;
  return QPoint(static_cast<int>(x), 400);
}

// The background and the legend's colour squares are rectangles too, so the search has to start
// behind them. With two expressions the fixed frame takes 11 objects, followed by two objects for
// each tick.
std::vector<const toolkit::Rectangle*> barsOf(const std::vector<DrawnObject>& objects,
                                              std::size_t from) {
  std::vector<const toolkit::Rectangle*> bars;
  for (std::size_t i = from; i < objects.size(); ++i)
    if (const auto* r = as<toolkit::Rectangle>(objects[i])) bars.push_back(r);
  return bars;
}

TEST_F(ComparisonWindow, TwoExpressionsShareOneAxisAndOneScale) {
  ComparisonCanvas* graph = open("2d6; 3d6");
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(window->Title(), "Statistics: 2d6; 3d6");
  EXPECT_EQ(window->size(), QSize(900, 550));
  const std::vector<toolkit::Color>& palette = seriesPalette(toolkit::Variant::light);
  const std::vector<DrawnObject> objects = graph->Renderer().Objects();

  // The statistics window's frame, the legend and the head to head line.
  const std::vector<std::string> fixed = {
      "rect " + colour(lightBackground) + " at (0, 0) size 900x550",
      "line " + colour(lightInk) + " (100, 75)-(100, 470) width 2",
      "line " + colour(lightInk) + " (100, 470)-(880, 470) width 2",
      "text 'Probability Distributions' " + colour(lightInk) +
          " size 16 align 0 at (100, 5) box 0x0",
      "rect " + colour(palette[0]) + " at (100, 24) size 10x10",
      "text '2d6  (average 7.00)' " + colour(lightInk) + " size 11 align 0 at (116, 22) box 0x0",
      "rect " + colour(palette[1]) + " at (100, 38) size 10x10",
      "text '3d6  (average 10.50)' " + colour(lightInk) + " size 11 align 0 at (116, 36) box 0x0",
      "text '2d6 against 3d6  |  Higher: 15.20%  |  Equal: 6.94%  |  Lower: 77.85%  |  Average "
      "difference: -3.50' " +
          colour(lightInk) + " size 11 align 0 at (100, 50) box 0x0",
      "text 'Probability (%)' " + colour(lightInk) + " size 12 align 0 at (15, 232.5) box 0x0",
      "text 'Result Value' " + colour(lightInk) + " size 12 align 0 at (460, 520) box 0x0",
  };
  // Makes sure that there are 11 objects to copy before the range below is taken. These come first
  // in a set order, on which the indexes used further down rely.
  ASSERT_GT(objects.size(), fixed.size());
  const std::vector<std::string> drawn = describeAll(objects);
  EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + 11), fixed);

  // One scale for both: 2d6's 16.67% tops it at 20%, five ticks.
  std::vector<std::string> ticks;
  // A tick is drawn as two objects, the second of which is its label, so five ticks fill places 11
  // to 20 and the bars begin at 21.
  for (std::size_t i = 11; i < 21; i += 2)
    ticks.push_back(as<toolkit::Text>(objects[i + 1])->text);
  EXPECT_EQ(ticks, (std::vector<std::string>{"0%", "5%", "10%", "15%", "20%"}));

  // A slot for each of 2 to 18, each with 2d6's bar and then 3d6's side by
  // side, and its value label.
  auto stats2 = CalculateDiceStatistics("2d6");
  auto stats3 = CalculateDiceStatistics("3d6");
  const float width = slotWidth(17);
  std::size_t at = 21;
  for (std::int64_t value = 2; value <= 18; ++value) {
    SCOPED_TRACE(value);
    const auto i = static_cast<float>(value - 2);
    std::size_t series = 0;
    for (const DiceStatistics* s : {&*stats2, &*stats3}) {
      const auto* bar = as<toolkit::Rectangle>(objects.at(at++));
      ASSERT_NE(bar, nullptr);
      // An expression keeps its bar in a slot it cannot reach, with height 0: 3d6 at 2, or 2d6
      // from 13 on. Each slot therefore holds three objects, two bars and a label.
      const auto found = s->Percentages.find(value);
      const double percent = found == s->Percentages.end() ? 0 : found->second;
      // The plot is 395 high and stands for 20%, so the 16.67% of 2d6 at 7 is about 329 high.
      // Positions and sizes are compared exactly, so these float expressions have to round as the
      // drawing's own do.
      const float height = static_cast<float>(percent) / 20.0f * 395;
      EXPECT_EQ(bar->fillColor, palette[series]);
      EXPECT_EQ(bar->position,
                (toolkit::Position{102 + i * (width + 2) + static_cast<float>(series) * width / 2,
                                   470 - height}));
      EXPECT_EQ(bar->size, (toolkit::Size{width / 2, height}));
      ++series;
    }
    const auto* label = as<toolkit::Text>(objects.at(at++));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, std::to_string(value));
    EXPECT_EQ(label->alignment, toolkit::TextAlign::center);
  }
  // Having walked every object, the index must end at the last one; an extra object such as a view
  // caption would show up here.
  EXPECT_EQ(at, objects.size()) << "no caption in the default view";
}

TEST_F(ComparisonWindow, ThreeOrFourShowHowOftenEachIsHighest) {
  ComparisonCanvas* graph = open("3d6; 4d6kh3;2d10 ; d20");
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(window->Title(), "Statistics: 3d6; 4d6kh3; 2d10; d20");
  const HeadToHead& head = graph->Head();
  ASSERT_EQ(head.highest.size(), 4u);
  // Each combination has one highest expression or is a tie, so the counts must add up to the
  // total without a remainder.
  JointCount sum = head.tied;
  for (const JointCount& c : head.highest)
    sum += c;
  EXPECT_EQ(sum, head.total);
  EXPECT_EQ(head.total, JointCount(216) * 1296 * 100 * 20);

  std::vector<std::string> legend;
  std::vector<toolkit::Position> places;
  // Text size 11 is what sets the legend and the line below it apart from the other texts; the
  // check for five entries would fail if a tick or value label shared it.
  for (const DrawnObject& object : graph->Renderer().Objects())
    if (const auto* t = as<toolkit::Text>(object); t && t->textSize == 11) {
      legend.push_back(t->text);
      places.push_back(t->position);
    }
  const char* names[] = {"3d6", "4d6kh3", "2d10", "d20"};
  const char* averages[] = {"10.50", "12.24", "11.00", "10.50"};
  ASSERT_EQ(legend.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    // The chances are taken from Head() itself, so this checks the wording and the order of the
    // legend and not the counts.
    EXPECT_EQ(legend[i], std::string(names[i]) + "  (average " + averages[i] + ", highest in " +
                             percentText(head.highest[i], head.total) + " of cases)");
  }
  EXPECT_EQ(legend[4], "Tied for highest: " + percentText(head.tied, head.total));
  // Four entries fill two columns of two rows, downwards first. The columns are 390 apart, half
  // the width of the plot, and the tie line keeps the place of the two-expression comparison.
  EXPECT_EQ(places, (std::vector<toolkit::Position>{
                        {116, 22}, {116, 36}, {506, 22}, {506, 36}, {100, 50}}));
}

TEST_F(ComparisonWindow, ReadoutListsEveryExpressionAtTheResult) {
  ComparisonCanvas* graph = open("2d6; 3d6");
  ASSERT_NE(graph, nullptr);
  // Taken before the pointer moves, to show that hovering changes the overlay and leaves the drawn
  // graph as it was.
  const std::vector<std::string> drawing = describeAll(graph->Renderer().Objects());
  struct Case {
    const char* name;
    QPoint at;
    std::optional<std::size_t> slot;
    std::string tip;
  };
  // The three counts add up to the 36 * 216 = 7776 cases: 1182 + 540 + 6054.
  const std::string summary =
      "In 7776 cases 2d6 is higher in 1182 (15.20%), equal in 540 (6.94%), lower in 6054 "
      "(77.85%)\n2d6: standard deviation 2.42, median 7\n3d6: standard deviation 2.96, median 10";
  // The axis starts at 2, so a result's slot is the result minus 2. The label below the axis at y
  // 485 belongs to its slot like the bars above it. The legend and the head to head line show the
  // summary without highlighting a slot, and the space left of the axis shows nothing.
  const Case cases[] = {
      {"slot of 7", overSlot(5, 17), 5,
       "Result 7\n2d6: 6 of 36 cases: 16.67%\n3d6: 15 of 216 cases: 6.94% (1 in 14.4)"},
      {"slot of 2, which 3d6 never gives", overSlot(0, 17), 0,
       "Result 2\n2d6: 1 of 36 cases: 2.78% (1 in 36)\n3d6: 0 of 216 cases: 0%"},
      {"value label of 18", QPoint(overSlot(16, 17).x(), 485), 16,
       "Result 18\n2d6: 0 of 36 cases: 0%\n3d6: 1 of 216 cases: 0.46% (1 in 216)"},
      {"legend", QPoint(130, 28), std::nullopt, summary},
      {"head to head line", QPoint(400, 55), std::nullopt, summary},
      {"left of the axis", QPoint(60, 300), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTest::mouseMove(graph, c.at);
    EXPECT_EQ(graph->ToolTipText(), c.tip);
    EXPECT_EQ(graph->Highlighted(), c.slot);
    if (c.slot) {
      ASSERT_EQ(graph->Overlay().size(), 1u);
      const auto* column = dynamic_cast<const toolkit::Rectangle*>(graph->Overlay()[0].get());
      ASSERT_NE(column, nullptr);
      // The highlight takes half of the gap on either side: it starts 1 left of the slot, is 2
      // wider and covers the full height of the plot.
      EXPECT_EQ(column->position.X, 102 + static_cast<float>(*c.slot) * (slotWidth(17) + 2) - 1);
      EXPECT_EQ(column->size, (toolkit::Size{slotWidth(17) + 2, 395}));
    } else {
      EXPECT_TRUE(graph->Overlay().empty());
    }
    EXPECT_EQ(describeAll(graph->Renderer().Objects()), drawing);
  }

  // The keys walk the slots with the same readouts.
  QTest::mouseMove(graph, QPoint(5, 540));
  // The pointer was moved off the plot first, so nothing is highlighted and the first Right lands
  // on slot 0. The keys depend on one another: End goes to 16, the last of 17, and Left steps back
  // from there.
  for (auto [key, slot] : {std::pair{Qt::Key_Right, 0},
                           {Qt::Key_Right, 1},
                           {Qt::Key_End, 16},
                           {Qt::Key_Left, 15},
                           {Qt::Key_Home, 0}}) {
    QTest::keyClick(graph, key);
    EXPECT_EQ(graph->Highlighted(), std::optional<std::size_t>(slot));
    EXPECT_EQ(graph->ToolTipText(), graph->Readout(static_cast<std::size_t>(slot)));
  }
}

// The expected counts follow from the dice. At least 15 needs a die of 10 or more: two d20 miss it
// in 9 * 9 = 81 cases, leaving 319 of 400, and one d20 reaches it with 11 faces. At most 15 needs
// both dice at 10 or less, 100 of 400. The two overlap in the 19 cases of exactly 15.
TEST_F(ComparisonWindow, AtLeastIsTheChanceToReachEachResult) {
  ComparisonCanvas* graph = open("2d20kh1+5; 1d20+5");
  ASSERT_NE(graph, nullptr);
  const std::vector<std::string> plain = describeAll(graph->Renderer().Objects());
  QTest::keyClick(graph, Qt::Key_A);
  ASSERT_EQ(graph->View(), OddsView::atLeast);
  // Results 6 to 25: 15 is the tenth slot.
  EXPECT_EQ(graph->Readout(9),
            "At least 15\n2d20kh1+5: 319 of 400 cases: 79.75%\n"
            "1d20+5: 11 of 20 cases: 55.00%");
  const std::vector<DrawnObject> objects = graph->Renderer().Objects();
  // The caption is drawn after everything else, and only in a view other than the default. It is
  // placed so that its right edge meets the end of the axis at 880.
  const auto* caption = as<toolkit::Text>(objects.back());
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text, "At least each result");
  EXPECT_EQ(caption->position.X + caption->MinSize().Width, 880);
  // Every expression reaches its lowest result: the scale runs to 100%, and
  // the bars of 15 stand at 79.75% and 55%.
  const std::vector<const toolkit::Rectangle*> bars = barsOf(objects, 11 + 2 * 21);
  // Twenty results with two bars each. The bars alternate between the expressions, so those of
  // slot 9 are at 18 and 19. The scale has 21 ticks, from 0% to 100% in steps of 5%.
  ASSERT_EQ(bars.size(), 40u);
  EXPECT_EQ(bars[18]->size.Height, static_cast<float>(79.75) / 100.0f * 395);
  EXPECT_EQ(bars[19]->size.Height, static_cast<float>(55.0) / 100.0f * 395);
  EXPECT_EQ(bars[0]->size.Height, 395);
  EXPECT_EQ(bars[1]->size.Height, 395);

  QTest::keyClick(graph, Qt::Key_M);
  EXPECT_EQ(graph->Readout(9),
            "At most 15\n2d20kh1+5: 100 of 400 cases: 25.00%\n"
            "1d20+5: 10 of 20 cases: 50.00%");
  EXPECT_EQ(as<toolkit::Text>(graph->Renderer().Objects().back())->text, "At most each result");
  // Going back to the exact view must restore the first drawing object for object, including the
  // loss of the caption and the old scale.
  QTest::keyClick(graph, Qt::Key_E);
  EXPECT_EQ(describeAll(graph->Renderer().Objects()), plain);
}

// Every key says what it showed: the result, then each expression's cases
// and chance in the view, S the head to head, F1 the keys.
TEST_F(ComparisonWindow, EveryKeyIsSaid) {
  ComparisonCanvas* graph = open("2d20kh1+5; 1d20+5");
  ASSERT_NE(graph, nullptr);
  graph->setFocus();
  struct Step {
    Qt::Key key;
    const char* said;
  };
  // The steps run on one window and build on each other. Home leaves the highlight on 6, and the
  // view and fit keys then name the new mode first and read that same result again. The spoken
  // text replaces the readout's colons and brackets with commas and says "plus" for the sign.
  const Step steps[] = {
      {Qt::Key_Right,
       "Result 6. 2d20kh1+5, 0.25%, 1 of 400 cases, 1 in 400. 1d20+5, 5.00%, 1 of 20 cases"},
      {Qt::Key_Right,
       "Result 7. 2d20kh1+5, 0.75%, 3 of 400 cases, 1 in 133. 1d20+5, 5.00%, 1 of 20 cases"},
      {Qt::Key_End, "Result 25. 2d20kh1+5, 9.75%, 39 of 400 cases. 1d20+5, 5.00%, 1 of 20 cases"},
      {Qt::Key_Home,
       "Result 6. 2d20kh1+5, 0.25%, 1 of 400 cases, 1 in 400. 1d20+5, 5.00%, 1 of 20 cases"},
      {Qt::Key_A,
       "At least each result. At least 6. 2d20kh1+5, 100%, 400 of 400 cases. 1d20+5, "
       "100%, 20 of 20 cases"},
      {Qt::Key_M,
       "At most each result. At most 6. 2d20kh1+5, 0.25%, 1 of 400 cases, 1 in 400. 1d20+5, "
       "5.00%, 1 of 20 cases"},
      {Qt::Key_E,
       "Exactly each result. Result 6. 2d20kh1+5, 0.25%, 1 of 400 cases, 1 in 400. 1d20+5, "
       "5.00%, 1 of 20 cases"},
      {Qt::Key_F,
       "Fit all results on. Result 6. 2d20kh1+5, 0.25%, 1 of 400 cases, 1 in 400. "
       "1d20+5, 5.00%, 1 of 20 cases"},
      {Qt::Key_S,
       "In 8000 cases. 2d20kh1+5 against 1d20+5, higher 64.13%, equal 5.00%, lower 30.88%. "
       "Average difference plus 3.32. 2d20kh1+5, standard deviation 4.71, median 20. 1d20+5, "
       "standard deviation 5.77, median 15"},
      {Qt::Key_F1, nullptr},
  };
  // F1 has no text in the table and comes last, so the notification it leaves can be checked after
  // the loop. The spoken help and the help shown in the tip are two different texts, and the
  // spoken one has to stay under 40 words.
  for (const Step& step : steps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    QTest::keyClick(graph, step.key);
    const std::string said = toolkit::LastNotification(graph);
    if (step.said != nullptr) {
      EXPECT_EQ(said, step.said);
    }
  }
  EXPECT_EQ(toolkit::LastNotification(graph), ComparisonCanvas::SpokenHelp());
  EXPECT_LT(wordsSaid(ComparisonCanvas::SpokenHelp()), 40u);
  EXPECT_EQ(graph->ToolTipText(), ComparisonCanvas::HelpText());
}

TEST_F(ComparisonWindow, TheDescriptionSaysWhichIsBetterAndEachExpressionsFigures) {
  ComparisonCanvas* graph = open("2d20kh1+5; 1d20+8");
  ASSERT_NE(graph, nullptr);
  QAccessibleInterface* described = QAccessible::queryAccessibleInterface(graph);
  ASSERT_NE(described, nullptr);
  // The average difference is 18.825 - 18.5 = 0.325, shown as 0.32. On 1d20+8 each result is
  // equally likely, and the lowest, 9, is named as the most common.
  EXPECT_EQ(described->text(QAccessible::Description).toStdString(),
            "2d20kh1+5 against 1d20+8, higher 49.30%, equal 4.89%, lower 45.81%. Average "
            "difference plus 0.32. 2d20kh1+5, range 6 to 25, average 18.82, most common 25. "
            "1d20+8, range 9 to 28, average 18.50, most common 9");

  // open expects exactly one matching window, so the first has to go before the second comparison
  // is shown.
  closeAllWindows();
  ComparisonCanvas* four = open("3d6; 4d6kh3; 2d10; d20");
  ASSERT_NE(four, nullptr);
  const std::string said =
      QAccessible::queryAccessibleInterface(four)->text(QAccessible::Description).toStdString();
  // With more than two expressions there is no pair to set against each other, so the description
  // starts with how often each one is highest. Only its opening and two fragments are checked.
  EXPECT_TRUE(said.starts_with("Highest. 3d6 in ")) << said;
  EXPECT_NE(said.find(". Tied for highest in "), std::string::npos) << said;
  EXPECT_NE(said.find(". d20, range 1 to 20, average 10.50"), std::string::npos) << said;
}

// Cases beyond 64 bits read with 12 digits at most in the readouts, rounded
// with their power of ten beyond, and with every digit in the table.
TEST_F(ComparisonWindow, CountsBeyond64BitsReadExactly) {
  ComparisonCanvas* graph = open("2d6; 30d6");
  ASSERT_NE(graph, nullptr);
  QTest::keyClick(graph, Qt::Key_F);  // one slot per result
  // The results 2 to 12 and 30 to 180 get a slot each and the gap between them gets none, so slot
  // 11 is already result 30.
  EXPECT_EQ(graph->SlotCount(), 11u + 151u);
  EXPECT_EQ(graph->Readout(11),
            "Result 30\n2d6: 0 of 36 cases: 0%\n30d6: 1 of 2.211 \u00D7 10^23 cases: "
            "4.5 \u00D7 10^-22% (1 in 2.211 \u00D7 10^23)");
  // 36 * 6^30 cases make about 7.959e24. As 12 is below 30, 2d6 is lower in all of them.
  EXPECT_TRUE(graph->SummaryReadout().starts_with(
      "In 7.959 \u00D7 10^24 cases 2d6 is higher in 0 (0%), equal in 0 (0%), lower in "
      "7.959 \u00D7 10^24 (100%)"))
      << graph->SummaryReadout();
  QTest::keyClick(graph, Qt::Key_A);
  // The third line of the readout belongs to the second expression, after the heading and the line
  // of 2d6. Each 30d6 reaches 30, so cases and total are the same rounded number.
  EXPECT_EQ(linesOf(graph->Readout(11)).at(2),
            "30d6: 2.211 \u00D7 10^23 of 2.211 \u00D7 10^23 cases: 100%");
  // Emptied first, so that a table left by an earlier copy cannot pass for this one.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(graph, Qt::Key_C, Qt::ControlModifier);
  const std::vector<std::string> lines =
      linesOf(QGuiApplication::clipboard()->text().toStdString());
  ASSERT_EQ(lines.size(), 1 + 162u);
  EXPECT_EQ(lines.back(), "180\t0\t0%\t0%\t100%\t1\t4.5 \u00D7 10^-22%\t4.5 \u00D7 10^-22%\t100%");
}

TEST_F(ComparisonWindow, CopyTableHasAGroupOfColumnsPerExpression) {
  ComparisonCanvas* graph = open("2d6; 3d6");
  ASSERT_NE(graph, nullptr);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(graph, Qt::Key_A);  // the view leaves the table as it is
  QTest::keyClick(graph, Qt::Key_C, Qt::ControlModifier);
  const std::vector<std::string> lines =
      linesOf(QGuiApplication::clipboard()->text().toStdString());
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0],
            "value\t2d6 cases\t2d6 percent\t2d6 at least\t2d6 at most"
            "\t3d6 cases\t3d6 percent\t3d6 at least\t3d6 at most");
  EXPECT_EQ(lines[1], "2\t1\t2.78%\t100%\t2.78%\t0\t0%\t100%\t0%");
  EXPECT_EQ(lines[6], "7\t6\t16.67%\t58.33%\t58.33%\t15\t6.94%\t90.74%\t16.20%");
  EXPECT_EQ(lines[17], "18\t0\t0%\t0%\t100%\t1\t0.46%\t0.46%\t100%");
  EXPECT_EQ(toolkit::LastNotification(graph), "Table copied, 17 results")
      << "which nothing on screen shows";
}

// Expressions far apart could fill the clipboard with millions of rows; the
// window says why it copies nothing.
TEST_F(ComparisonWindow, CopyTableHoldsAsManyRowsAsOneDistributionAtMost) {
  // The first gives 1 to 1000000 and the second 1000001 to 2000000. They touch without
  // overlapping, so the table would need twice the rows allowed.
  ComparisonCanvas* graph = open("d1000000; d1000000+1000000");
  ASSERT_NE(graph, nullptr);
  // A known text in the clipboard shows that the refused copy left it alone, which an empty
  // clipboard could not tell from a cleared one.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(graph, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  EXPECT_EQ(graph->ToolTipText(),
            "Copy table: 2000000 results are more rows than a copied table holds (at most "
            "1000000)");
  EXPECT_EQ(toolkit::LastNotification(graph),
            "Copy table, 2000000 results are more rows than a copied table holds, at most "
            "1000000");
}

// Neighbouring results are grouped alike for every expression, by the
// results of any of them.
TEST_F(ComparisonWindow, FitAllGroupsEveryExpressionAlike) {
  ComparisonCanvas* graph = open("d1000; d1000+500");
  ASSERT_NE(graph, nullptr);
  // They open fitted, since one slot per result would run past the axis.
  EXPECT_TRUE(graph->Grouped());
  // F switches between fitted and one slot per result. This first press undoes the fit the window
  // opened with, and the next one restores it.
  QTest::keyClick(graph, Qt::Key_F);
  EXPECT_FALSE(graph->Grouped());
  // 1500 results in slots at least 4 wide: those starting left of 900 are built.
  EXPECT_EQ(graph->SlotCount(), 1500u);
  auto& renderer = static_cast<ComparisonCanvasRenderer&>(graph->Renderer());
  // Slots 4 wide with gaps of 2 start at 102 + 6 * i. Number 132 starts at 894 and number 133
  // would start at 900, so 133 of the 1500 are built.
  EXPECT_EQ(renderer.slotSpans.size(), 133u);
  // The most slots that stay at least 4 wide: 129 leave (780 - 260) / 129, about 4.03 each, while
  // 130 would leave 3.98.
  EXPECT_EQ(ComparisonCanvasRenderer::maxSlots(2), 129u);

  QTest::keyClick(graph, Qt::Key_F);
  ASSERT_TRUE(graph->Grouped());
  // 1500 results over at most 129 slots need more than 11 in each, so 12, and 1500 / 12 = 125.
  EXPECT_EQ(graph->SlotCount(), 125u);  // 12 results each
  EXPECT_EQ(renderer.slotSpans.size(), 125u);
  EXPECT_EQ(as<toolkit::Text>(renderer.Objects().back())->text, "All results fitted: 12 per bar");
  // Slot 41 starts at 41 * 12 + 1 = 493. Of its 12 results d1000+500 gives only 501 to 504, hence
  // 4 cases.
  EXPECT_EQ(graph->Readout(41),
            "Results 493 to 504\nd1000: 12 of 1000 cases: 1.20% (1 in 83.3)\n"
            "d1000+500: 4 of 1000 cases: 0.40% (1 in 250)");
  EXPECT_EQ(graph->Readout(124),
            "Results 1489 to 1500\nd1000: 0 of 1000 cases: 0%\n"
            "d1000+500: 12 of 1000 cases: 1.20% (1 in 83.3)");
  // The highest group holds 1.2%, the top of a scale fitted to the data in
  // steps of 0.2%: seven ticks.
  const std::vector<const toolkit::Rectangle*> bars = barsOf(renderer.Objects(), 11 + 7 * 2);
  // Two bars for each of the 125 slots. In the first, results 1 to 12, d1000 fills the scale and
  // d1000+500, which starts at 501, has a bar of no height.
  ASSERT_EQ(bars.size(), 250u);
  EXPECT_EQ(bars[0]->size.Height, 395);
  EXPECT_EQ(bars[1]->size.Height, 0);

  // The highlight stays on the slot that holds its result.
  QTest::keyClick(graph, Qt::Key_Right);
  QTest::keyClick(graph, Qt::Key_Right);
  // When the groups are dissolved, the highlight moves to the first result of its group: 13, which
  // is slot 12 with one slot per result.
  ASSERT_EQ(graph->Highlighted(), std::optional<std::size_t>(1));  // results 13 to 24
  QTest::keyClick(graph, Qt::Key_F);
  EXPECT_EQ(graph->Highlighted(), std::optional<std::size_t>(12));
  EXPECT_EQ(graph->SlotCount(), 1500u);
}

TEST_F(ComparisonWindow, ColoursFollowTheThemeVariant) {
  ComparisonCanvas* graph = open("2d6; 3d6");
  ASSERT_NE(graph, nullptr);
  // Looks the bars up anew on each call, so that it reads what is drawn after the switch of theme
  // and keeps no pointer from before it.
  auto firstBars = [&] {
    const std::vector<const toolkit::Rectangle*> bars = barsOf(graph->Renderer().Objects(), 21);
    return std::vector<toolkit::Color>{bars.at(0)->fillColor, bars.at(1)->fillColor};
  };
  auto background = [&] {
    return as<toolkit::Rectangle>(graph->Renderer().Objects().front())->fillColor;
  };
  const auto light = seriesPalette(toolkit::Variant::light);
  EXPECT_EQ(background(), lightBackground);
  EXPECT_EQ(firstBars(), (std::vector<toolkit::Color>{light[0], light[1]}));

  toolkit::App::Current()->GetSettings().SetVariant(toolkit::Variant::dark);
  // Lets any redraw the change has queued run before the colours are read.
  QCoreApplication::processEvents();
  const auto dark = seriesPalette(toolkit::Variant::dark);
  EXPECT_EQ(background(), darkBackground);
  EXPECT_EQ(firstBars(), (std::vector<toolkit::Color>{dark[0], dark[1]}));
  EXPECT_EQ(as<toolkit::Text>(graph->Renderer().Objects()[3])->color, toolkit::White);
}

// Colours as a viewer with each kind of colour blindness sees them (the
// simulation of Machado, Oliveira and Fernandes at full severity), compared
// in CIELAB.
using Rgb = std::array<double, 3>;

// Turns an sRGB channel of 0 to 255 into linear light of 0 to 1, with the standard's straight
// segment near black. The matrices and the luminance weights below hold for linear light: channel
// 128 is about 0.22 there, not 0.5.
double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Applies a vision's matrix to the linear colour. Some coefficients are negative and some above 1,
// so the result can leave the range 0 to 1 and is clamped back to it.
Rgb seenAs(toolkit::Color c, const std::array<Rgb, 3>& m) {
  const Rgb l{linear(c.R), linear(c.G), linear(c.B)};
  Rgb out{};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = std::clamp(m[i][0] * l[0] + m[i][1] * l[1] + m[i][2] * l[2], 0.0, 1.0);
  return out;
}

// Takes linear RGB through XYZ to CIELAB, where distance follows perceived difference. X and Z are
// divided by those of the white point and Y needs no division, so white comes out at a lightness
// of 100 with almost no colour.
Rgb lab(const Rgb& l) {
  const double x = (0.4124 * l[0] + 0.3576 * l[1] + 0.1805 * l[2]) / 0.95047;
  const double y = 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
  const double z = (0.0193 * l[0] + 0.1192 * l[1] + 0.9505 * l[2]) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The contrast ratio of the web accessibility guidelines. The 0.05 keeps black from dividing by
// zero, and the larger value goes on top, so the order of arguments does not matter: white and
// black give 1.05 / 0.05 = 21.
double contrast(toolkit::Color a, toolkit::Color b) {
  auto luminance = [](toolkit::Color c) {
    return 0.2126 * linear(c.R) + 0.7152 * linear(c.G) + 0.0722 * linear(c.B);
  };
  const double la = luminance(a) + 0.05;
  const double lb = luminance(b) + 0.05;
  return std::max(la, lb) / std::min(la, lb);
}

TEST(SeriesPalette, ColourBlindViewersTellEveryPairApartOnEitherBackground) {
  // The first matrix leaves colours as they are, so typical vision runs through the same check as
  // the three kinds of colour blindness.
  const std::pair<const char*, std::array<Rgb, 3>> visions[] = {
      {"typical", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
      {"protanopia",
       {{{0.152286, 1.052583, -0.204868},
         {0.114503, 0.786281, 0.099216},
         {-0.003882, -0.048116, 1.051998}}}},
      {"deuteranopia",
       {{{0.367322, 0.860646, -0.227968},
         {0.280085, 0.672501, 0.047413},
         {-0.011820, 0.042940, 0.968881}}}},
      {"tritanopia",
       {{{1.255528, -0.076749, -0.178779},
         {-0.078411, 0.930809, 0.147602},
         {0.004733, 0.691367, 0.303900}}}},
  };
  const std::pair<toolkit::Variant, toolkit::Color> variants[] = {
      {toolkit::Variant::light, lightBackground}, {toolkit::Variant::dark, darkBackground}};
  for (auto [variant, background] : variants) {
    const std::vector<toolkit::Color>& palette = seriesPalette(variant);
    // The palette needs one colour for each expression that can be compared, no fewer.
    ASSERT_EQ(palette.size(), maxCompared);
    for (const toolkit::Color& c : palette) {
      // Bars stand out from the background as graphics must (3:1).
      EXPECT_GE(contrast(c, background), 3.0);
    }
    for (const auto& [name, matrix] : visions) {
      // Starting j after i takes each pair once, six pairs for four colours.
      for (std::size_t i = 0; i < palette.size(); ++i)
        for (std::size_t j = i + 1; j < palette.size(); ++j) {
          const Rgb a = lab(seenAs(palette[i], matrix));
          const Rgb b = lab(seenAs(palette[j], matrix));
          const double difference = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
          // Far beyond the just noticeable difference of about 2.3.
          EXPECT_GE(difference, 15) << name << ": colours " << i << " and " << j;
        }
    }
  }
}

TEST_F(ComparisonWindow, RejectedComparisonPrintsOneLineAndOpensNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"2d6; 3x",
       "Error calculating statistics: expression 2 of 2: unexpected character at position 1: "
       "'x'\n"},
      {"2d6;", "Error calculating statistics: expression 2 of 2 is empty\n"},
      {"1;2;3;4;5", "Error calculating statistics: too many expressions: 5 (at most 4)\n"},
  };
  for (auto [text, line] : cases) {
    SCOPED_TRACE(text);
    // The capture begins just before the call and is ended by reading it, once per case, so each
    // line is compared without the output of the others.
    testing::internal::CaptureStdout();
    ShowComparisonWindow(text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    EXPECT_TRUE(openWindows("Statistics: ").empty());
  }
}

TEST_F(ComparisonWindow, EscapeAndCtrlWClose) {
  // The first key closes the window, so each one gets a window of its own.
  for (auto [key, modifiers] :
       {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers{}}, {Qt::Key_W, Qt::ControlModifier}}) {
    ComparisonCanvas* graph = open("d4; d6");
    ASSERT_NE(graph, nullptr);
    QTest::keyClick(graph, key, modifiers);
    QCoreApplication::processEvents();
    EXPECT_TRUE(openWindows("Statistics: ").empty());
  }
}

// Keeps the drawing order, in which a caption comes last. The pointers lead to objects of the
// current drawing, so fetch them again after a key that redraws.
std::vector<const toolkit::Text*> textsOf(ComparisonCanvas* graph) {
  std::vector<const toolkit::Text*> texts;
  for (const DrawnObject& object : graph->Renderer().Objects())
    if (const auto* t = as<toolkit::Text>(object)) texts.push_back(t);
  return texts;
}

// Takes the text's position as the upper left corner and its measured size as the extent.
QRectF boxOf(const toolkit::Text& text) {
  const toolkit::Size size = const_cast<toolkit::Text&>(text).MinSize();
  return QRectF(text.position.X, text.position.Y, size.Width, size.Height);
}

// Two d1000000 showed an empty graph, and fitted kept a 0-5% scale for
// bars of 0.78% and ran their value labels together; they open fitted, on
// a scale of the data's size with labels apart, as the single window does.
TEST_F(ComparisonWindow, FitScalesAndLabelsAsTheStatisticsWindowDoes) {
  ComparisonCanvas* graph = open("d1000000; d1000000");
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->FitAll());
  ASSERT_TRUE(graph->Grouped());
  // A million results over at most 129 slots make 7751.9 each, rounded up to 7752. A full slot
  // then holds 0.78% of the cases, which is why the scale ends at 0.8%.
  EXPECT_EQ(graph->SlotCount(), 129u);  // 7752 results each
  std::vector<std::string> ticks;
  std::vector<QRectF> values;
  std::string caption;
  // The texts are told apart by place: tick labels stand at x 50 and value labels at y 480. The
  // caption is whatever the loop sees last.
  for (const toolkit::Text* text : textsOf(graph)) {
    if (text->position.X == 50) ticks.push_back(text->text);
    if (text->position.Y == 480) values.push_back(boxOf(*text));
    caption = text->text;
  }
  EXPECT_EQ(ticks, (std::vector<std::string>{"0.0%", "0.1%", "0.2%", "0.3%", "0.4%", "0.5%", "0.6%",
                                             "0.7%", "0.8%"}));
  EXPECT_EQ(caption, "All results fitted: 7752 per bar");
  // Without enough labels the check for gaps between neighbours would pass with little or nothing
  // to compare.
  ASSERT_GE(values.size(), 5u);
  for (std::size_t i = 1; i < values.size(); ++i)
    EXPECT_LT(values[i - 1].right() + 2, values[i].left()) << "labels " << i - 1 << ", " << i;
  for (const QRectF& box : values) {
    EXPECT_GE(box.left(), 0);
    EXPECT_LE(box.right(), 900);
  }
  // Every slot is on the axis, and the tallest reach above its middle.
  const auto& renderer = static_cast<ComparisonCanvasRenderer&>(graph->Renderer());
  ASSERT_EQ(renderer.slotSpans.size(), 129u);
  EXPECT_LE(renderer.slotSpans.back().first + renderer.slotSpans.back().second, 880);
  // y grows downwards, so the smallest top belongs to the tallest bar. A bar of 0.7752% on a scale
  // of 0.8% tops out near 87, well above the middle at 272.5.
  EXPECT_LT(*std::min_element(renderer.slotTops.begin(), renderer.slotTops.end()), 75 + 395.0f / 2);
  QTest::keyClick(graph, Qt::Key_F);
  EXPECT_FALSE(graph->Grouped());
}

// The y caption struck the 55% and 60% ticks of the At least view.
TEST_F(ComparisonWindow, TheYCaptionAvoidsTheTicks) {
  // Three views of three texts, because the width of the tick labels changes with the scale, as
  // from "0.8%" to "100%".
  for (const Qt::Key view : {Qt::Key_E, Qt::Key_A, Qt::Key_M}) {
    for (const char* text : {"2d20kh1+5; 1d20+8", "d4; d6", "d1000000; d1000000"}) {
      SCOPED_TRACE(std::string(text) + " " + std::to_string(view));
      ComparisonCanvas* graph = open(text);
      ASSERT_NE(graph, nullptr);
      QTest::keyClick(graph, view);
      const toolkit::Text* caption = nullptr;
      std::vector<const toolkit::Text*> others;
      for (const toolkit::Text* t : textsOf(graph)) {
        if (t->text == "Probability (%)") {
          caption = t;
        } else {
          others.push_back(t);
        }
      }
      ASSERT_NE(caption, nullptr);
      EXPECT_GE(caption->position.X, 0);
      for (const toolkit::Text* other : others)
        EXPECT_FALSE(boxOf(*caption).intersects(boxOf(*other))) << other->text;
      // open expects a single matching window, so this one has to be gone before the next round.
      // Sending the deferred deletions by hand runs them now instead of on a later return to the
      // event loop. graph and the text pointers are not to be used after this.
      window->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

// Two expressions written alike had columns of the same names.
TEST_F(ComparisonWindow, CopyTableNumbersTheColumnsOfExpressionsWrittenAlike) {
  ComparisonCanvas* graph = open("d4; 2d2; d4");
  ASSERT_NE(graph, nullptr);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(graph, Qt::Key_C, Qt::ControlModifier);
  const std::vector<std::string> lines =
      linesOf(QGuiApplication::clipboard()->text().toStdString());
  // d4 gives 1 to 4 and 2d2 gives 2 to 4, so there are four results and a header. The number in
  // brackets is the expression's place in the comparison, which is why the second d4 is (3), and
  // 2d2, written once, has none.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "value\td4 (1) cases\td4 (1) percent\td4 (1) at least\td4 (1) at most"
            "\t2d2 cases\t2d2 percent\t2d2 at least\t2d2 at most"
            "\td4 (3) cases\td4 (3) percent\td4 (3) at least\td4 (3) at most");
  EXPECT_EQ(lines[1], "1\t1\t25.00%\t100%\t25.00%\t0\t0%\t100%\t0%\t1\t25.00%\t100%\t25.00%");
}

// A readout is never wider than half the window, and leaves its slot clear.
TEST_F(ComparisonWindow, AReadoutIsNoWiderThanHalfTheWindow) {
  // Two long names in one comparison give readout lines that would pass half the window if nothing
  // limited their width.
  const std::string longOne = "1d20+1d20+1d20+1d20+1d20+1d20+1d20+1d20+1d20+1d20+1d20+1d20+1";
  const std::string text = longOne + "; " + longOne + "+1; 2d6; 3d6";
  ComparisonCanvas* graph = open(text.c_str());
  ASSERT_NE(graph, nullptr);
  graph->setFocus();
  // Home and End put the highlight at the two edges of the plot, where the tip has room on
  // opposite sides.
  for (const Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Left}) {
    QTest::keyClick(graph, key);
    auto* tip = graph->findChild<QWidget*>(QStringLiteral("toolkitTip"));
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_LE(tip->width(), window->width() / 2);
    const auto& renderer = static_cast<ComparisonCanvasRenderer&>(graph->Renderer());
    ASSERT_TRUE(graph->Highlighted().has_value());
    const auto [x, width] = renderer.slotSpans.at(*graph->Highlighted());
    // The tip's geometry is compared in screen coordinates, so the slot is mapped to them too. Its
    // width is rounded up so that a partly covered pixel column still counts as slot.
    const QRect slot(graph->mapToGlobal(QPoint(static_cast<int>(x), 75)),
                     QSize(static_cast<int>(std::ceil(width)), 395));
    EXPECT_FALSE(tip->geometry().intersects(slot));
  }
}

}  // namespace
}  // namespace kestrune
