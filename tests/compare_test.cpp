/*
 * Tests how a text of several dice expressions is split, analysed, compared and laid out as a
 * table. The helpers partsOf and figures turn results and errors into plain strings, so one
 * expectation covers a whole outcome. Head to head counts are held against fixed figures, against
 * bruteForce, which rolls the dice of everyCase one combination at a time, and, where that would
 * take too long, against a sum over pairs or triples of results. The tests share no state and can
 * run in any order.
 */
#include "core/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "core/odds.h"
#include "core/statistics.h"
#include "tests/lines.h"

namespace kestrune {
namespace {

// Success and failure come back in the same shape: an error becomes a single element starting with
// "error: ", so a table of cases can hold both. The limit is handed through to splitExpressions,
// which lets the same helper check maxCompared and maxRolledTogether.
std::vector<std::string> partsOf(std::string_view text, std::size_t most) {
  auto parts = splitExpressions(text, most);
  if (!parts) return {"error: " + parts.error().message};
  return {parts->begin(), parts->end()};
}

TEST(Compare, SplitsAtSemicolonsAndTrimsEachExpression) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  };
  // A semicolon at either end still makes a part, so "3d6;" counts as two expressions of which the
  // second is empty. Trimming covers tabs, line breaks and the no-break space as well as plain
  // spaces. Eight semicolons make nine parts, and the count is refused before the first empty part
  // is named.
  const Case cases[] = {
      {"3d6", {"3d6"}},
      {"  3d6 ", {"3d6"}},
      {"2d20kh1+5; 1d20+8", {"2d20kh1+5", "1d20+8"}},
      {"a;b;c;d", {"a", "b", "c", "d"}},
      {"\t2d6 \u00A0;\n3d6 ", {"2d6", "3d6"}},
      {"3d6;", {"error: expression 2 of 2 is empty"}},
      {";3d6", {"error: expression 1 of 2 is empty"}},
      {"2d6; ;3d6", {"error: expression 2 of 3 is empty"}},
      {"", {"error: expression 1 of 1 is empty"}},
      {"1;2;3;4;5", {"error: too many expressions: 5 (at most 4)"}},
      // Counted before anything is split, so a flood of them costs nothing.
      {";;;;;;;;", {"error: too many expressions: 9 (at most 4)"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(partsOf(c.text, maxCompared), c.parts) << c.text;
  // Six expressions are more than maxCompared allows, so this passes only because the limit
  // belongs to the caller and not to the splitting.
  EXPECT_EQ(partsOf("4d6kh3;4d6kh3;4d6kh3;4d6kh3;4d6kh3;4d6kh3", maxRolledTogether).size(), 6u);
  EXPECT_TRUE(isSeveral("2d6;3d6"));
  EXPECT_FALSE(isSeveral("2d6+3d6"));
}

TEST(Compare, ExpressionsAreAnalysedInOrderAndTheFirstFailureNamesItsPlace) {
  // The spaces around the first expression must not survive into its stored name, which is
  // compared as "2d6" below. The totals are the numbers of cases, 6 * 6 = 36 and 6 * 6 * 6 = 216.
  auto compared = CompareExpressions(" 2d6 ;3d6");
  ASSERT_TRUE(compared.has_value());
  ASSERT_EQ(compared->size(), 2u);
  EXPECT_EQ((*compared)[0].expression, "2d6");
  EXPECT_EQ((*compared)[0].stats.Total, 36);
  EXPECT_EQ((*compared)[1].expression, "3d6");
  EXPECT_EQ((*compared)[1].stats.Total, 216);

  struct Refusal {
    const char* text;
    const char* message;
  };
  // Positions count from zero inside the trimmed expression, not in the whole text: in "3x" the
  // 'x' is at 1. In "d0; 3x" both halves are wrong and the first is reported. An empty part or too
  // many parts is refused with the splitter's own message, without the "expression n of m:"
  // prefix. Three d1000000 give 3 to 3000000, hence 2999998 results.
  const Refusal refusals[] = {
      {"2d6; 3x", "expression 2 of 2: unexpected character at position 1: 'x'"},
      {"d0; 3x", "expression 1 of 2: no valid outcomes for expression"},
      {"2d6;;3d6", "expression 2 of 3 is empty"},
      {"1;2;3;4;5", "too many expressions: 5 (at most 4)"},
      {"2d6; 3d1000000",
       "expression 2 of 2: too many outcomes: 3d1000000 has 2999998 possible "
       "results (at most 2097152)"},
  };
  for (const Refusal& r : refusals) {
    auto refused = CompareExpressions(r.text);
    // Ends the test here if the text was accepted, because the next line reads an error that would
    // not exist.
    ASSERT_FALSE(refused.has_value()) << r.text;
    EXPECT_EQ(refused.error().message, r.message);
  }
}

// An expression that fails is recorded as a test failure and replaced by empty statistics, so the
// later ones keep their index. ASSERT cannot be used here because the function returns a value.
HeadToHead headToHeadOf(const std::vector<std::string>& expressions) {
  std::vector<DiceStatistics> stats;
  for (const std::string& e : expressions) {
    auto s = CalculateDiceStatistics(e);
    EXPECT_TRUE(s.has_value()) << e;
    stats.push_back(s ? *s : DiceStatistics{});
  }
  // The addresses are taken in a second pass, once stats has stopped growing. Taken inside the
  // first loop, they would dangle as soon as push_back moved the elements to a larger block.
  std::vector<const DiceStatistics*> pointers;
  for (const DiceStatistics& s : stats)
    pointers.push_back(&s);
  return headToHead(pointers);
}

// One line per expression in the order given, then the ties, then the number of combinations.
// bruteForce writes the same lines, and the two are compared as text, so a change of format has to
// be made in both.
std::vector<std::string> figures(const HeadToHead& h) {
  std::vector<std::string> out;
  for (const JointCount& c : h.highest)
    out.push_back(c.str() + " " + percentText(c, h.total));
  out.push_back("tied " + h.tied.str() + " " + percentText(h.tied, h.total));
  out.push_back("of " + h.total.str());
  return out;
}

TEST(Compare, HeadToHeadOfEqualAndOfDifferentRolls) {
  // Two equal rolls must win equally often: 758137 twice plus 163342 ties is 1296 * 1296 =
  // 1679616. In the second pair 3944 + 3665 + 391 is 400 * 20 = 8000.
  EXPECT_EQ(figures(headToHeadOf({"4d6kh3", "4d6kh3"})),
            (std::vector<std::string>{"758137 45.14%", "758137 45.14%", "tied 163342 9.72%",
                                      "of 1679616"}));
  EXPECT_EQ(figures(headToHeadOf({"2d20kh1+5", "1d20+8"})),
            (std::vector<std::string>{"3944 49.30%", "3665 45.81%", "tied 391 4.89%", "of 8000"}));
}

// A roll of `count` dice of `sides` faces, keeping the `kept` highest (all
// when 0) or lowest, plus `plus`: every case of it, one result per case.
struct Roll {
  int count;
  int sides;
  int kept = 0;
  bool lowest = false;
  int plus = 0;
};

// Counts through the faces like an odometer whose first die turns fastest. Two dice of two faces
// go (1,1), (2,1), (1,2), (2,2) and give 2, 3, 3, 4. The result has sides to the power of count
// entries with duplicates kept, since each entry stands for one equally likely case, so the rolls
// must stay small.
std::vector<std::int64_t> everyCase(const Roll& roll) {
  std::vector<std::int64_t> results;
  std::vector<int> faces(static_cast<std::size_t>(roll.count), 1);
  for (;;) {
    std::vector<int> sorted = faces;
    std::sort(sorted.begin(), sorted.end());
    // Puts the dice that count at the front, whichever end is kept. The faces 3, 5, 1, 5 with
    // three kept give 5 + 5 + 3 = 13, or 1 + 3 + 5 = 9 for the lowest.
    if (!roll.lowest) std::reverse(sorted.begin(), sorted.end());
    const std::size_t kept = roll.kept == 0 ? sorted.size() : static_cast<std::size_t>(roll.kept);
    std::int64_t sum = roll.plus;
    for (std::size_t i = 0; i < kept; ++i)
      sum += sorted[i];
    results.push_back(sum);
    // Carries to the next die: with six faces, {6, 6, 2, 1} resets the first two dice to 1 and
    // becomes {1, 1, 3, 1}. When the carry runs past the last die, the count has wrapped round and
    // each case has been seen once.
    std::size_t d = 0;
    while (d < faces.size() && faces[d] == roll.sides)
      faces[d++] = 1;
    if (d == faces.size()) break;
    ++faces[d];
  }
  return results;
}

// Every combination of one case of each roll, counted by which is highest.
std::vector<std::string> bruteForce(const std::vector<Roll>& rolls) {
  std::vector<std::vector<std::int64_t>> cases;
  for (const Roll& r : rolls)
    cases.push_back(everyCase(r));
  std::vector<std::int64_t> highest(rolls.size(), 0);
  std::int64_t tied = 0;
  std::int64_t total = 0;
  std::vector<std::int64_t> values(rolls.size());
  // Fills values one roll at a time and counts a combination once the last is set. It is a
  // std::function because the lambda has to call itself by name. The work grows with the product
  // of the case counts; the largest case below visits 1296 * 1296 combinations.
  std::function<void(std::size_t)> visit = [&](std::size_t i) {
    if (i == rolls.size()) {
      ++total;
      const std::int64_t top = *std::max_element(values.begin(), values.end());
      // A top value shared by two or more rolls belongs to none of them, even when a further roll
      // is lower: 7, 7, 3 is a tie.
      if (std::count(values.begin(), values.end(), top) > 1) {
        ++tied;
      } else {
        ++highest[static_cast<std::size_t>(std::max_element(values.begin(), values.end()) -
                                           values.begin())];
      }
      return;
    }
    for (std::int64_t v : cases[i]) {
      values[i] = v;
      visit(i + 1);
    }
  };
  visit(0);
  std::vector<std::string> out;
  for (std::int64_t h : highest)
    out.push_back(std::to_string(h) + " " + percentText(h, total));
  out.push_back("tied " + std::to_string(tied) + " " + percentText(tied, total));
  out.push_back("of " + std::to_string(total));
  return out;
}

TEST(Compare, HeadToHeadAgreesWithEveryCombinationOfDice) {
  struct Case {
    std::vector<std::string> expressions;
    std::vector<Roll> rolls;
  };
  // Each expression is written a second time as a Roll, in the order count, sides, kept, lowest,
  // plus, and both must describe the same dice. So {2, 20, 1, false, 5} is 2d20kh1+5, and a kept
  // of 0 keeps every die.
  const Case cases[] = {
      {{"4d6kh3", "4d6kh3"}, {{4, 6, 3}, {4, 6, 3}}},
      {{"2d20kh1+5", "1d20+8"}, {{2, 20, 1, false, 5}, {1, 20, 0, false, 8}}},
      {{"3d6", "2d8+1"}, {{3, 6}, {2, 8, 0, false, 1}}},
      {{"4d6kl3", "2d10"}, {{4, 6, 3, true}, {2, 10}}},
      {{"2d6", "3d4", "d12"}, {{2, 6}, {3, 4}, {1, 12}}},
      {{"2d6", "3d4", "d12", "d10+1"}, {{2, 6}, {3, 4}, {1, 12}, {1, 10, 0, false, 1}}},
      {{"d6", "d6", "d6", "d6"}, {{1, 6}, {1, 6}, {1, 6}, {1, 6}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(figures(headToHeadOf(c.expressions)), bruteForce(c.rolls)) << c.expressions[0];
}

// Totals whose product passes 128 bits are counted in unbounded integers;
// the counts are checked against every triple of results.
TEST(Compare, HeadToHeadBeyond128Bits) {
  // Together these roll 24 + 24 + 23 = 71 dice of six faces, and 6^71 lies between 2^183 and
  // 2^184. Each total alone, at most 6^24, still fits in 64 bits, so the plain Results and Total
  // can be read below.
  const std::vector<std::string> expressions = {"24d6L", "24d6H", "23d6kh2"};
  const HeadToHead h = headToHeadOf(expressions);
  std::vector<DiceStatistics> stats;
  for (const std::string& e : expressions)
    stats.push_back(*CalculateDiceStatistics(e));
  // Guards the purpose of the test: with smaller expressions the counts would match without
  // passing 128 bits.
  EXPECT_GT(h.total, JointCount(1) << 128);
  std::vector<JointCount> highest(3);
  JointCount tied = 0;
  for (const auto& [a, ca] : stats[0].Results)
    for (const auto& [b, cb] : stats[1].Results)
      for (const auto& [c, cc] : stats[2].Results) {
        // Converting the first factor makes the whole product run in JointCount; ca * cb by itself
        // would be worked out in 64 bits and could overflow.
        const JointCount n = JointCount(ca) * cb * cc;
        const std::int64_t top = std::max({a, b, c});
        // The comparisons add up to the number of rolls that stand at the top. If that is one, the
        // chain of conditions below finds its index.
        if ((a == top) + (b == top) + (c == top) > 1) {
          tied += n;
        } else {
          highest[a == top ? 0 : b == top ? 1 : 2] += n;
        }
      }
  EXPECT_EQ(h.highest, highest);
  EXPECT_EQ(h.tied, tied);
  EXPECT_EQ(h.total, JointCount(stats[0].Total) * stats[1].Total * stats[2].Total);
}

// The chances of a head to head are read from counts of any size.
TEST(Compare, PercentOfCountsBeyond64Bits) {
  const JointCount big = JointCount(1) << 200;
  struct Case {
    JointCount cases;
    JointCount total;
    const char* text;
  };
  // Tiny chances keep a power of ten instead of reading as 0%: one case in 2^200 is 6.2e-61, or
  // 6.2e-59 percent. One case short of all is written as its distance from 100, so "0%" and "100%"
  // stand for the exact ends.
  const Case cases[] = {
      {big / 2, big, "50.00%"},
      {big / 3, big, "33.33%"},
      {2 * big / 3 + 1, big, "66.67%"},
      {0, big, "0%"},
      {big, big, "100%"},
      {1, big, "6.2 \u00D7 10^-59%"},
      {big - 1, big, "(100 \u2212 6.2 \u00D7 10^-59)%"},
      {6, 36, "16.67%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(percentText(c.cases, c.total), c.text);
}

// An expression whose cases pass 64 bits makes the whole comparison count
// wide: the figures of the others stay what they are alone.
TEST(Compare, ComparisonWithWideCounts) {
  auto wide = CompareExpressions("2d6; 30d6");
  auto narrow = CompareExpressions("2d6; 3d6");
  ASSERT_TRUE(wide.has_value() && narrow.has_value());
  ASSERT_TRUE((*wide)[1].stats.IsWide());
  const JointOdds odds = jointOddsOf(statsOf(*wide));
  // All expressions share one element type, so 30d6 with its 6^30 cases puts 2d6 into WideOdds
  // too.
  odds.visit([](const auto& each) {
    EXPECT_TRUE((std::is_same_v<std::decay_t<decltype(each)>, std::vector<WideOdds>>));
  });
  const JointOdds narrowOdds = jointOddsOf(statsOf(*narrow));
  ASSERT_EQ(odds.size(), 2u);
  // The chances of 2d6 read the same beside wide counts as beside 64-bit ones.
  for (std::int64_t low = 1; low <= 13; ++low) {
    // The ranges hold two results each and reach past both ends of 2d6, from 1 to 2 up to 13 to
    // 14, where no result is left.
    for (const OddsView view : {OddsView::exactly, OddsView::atLeast, OddsView::atMost}) {
      const std::vector<Probability> beside = odds.chancesOver(low, low + 1, view);
      const std::vector<Probability> alone = narrowOdds.chancesOver(low, low + 1, view);
      EXPECT_EQ(beside[0].percentText(), alone[0].percentText()) << low;
      EXPECT_EQ(beside[0].casesText(), alone[0].casesText()) << low;
      // Wide percentages are the exact quotient rounded once.
      EXPECT_DOUBLE_EQ(odds.percentsOver(low, low + 1, view)[0],
                       narrowOdds.percentsOver(low, low + 1, view)[0])
          << low;
    }
  }
  EXPECT_EQ(odds.chancesOver(30, 30, OddsView::exactly)[1].totalText(), "221073919720733357899776");
  EXPECT_EQ(odds.percentile(0, 50), 7);
  EXPECT_EQ(odds.percentile(1, 50), 105);
  EXPECT_EQ(odds.standardDeviation(0), narrowOdds.standardDeviation(0));

  const std::vector<std::string> wideLines = linesOf(jointTable({"2d6", "30d6"}, odds));
  const std::vector<std::string> narrowLines = linesOf(jointTable({"2d6", "3d6"}, narrowOdds));
  ASSERT_EQ(wideLines.size(), 1 + 11 + 151u);  // 2 to 12, 30 to 180
  // Cuts a row before its fifth tab, which leaves the value and the four cells of 2d6. Rows 1 to
  // 11 hold the results 2 to 12 in both tables, so they can be compared index by index.
  auto twoD6Cells = [](const std::string& line) {
    std::size_t tab = 0;
    for (int i = 0; i < 5; ++i)
      tab = line.find('\t', tab + 1);
    return line.substr(0, tab);
  };
  for (std::size_t i = 1; i <= 11; ++i)
    EXPECT_EQ(twoD6Cells(wideLines[i]), twoD6Cells(narrowLines[i]));
  EXPECT_EQ(wideLines[12], "30\t0\t0%\t0%\t100%\t1\t4.5 \u00D7 10^-22%\t100%\t4.5 \u00D7 10^-22%");

  // Against every pair of results, in unbounded integers.
  const HeadToHead h = headToHead(statsOf(*wide));
  // The statistics keep their own width, Results for 2d6 and WideResults for 30d6, even though the
  // joint odds are wide for both. As 2d6 ends at 12 and 30d6 starts at 30, both sums come to 0 and
  // the whole total falls to 30d6.
  JointCount higher = 0;
  JointCount equal = 0;
  for (const auto& [a, ca] : (*wide)[0].stats.Results)
    for (const auto& [b, cb] : (*wide)[1].stats.WideResults) {
      if (a > b) higher += ca * cb;
      if (a == b) equal += ca * cb;
    }
  EXPECT_EQ(h.total, 36 * (*wide)[1].stats.WideTotal);
  EXPECT_EQ(h.highest[0], higher);
  EXPECT_EQ(h.tied, equal);
  EXPECT_EQ(h.highest[0] + h.highest[1] + h.tied, h.total);
  EXPECT_EQ(unionOfResults(statsOf(*wide)).size(), 162u);
}

TEST(Compare, JointTableOf2d6And3d6) {
  auto compared = CompareExpressions("2d6; 3d6");
  ASSERT_TRUE(compared.has_value());
  const std::string table = jointTable({"2d6", "3d6"}, jointOddsOf(statsOf(*compared)));
  const std::string header =
      "value\t2d6 cases\t2d6 percent\t2d6 at least\t2d6 at most"
      "\t3d6 cases\t3d6 percent\t3d6 at least\t3d6 at most";
  // At 7, 2d6 has 6 cases and 21 of 36 on either side with 7 included, 58.33% both ways. Beyond
  // its own results an expression still fills its cells: 2d6 at 13 has no cases, is never at least
  // 13 and always at most 13.
  EXPECT_EQ(linesOf(table), (std::vector<std::string>{
                                header,
                                "2\t1\t2.78%\t100%\t2.78%\t0\t0%\t100%\t0%",
                                "3\t2\t5.56%\t97.22%\t8.33%\t1\t0.46%\t100%\t0.46%",
                                "4\t3\t8.33%\t91.67%\t16.67%\t3\t1.39%\t99.54%\t1.85%",
                                "5\t4\t11.11%\t83.33%\t27.78%\t6\t2.78%\t98.15%\t4.63%",
                                "6\t5\t13.89%\t72.22%\t41.67%\t10\t4.63%\t95.37%\t9.26%",
                                "7\t6\t16.67%\t58.33%\t58.33%\t15\t6.94%\t90.74%\t16.20%",
                                "8\t5\t13.89%\t41.67%\t72.22%\t21\t9.72%\t83.80%\t25.93%",
                                "9\t4\t11.11%\t27.78%\t83.33%\t25\t11.57%\t74.07%\t37.50%",
                                "10\t3\t8.33%\t16.67%\t91.67%\t27\t12.50%\t62.50%\t50.00%",
                                "11\t2\t5.56%\t8.33%\t97.22%\t27\t12.50%\t50.00%\t62.50%",
                                "12\t1\t2.78%\t2.78%\t100%\t25\t11.57%\t37.50%\t74.07%",
                                "13\t0\t0%\t0%\t100%\t21\t9.72%\t25.93%\t83.80%",
                                "14\t0\t0%\t0%\t100%\t15\t6.94%\t16.20%\t90.74%",
                                "15\t0\t0%\t0%\t100%\t10\t4.63%\t9.26%\t95.37%",
                                "16\t0\t0%\t0%\t100%\t6\t2.78%\t4.63%\t98.15%",
                                "17\t0\t0%\t0%\t100%\t3\t1.39%\t1.85%\t99.54%",
                                "18\t0\t0%\t0%\t100%\t1\t0.46%\t0.46%\t100%",
                            }));
}

TEST(Compare, UnionAndRowsOverValuesBetweenResults) {
  auto compared = CompareExpressions("d6*2; d4*3");
  ASSERT_TRUE(compared.has_value());
  const DiceStatistics& even = (*compared)[0].stats;
  const DiceStatistics& threes = (*compared)[1].stats;
  // The shared results 6 and 12 appear once.
  EXPECT_EQ(unionOfResults({&even, &threes}),
            (std::vector<std::int64_t>{2, 3, 4, 6, 8, 9, 10, 12}));

  // Ranges without gaps that overlap or touch make one range; apart, they
  // keep their gap.
  const std::pair<const char*, std::vector<std::int64_t>> unions[] = {
      {"d4+4; d4", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"d3; d2+1; 2", {1, 2, 3}},
      {"d2; d2+3", {1, 2, 4, 5}},
      {"d2*2; d4", {1, 2, 3, 4}},
      {"d2; 5; d2+2", {1, 2, 3, 4, 5}},
  };
  for (const auto& [text, values] : unions) {
    auto c = CompareExpressions(text);
    ASSERT_TRUE(c.has_value()) << text;
    std::vector<const DiceStatistics*> stats;
    for (const Compared& e : *c)
      stats.push_back(&e.stats);
    EXPECT_EQ(unionOfResults(stats), values) << text;
  }

  // The first result not below a value, for a range and for results apart.
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // Each pair is a value and the index expected for it; past the last result that is the length of
  // the axis. For d2 and d2+3 the axis is 1, 2, 4, 5, so 3 falls in the gap and gives 2, the place
  // of 4.
  const std::pair<const char*, std::vector<std::pair<std::int64_t, std::size_t>>> bounds[] = {
      {"d4+4; d4", {{-most, 0}, {1, 0}, {5, 4}, {8, 7}, {9, 8}, {most, 8}}},
      {"d2; d2+3", {{-most, 0}, {2, 1}, {3, 2}, {5, 3}, {6, 4}, {most, 4}}},
  };
  for (const auto& [text, cases] : bounds) {
    auto c = CompareExpressions(text);
    ASSERT_TRUE(c.has_value()) << text;
    const ResultAxis axis = axisOfResults(statsOf(*c));
    for (auto [value, place] : cases)
      EXPECT_EQ(axis.lowerBound(value), place) << text << " at " << value;
  }

  const Odds odds = oddsOf(even);
  struct Case {
    std::int64_t low, high, cases, atLeast, atMost;
  };
  // The chance of at least counts from the low end of the range and at most up to its high end.
  // For 4 to 8 on d6*2 that is 4 to 12, five cases, and 2 to 8, four cases, with three inside.
  const Case cases[] = {
      {3, 3, 0, 5, 1},    // between two results
      {1, 1, 0, 6, 0},    // below every result
      {13, 13, 0, 0, 6},  // above every result
      {4, 8, 3, 5, 4},    // a group
      {2, 12, 6, 6, 6},   // everything
      {-5, 1, 0, 6, 0},   // a group of no result
  };
  for (const Case& c : cases) {
    const OddsRow row = rowOver(odds, c.low, c.high);
    EXPECT_EQ(row.cases, c.cases) << c.low << " to " << c.high;
    EXPECT_EQ(row.atLeast, c.atLeast) << c.low << " to " << c.high;
    EXPECT_EQ(row.atMost, c.atMost) << c.low << " to " << c.high;
  }
}

TEST(Compare, RowsOverTotalsNear2To63) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t half = std::int64_t{1} << 62;
  // The two rows split a total of 2^63 - 1, the largest 64-bit value, into 2^62 and the rest.
  // Adding the at least count of 1 to the at most count of 2 would already overflow, while the
  // cases of both rows together just fit.
  const Odds odds{most, {{1, 1, half, most, half}, {2, 2, most - half, most - half, most}}};
  const OddsRow both = rowOver(odds, 1, 2);
  EXPECT_EQ(both.cases, most);
  EXPECT_EQ(rowOver(odds, 2, 5).cases, most - half);
  EXPECT_EQ(rowOver(odds, 0, 1).cases, half);
}

TEST(Compare, HeaderCellsStayOneCellEach) {
  // A tab inside an expression would split its header cell and shift the columns after it, so it
  // comes out as a space.
  const std::string table = jointTable(
      {"2d6\t+1", "3"}, std::vector<Odds>{Odds{1, {{3, 3, 1, 1, 1}}}, Odds{1, {{3, 3, 1, 1, 1}}}});
  EXPECT_EQ(linesOf(table).front(),
            "value\t2d6 +1 cases\t2d6 +1 percent\t2d6 +1 at least\t2d6 +1 at most"
            "\t3 cases\t3 percent\t3 at least\t3 at most");
}

}  // namespace
}  // namespace kestrune
