/*
 * Checks dice odds, from small counts worked out by hand up to totals far beyond 64 bits. An
 * expression or a hand-made distribution becomes a statistics record, the record becomes odds in
 * 64-bit or wide counts, and the rows, percentages, percentiles and text lines are compared with
 * known values. Other tests set two routes to the same figure side by side: compact against whole
 * odds, narrow against wide counts, and formatted text against exact rational arithmetic done
 * here. The tests share no mutable state, so they can run in any order.
 */
#include "core/odds.h"

#include <gtest/gtest.h>

#include <bit>
#include <boost/multiprecision/gmp.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/compare.h"
#include "core/counts.h"
#include "core/cumulative.h"
#include "core/statistics.h"
#include "core/text.h"
#include "tests/lines.h"

namespace kestrune {
namespace {

constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();

// Compares bit patterns, so a difference in the last place fails, 0.0 and -0.0 count as different,
// and a NaN matches only the same NaN. Use it where two routes must do the same rounding, and
// EXPECT_NEAR where they may differ.
void expectSameDouble(double actual, double expected) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
      << actual << " vs " << expected;
}

// ASSERT macros can only return from void functions, so a failed expression is recorded with
// EXPECT_TRUE and an empty Odds is handed back to the caller.
Odds oddsOfExpression(const char* expression) {
  auto stats = CalculateDiceStatistics(expression);
  EXPECT_TRUE(stats.has_value()) << expression;
  return stats ? oddsOf(*stats) : Odds{};
}

// Fills in Results alone and leaves the other fields at their defaults, so the total and rows
// expected from these records have to follow from the counts themselves. This gives tests
// distributions that no short dice expression would produce.
Odds oddsOfCounts(const Distribution& results) {
  DiceStatistics stats;
  stats.Results = results;
  return oddsOf(stats);
}

// Puts a whole row in one string, so a single comparison covers the range, the cases and both
// cumulative counts, and a failure prints them together.
std::string rowText(const OddsRow& row) {
  return rangeText(row) + ": " + std::to_string(row.cases) + ", at least " +
         std::to_string(row.atLeast) + ", at most " + std::to_string(row.atMost);
}

TEST(Odds, TableOf2d6LineByLine) {
  // Both cumulative columns include the row's own cases, so they overlap by one row: for 7, at
  // least and at most are each 21 of 36, or 58.33%, and add up to more than 100%.
  const std::string table = oddsTable(oddsOfExpression("2d6"));
  EXPECT_EQ(linesOf(table), (std::vector<std::string>{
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
                            }));
  // The expected list has no entry for the final newline, so it is checked on the raw text.
  EXPECT_TRUE(table.ends_with("100%\n"));
}

TEST(Odds, CumulativeCasesAreExactPrefixSums) {
  const Odds odds = oddsOfExpression("3d6");
  EXPECT_EQ(odds.total, 216);
  ASSERT_EQ(odds.rows.size(), 16u);
  EXPECT_EQ(rowText(odds.rows.front()), "3: 1, at least 216, at most 1");
  // Half of 216 rolls total 10 or less, giving 108. At least 10 is then 216 - 108 + 27 = 135,
  // because the 27 rolls of exactly 10 belong to both sides.
  EXPECT_EQ(rowText(odds.rows[7]), "10: 27, at least 135, at most 108");
  EXPECT_EQ(rowText(odds.rows.back()), "18: 1, at least 1, at most 216");

  // 3d6 rolls 15 or more 20 times in 216: the question players ask most.
  struct Case {
    std::int64_t value, atLeast, atMost;
  };
  // Values outside 3 to 18 must give all or none of the cases instead of failing: 2 is below every
  // result and 19 above. The largest 64-bit integer is there because adding one to it would
  // overflow.
  const Case cases[] = {{15, 20, 206}, {3, 216, 1},  {2, 216, 0},     {19, 0, 216},
                        {18, 1, 216},  {-5, 216, 0}, {maxInt, 0, 216}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(casesAtLeast(odds, c.value), c.atLeast);
    EXPECT_EQ(casesAtMost(odds, c.value), c.atMost);
  }
  EXPECT_EQ(percentText(casesAtLeast(odds, 15), odds.total), "9.26%");

  // Gaps between results: at least 15 of d6*10 starts at 20.
  const Odds gaps = oddsOfExpression("d6*10");
  EXPECT_EQ(casesAtLeast(gaps, 15), 5);
  EXPECT_EQ(casesAtMost(gaps, 15), 1);
  // An index equal to the number of rows means not found. It is returned both for 15, which falls
  // in a gap, and for 70, which is past the last result.
  EXPECT_EQ(rowOf(gaps, 20), 1u);
  EXPECT_EQ(rowOf(gaps, 15), gaps.rows.size());
  EXPECT_EQ(rowOf(gaps, 70), gaps.rows.size());
}

TEST(Odds, GroupsOfD1000) {
  const Odds odds = oddsOfExpression("d1000");
  // 194 bars fit the axis at the smallest width: groups of 6 results.
  const Odds grouped = groupOdds(odds, 194);
  EXPECT_EQ(grouped.total, 1000);
  ASSERT_EQ(grouped.rows.size(), 167u);
  EXPECT_EQ(rowText(grouped.rows[0]), "1 to 6: 6, at least 1000, at most 6");
  EXPECT_EQ(rowText(grouped.rows[1]), "7 to 12: 6, at least 994, at most 12");
  EXPECT_EQ(rowText(grouped.rows[165]), "991 to 996: 6, at least 10, at most 996");
  EXPECT_EQ(rowText(grouped.rows[166]), "997 to 1000: 4, at least 4, at most 1000");
  // In grouped odds a value is found by the range that contains it, so 993 lands in the row 991 to
  // 996 although it is neither end.
  EXPECT_EQ(rowOf(grouped, 993), 165u);
  EXPECT_EQ(rowOf(grouped, 997), 166u);

  std::int64_t sum = 0;
  for (const OddsRow& row : grouped.rows)
    sum += row.cases;
  EXPECT_EQ(sum, 1000);

  // Pairs of row limit and resulting rows. A limit of 999 already needs groups of 2 and so drops
  // to 500 rows, a limit above the result count changes nothing, and a limit of 0 is treated like
  // 1.
  const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {1000, 1000}, {5000, 1000}, {999, 500}, {500, 500}, {1, 1}, {0, 1}, {3, 3}};
  for (auto [maxRows, rows] : sizes) {
    SCOPED_TRACE(maxRows);
    const Odds g = groupOdds(odds, maxRows);
    EXPECT_EQ(g.rows.size(), rows);
    EXPECT_EQ(g.rows.front().low, 1);
    EXPECT_EQ(g.rows.back().high, 1000);
    EXPECT_EQ(g.rows.back().atMost, 1000);
  }
  EXPECT_EQ(rowText(groupOdds(odds, 1).rows[0]), "1 to 1000: 1000, at least 1000, at most 1000");
}

TEST(Odds, PercentTextShowsEveryChance) {
  struct Case {
    std::int64_t cases, total;
    const char* text;
  };
  // Two decimals are the minimum, and more are added until the smaller of the chance and its
  // complement shows two significant digits. So 1999 of 2000 is written 99.950%, because the
  // remaining 0.050% needs three decimals. Only a true 0 or a full total drops the decimals, and a
  // total of 0 reads as 0%. With totals near 2^63, multiplying the cases by 100 would overflow 64
  // bits.
  const Case cases[] = {
      {6, 36, "16.67%"},
      {1, 2, "50.00%"},
      {1, 3, "33.33%"},
      {2, 3, "66.67%"},
      {1, 1000, "0.10%"},
      {1, 10000, "0.010%"},
      {1, 1000000, "0.00010%"},
      {999999, 1000000, "99.99990%"},
      {1, 216, "0.46%"},
      {1, 46656, "0.0021%"},
      {46655, 46656, "99.9979%"},
      {1999, 2000, "99.950%"},
      {1, maxInt, "0.000000000000000011%"},
      {maxInt - 1, maxInt, "99.999999999999999989%"},
      {maxInt / 2, maxInt, "50.00%"},
      {maxInt / 3, maxInt, "33.33%"},
      {maxInt / 3 * 2, maxInt, "66.67%"},
      {1, 32, "3.13%"},  // 3.125 rounds half up
      {1, 8, "12.50%"},
      {1, 1, "100%"},
      {36, 36, "100%"},
      {0, 36, "0%"},
      {0, 0, "0%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cases) + " of " + std::to_string(c.total));
    EXPECT_EQ(percentText(c.cases, c.total), c.text);
  }
}

TEST(Odds, RareChancesReadAsOneIn) {
  struct Case {
    std::int64_t cases, total;
    bool rare;
    const char* oneIn;
  };
  // Rare means above zero and strictly below one in ten: 20 of 216 is 9.26% and counts, 1 of 10
  // does not, and neither does 0. The quotient has one decimal when it is small and not whole, as
  // in 216 / 20 = 10.8, and none at 333.
  const Case cases[] = {
      {1, 36, true, "1 in 36"},     {2, 36, true, "1 in 18"},           {3, 36, true, "1 in 12"},
      {20, 216, true, "1 in 10.8"}, {1, 1000000, true, "1 in 1000000"}, {3, 1000, true, "1 in 333"},
      {1, 10, false, "1 in 10"},    {6, 36, false, "1 in 6"},           {0, 36, false, "1 in 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cases) + " of " + std::to_string(c.total));
    EXPECT_EQ(isRare(c.cases, c.total), c.rare);
    EXPECT_EQ(oneInText(c.cases, c.total), c.oneIn);
  }
}

TEST(Odds, SpreadAndPercentiles) {
  struct Case {
    const char* expression;
    double deviation;
    std::int64_t p5, p25, median, p75, p95;
  };
  // A percentile is the lowest result whose at most count reaches that share of the total. For 2d6
  // the 5th needs 1.8 of 36 cases: 2 covers only 1, while 3 covers 3, so the answer is 3. Reaching
  // the share exactly is enough, as with 10 on 3d6, where 108 of 216 is the median.
  const Case cases[] = {
      {"2d6", 2.4152294576982398, 3, 5, 7, 9, 11},
      {"3d6", 2.9580398915498081, 6, 8, 10, 13, 15},
      {"d20", 5.7662812973353983, 1, 5, 10, 15, 19},
      {"7", 0, 7, 7, 7, 7, 7},
      {"d1000000", 288675.13459466852, 50000, 250000, 500000, 750000, 950000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const Odds odds = oddsOfExpression(c.expression);
    // The tolerance grows with the deviation, and the added 1 keeps it above zero for the constant
    // 7, whose deviation is 0.
    EXPECT_NEAR(standardDeviation(odds), c.deviation, 1e-9 * (1 + c.deviation));
    EXPECT_EQ(percentile(odds, 5), c.p5);
    EXPECT_EQ(percentile(odds, 25), c.p25);
    EXPECT_EQ(percentile(odds, 50), c.median);
    EXPECT_EQ(percentile(odds, 75), c.p75);
    EXPECT_EQ(percentile(odds, 95), c.p95);
    // The 0th and 100th percentiles are pinned to the lowest and highest result.
    EXPECT_EQ(percentile(odds, 0), odds.rows.front().low);
    EXPECT_EQ(percentile(odds, 100), odds.rows.back().high);
  }
}

// Totals near 2^63 keep every comparison exact: the median of two results
// of one and 2^63 - 2 cases is the second.
TEST(Odds, HugeTotalsStayExact) {
  const Odds odds = oddsOfCounts({{-1, 1}, {maxInt, maxInt - 1}});
  EXPECT_EQ(odds.total, maxInt);
  EXPECT_EQ(rowText(odds.rows[0]), "-1: 1, at least 9223372036854775807, at most 1");
  EXPECT_EQ(percentile(odds, 0), -1);
  // One case out of 2^63 - 1 is far less than 1%, so the first percentile already moves to the
  // second result. Multiplying this total by a percentage in 64 bits would overflow.
  EXPECT_EQ(percentile(odds, 1), maxInt);
  EXPECT_EQ(percentile(odds, 50), maxInt);

  const Odds even = oddsOfCounts({{1, 50}, {2, 50}});
  // The first result holds exactly 50 of 100 cases, so 50 still selects it and 51 is the first
  // percentage to move on.
  EXPECT_EQ(percentile(even, 50), 1);
  EXPECT_EQ(percentile(even, 51), 2);
  // A distribution without results yields no rows, and its percentile and deviation are both 0,
  // with no division by the zero total.
  EXPECT_EQ(oddsOfCounts({}).rows.size(), 0u);
  EXPECT_EQ(percentile(oddsOfCounts({}), 50), 0);
  EXPECT_EQ(standardDeviation(oddsOfCounts({})), 0);
}

// The window's compact odds give every row exactly as the whole odds do,
// in 64 bits with wrapped counts and in wide counts.
TEST(Odds, CumulativeRowsAreTheWholeOddsRows) {
  std::vector<DiceStatistics> records;
  for (const char* expression : {"2d6", "d20+d10", "4d6kh3", "d4*3-20", "7", "30d6", "40d20kh3"}) {
    auto stats = CalculateDiceStatistics(expression);
    ASSERT_TRUE(stats.has_value()) << expression;
    records.push_back(std::move(*stats));
  }
  // Confirms that 30d6, the sixth expression, really is wide, since 6^30 is about 2.2 × 10^23.
  // Without it the wide branch below could go untested unnoticed. Keep the index in step if the
  // list changes.
  ASSERT_TRUE(records[5].IsWide());
  DiceStatistics huge;
  huge.Results = {{-1, 1}, {5, maxInt - 1}, {maxInt, 3}};  // the total wraps
  records.push_back(huge);
  // A default record with no results, for which both forms of the odds must have zero rows.
  records.emplace_back();
  for (const DiceStatistics& stats : records) {
    SCOPED_TRACE(std::to_string(stats.OutcomeCount()) + " results");
    const CompactOdds compact = cumulativeOf(stats);
    // Takes both count types through auto. The ASSERT lines leave only this lambda, which is
    // enough to stop the loop from indexing past the end when the sizes differ.
    auto check = [&](const auto& whole, const auto& cumulative) {
      EXPECT_EQ(cumulative.total, whole.total);
      ASSERT_EQ(cumulative.atMost.size(), whole.rows.size());
      ASSERT_EQ(compact.size(), whole.rows.size());
      for (std::size_t i = 0; i < whole.rows.size(); ++i) {
        // The cumulative form is read together with its record to give back a full row. The
        // figures must satisfy at least = total - at most + cases, for 7 on 2d6 36 - 21 + 6 = 21,
        // and must agree with the whole odds even where the total has wrapped.
        const auto row = cumulativeRow(stats, cumulative, i);
        EXPECT_EQ(row.low, whole.rows[i].low) << i;
        EXPECT_EQ(row.high, whole.rows[i].high) << i;
        EXPECT_EQ(row.cases, whole.rows[i].cases) << i;
        EXPECT_EQ(row.atLeast, whole.rows[i].atLeast) << i;
        EXPECT_EQ(row.atMost, whole.rows[i].atMost) << i;
        EXPECT_EQ(compact.low(i), whole.rows[i].low) << i;
        EXPECT_EQ(compact.rowOf(whole.rows[i].low), i);
        for (const OddsView view : {OddsView::exactly, OddsView::atLeast, OddsView::atMost}) {
          EXPECT_EQ(compact.chance(i, view).percentText(),
                    percentText(casesIn(whole.rows[i], view), whole.total));
          expectSameDouble(compact.percent(i, view),
                           percentOf(casesIn(whole.rows[i], view), whole.total));
        }
      }
    };
    compact.visit([&](const DiceStatistics& record, const auto& cumulative) {
      // Comparing addresses shows that the compact odds refer to the caller's record and hold no
      // copy, so the record has to outlive them.
      EXPECT_EQ(&record, &stats);
      using C = std::decay_t<decltype(cumulative.total)>;
      EXPECT_EQ((std::is_same_v<C, WideCount>), stats.IsWide()) << "in the record's own counts";
      // The visitor is compiled for both count types, and this choice pairs each with whole odds
      // of the same type, so wide figures are never compared with wrapped 64-bit ones.
      if constexpr (std::is_same_v<C, WideCount>) {
        check(wideOddsOf(stats), cumulative);
      } else {
        check(oddsOf(stats), cumulative);
      }
    });
    // The maximum itself would not do as an absent value, because the hand-made record above
    // contains it as a result.
    EXPECT_EQ(compact.rowOf(maxInt - 7), stats.OutcomeCount()) << "no such result";
  }
}

// The face reads a record the same in either width: 2d6 counted in 64 bits
// and made wide, and records that only wide counts hold.
TEST(Counts, OneFaceForEitherWidth) {
  // The first two expressions fit 64-bit counts, the last two need wide ones. For the narrow ones
  // the widened odds are a different type, so the comparisons below cross from one arithmetic to
  // the other.
  for (const char* expression : {"2d6", "d6*10", "40d6", "3d6+30d20"}) {
    SCOPED_TRACE(expression);
    auto stats = CalculateDiceStatistics(expression);
    ASSERT_TRUE(stats.has_value());
    const Counts counts = countsOf(*stats);
    const WideOdds wide = wideOddsOf(*stats);
    ASSERT_EQ(counts.size(), wide.rows.size());
    EXPECT_EQ(counts.total().text(), wide.total.str()) << "exact, never a wrapped or zero Total";
    EXPECT_EQ(counts.total().text(20), countTextWithin(wide.total, 20));
    for (std::size_t i = 0; i < counts.size(); ++i) {
      EXPECT_EQ(counts.value(i), wide.rows[i].low);
      EXPECT_EQ(counts.cases(i).text(), wide.rows[i].cases.str());
      EXPECT_EQ(counts.indexOf(counts.value(i)), i);
    }
    EXPECT_EQ(counts.indexOf(maxInt), counts.size());

    // Its own odds and the same odds made wide give every figure alike.
    const ResultOdds own = resultOddsOf(*stats);
    const ResultOdds widened(wide);
    EXPECT_EQ(own.table(), widened.table());
    EXPECT_EQ(own.percentile(50), widened.percentile(50));
    expectSameDouble(own.standardDeviation(), widened.standardDeviation());
    ASSERT_EQ(own.size(), widened.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
      for (const OddsView view : {OddsView::exactly, OddsView::atLeast, OddsView::atMost}) {
        const Probability a = own.chance(i, view);
        const Probability b = widened.chance(i, view);
        EXPECT_EQ(a.percentText(), b.percentText());
        EXPECT_EQ(a.oneInText(12), b.oneInText(12));
        EXPECT_EQ(a.casesText(), b.casesText());
        EXPECT_EQ(a.totalText(), counts.total().text());
        EXPECT_EQ(a.isRare(), b.isRare());
        EXPECT_EQ(a.none(), b.none());
        // Percentages as doubles may round differently in the two widths, so they get a small
        // tolerance, relative above 1 and absolute below it. The texts above must match exactly.
        EXPECT_NEAR(a.percent(), b.percent(), 1e-12 * std::max(1.0, b.percent()));
        EXPECT_EQ(own.percent(i, view), a.percent());
      }
    }
    const ResultOdds grouped = own.grouped(10);
    EXPECT_LE(grouped.size(), 10u);
    // Grouping may merge results but not lose the ends: the first group starts at the lowest
    // result and the last ends at the highest.
    EXPECT_EQ(grouped.low(0), counts.value(0));
    EXPECT_EQ(grouped.high(grouped.size() - 1), counts.value(counts.size() - 1));
    EXPECT_EQ(grouped.rowOf(counts.value(counts.size() - 1)), grouped.size() - 1);
    // The first group's at least count is the whole total, so the tallest bar in that view is
    // exactly 100.
    EXPECT_EQ(grouped.maxPercent(OddsView::atLeast), 100);
  }
}

// The range line a drawing chooses from: a 64-bit total is always written
// whole, a wide one may be rounded.
TEST(Counts, RangeLineForms) {
  auto narrow = CalculateDiceStatistics("11d20");
  ASSERT_TRUE(narrow.has_value());
  // 20^11 has 15 digits and fits 64 bits, so one form is expected. The wide total of 40d6 below
  // gives two, and their order counts: the exact line comes first, the rounded one second.
  EXPECT_EQ(rangeLineForms(*narrow, 40),
            std::vector<std::string>{"Range: 11 to 220  |  Total Outcomes: 204800000000000"});
  auto small = CalculateDiceStatistics("2d6");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(rangeLineForms(*small, 40),
            std::vector<std::string>{"Range: 2 to 12  |  Total Outcomes: 36"});
  auto wide = CalculateDiceStatistics("40d6");
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(rangeLineForms(*wide, 40),
            (std::vector<std::string>{
                "Range: 40 to 240  |  Total Outcomes: 13367494538843734067838845976576",
                "Range: 40 to 240  |  Total Outcomes: 1.337 \u00D7 10^31"}));
}

// Every percentage and "1 in N" comes from the exact counts, at any size.
TEST(Odds, ExactQuotientsOfLargeCounts) {
  const std::int64_t sixTo24 = 4738381338321616896;
  // The exact quotient is 189535253532864675.84, which rounds up to end in 676. Its 18 digits are
  // more than a double can carry, so the division has to stay in integers.
  EXPECT_EQ(oneInText(25, sixTo24), "1 in 189535253532864676");
  EXPECT_EQ(oneInText(3, 1000000000000000000), "1 in 333333333333333333");
  EXPECT_EQ(oneInText(2, 201), "1 in 101");  // 100.5 rounds half up
  // 1001 / 40 is 25.025. The kept .0 shows that the quotient was rounded, unlike the plain 1 in 36
  // of an exact division.
  EXPECT_EQ(oneInText(40, 1001), "1 in 25.0");
  // 0.0595% of this total is about 2819336896301362.05 cases, so the chance lies just under the
  // halfway point and must round down to 0.059%.
  EXPECT_EQ(percentText(2819336896301362, sixTo24), "0.059%");
  // A chance and its complement both show two significant digits: "at
  // least 96" of d1000000 leaves 0.0095%, which 99.991% would show as 0.009.
  // A chance shown itself rounds half up to two digits, as before.
  EXPECT_EQ(percentText(999905, 1000000), "99.9905%");
  EXPECT_EQ(percentText(999904, 1000000), "99.990%");
  // At three decimals 0.0095% rounds up to 0.010% and has its two digits, so it stops there.
  // 0.0094% would become 0.009%, with one digit, and so takes a fourth decimal.
  EXPECT_EQ(percentText(95, 1000000), "0.010%");
  EXPECT_EQ(percentText(94, 1000000), "0.0094%");

  struct Case {
    WideCount cases, total;
    const char* percent;
    const char* oneIn;
  };
  const WideCount sixTo40 = pow(WideCount(6), 40);
  // Decimals stop at 18. One case in 10^20 is 10^-18 percent, which would show a single digit
  // there, so it is written with a power of ten. Very likely results use the same form for what
  // they lack of 100. 6^40 divides evenly by 3 and reads 1 in 3, while (2^66 + 1) / 2^64 is not
  // whole and reads 1 in 4.0.
  const Case cases[] = {
      {1, sixTo40, "7.5 \u00D7 10^-30%", "1 in 13367494538843734067838845976576"},
      {sixTo40 - 1, sixTo40, "(100 \u2212 7.5 \u00D7 10^-30)%", "1 in 1.0"},
      {sixTo40 / 3, sixTo40, "33.33%", "1 in 3"},
      {WideCount(1) << 64, (WideCount(1) << 66) + 1, "25.00%", "1 in 4.0"},
      {1, WideCount("100000000000000000000"), "1.0 \u00D7 10^-18%", "1 in 100000000000000000000"},
      {1, WideCount("1000000000000000000000"), "1.0 \u00D7 10^-19%", "1 in 1000000000000000000000"},
      {3, WideCount("20000000000000000000000"), "1.5 \u00D7 10^-20%",
       "1 in 6666666666666666666667"},
      {0, sixTo40, "0%", "1 in 0"},
      {sixTo40, sixTo40, "100%", "1 in 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cases.str() + " of " + c.total.str());
    EXPECT_EQ(percentText(c.cases, c.total), c.percent);
    EXPECT_EQ(oneInText(c.cases, c.total), c.oneIn);
  }
  // The full total has 32 digits, more than the 20 allowed, so it is rounded to four significant
  // digits.
  EXPECT_EQ(oneInText(WideCount(1), sixTo40, 20), "1 in 1.337 \u00D7 10^31");
  EXPECT_TRUE(isRare(WideCount(1), sixTo40));
  EXPECT_FALSE(isRare(sixTo40 / 9, sixTo40));
}

// Wide odds read like 64-bit ones; the spread comes from exact sums.
TEST(Odds, WideOddsOf40d6) {
  auto stats = CalculateDiceStatistics("40d6");
  ASSERT_TRUE(stats.has_value());
  const WideOdds odds = wideOddsOf(*stats);
  ASSERT_EQ(odds.rows.size(), 201u);
  EXPECT_EQ(odds.total, pow(WideCount(6), 40));
  EXPECT_EQ(odds.rows.front().atLeast, odds.total);
  EXPECT_EQ(odds.rows.back().atMost, odds.total);
  EXPECT_EQ(percentile(odds, 50), 140);
  // Forty dice of variance 35/12 each.
  EXPECT_NEAR(standardDeviation(odds), std::sqrt(40 * 35.0 / 12), 1e-12);
  // 201 results in at most 10 rows need groups of 21, which gives nine full groups and one of 12.
  const WideOdds grouped = groupOdds(odds, 10);
  EXPECT_EQ(grouped.rows.size(), 10u);
  EXPECT_EQ(casesAtLeast(odds, 240), 1);
  EXPECT_EQ(casesAtMost(odds, 39), 0);
  EXPECT_EQ(rowOf(odds, 140), 100u);
  const std::vector<std::string> table = linesOf(oddsTable(odds));
  // Index 0 is the header, so this is the row for 40, which only forty ones can roll.
  EXPECT_EQ(table[1], "40\t1\t7.5 \u00D7 10^-30%\t100%\t7.5 \u00D7 10^-30%");
  EXPECT_EQ(totalText(*stats), "13367494538843734067838845976576");
  EXPECT_EQ(rangeLine(*stats),
            "Range: 40 to 240  |  Total Outcomes: 13367494538843734067838845976576");
  EXPECT_EQ(rangeLine(*stats, 20), "Range: 40 to 240  |  Total Outcomes: 1.337 \u00D7 10^31");
  EXPECT_EQ(averageLine(*stats), "Average: 140.00  |  Most Common: 140");
  // A record that fits reads the same through either.
  auto small = CalculateDiceStatistics("2d6");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(oddsTable(wideOddsOf(*small)), oddsTable(oddsOf(*small)));
  // Narrow records must be visited as Odds and wide ones as WideOdds, so a record that fits in 64
  // bits is not widened on the way.
  resultOddsOf(*small).visit(
      [](const auto& own) { EXPECT_TRUE((std::is_same_v<std::decay_t<decltype(own)>, Odds>)); });
  resultOddsOf(*stats).visit([](const auto& own) {
    EXPECT_TRUE((std::is_same_v<std::decay_t<decltype(own)>, WideOdds>));
  });
}

// Near the ends of the 64-bit range the figures stay exact: the spread of
// six values 2^63 away from 0, and an average that lies within the range.
TEST(Odds, FiguresNearTheEndsOfTheRange) {
  auto low = CalculateDiceStatistics("9223372036854775807+d6");
  ASSERT_TRUE(low.has_value());
  // Six equally likely consecutive values have the spread of a single d6, sqrt(35/12) = 1.7078,
  // wherever they lie.
  EXPECT_EQ(fixedText(standardDeviation(oddsOf(*low)), 4), "1.7078");
  // Doubles of this size are more than a thousand apart, so the .50 can only come from exact
  // integer arithmetic. All six values are equally common, and the lowest is the one named.
  EXPECT_EQ(averageLine(*low),
            "Average: -9223372036854775804.50  |  Most Common: -9223372036854775807");
  auto top = CalculateDiceStatistics("9223372036854775807d1");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(rangeLine(*top),
            "Range: 9223372036854775807 to 9223372036854775807  |  Total Outcomes: 1");
  EXPECT_EQ(averageLine(*top),
            "Average: 9223372036854775807.00  |  Most Common: 9223372036854775807");
  // Far apart values: the spread of {-2^63, 2^63 - 1} is 2^63 - 1/2.
  const Odds apart = oddsOfCounts({{std::numeric_limits<std::int64_t>::min(), 1}, {maxInt, 1}});
  // The two values are 2^64 - 1 apart, which overflows a signed 64-bit subtraction. Half of that
  // is 2^63 - 1/2, and the nearest double is 2^63, so exact equality is right here.
  EXPECT_EQ(standardDeviation(apart), 0x1p63);
}

using Rational = boost::multiprecision::mpq_rational;

// Reading with getline adds no field after a trailing tab, so a row with an empty last cell comes
// out one field short and fails the caller's check for five.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');)
    fields.push_back(field);
  return fields;
}

// `units` / 10^decimals with every decimal: "0.0095".
std::string fixedUnits(const WideCount& units, int decimals) {
  std::string digits = units.str();
  if (std::ssize(digits) <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  return digits;
}

// The percentage worked out from the exact fraction alone: the fewest
// decimals, from two, at which the smaller of the chance and its complement
// still shows two significant digits once the chance is rounded half up.
// Empty where 18 decimals do not do, for a chance written with its power.
std::string exactPercentText(const WideCount& cases, const WideCount& total) {
  // These exits must come before the fractions are built, because a zero total cannot be a
  // denominator.
  if (cases <= 0 || total <= 0) return "0%";
  if (cases >= total) return "100%";
  const Rational chance(cases * 100, total);
  const Rational against = 100 - chance;
  const bool complement = against < chance;
  WideCount place = 100;
  for (int decimals = 2; decimals <= 18; ++decimals, place *= 10) {
    const Rational smaller = (complement ? against : chance) * place;
    // Below 9.5 units only one digit would show, so another decimal is tried. The comparisons
    // differ because rounding the chance half up rounds its complement half down. For 999905 of
    // 1000000 at three decimals the complement is exactly 9.5 units and would shrink to 9, so the
    // loop goes on to 99.9905%. A chance of exactly 9.5 units rises to 10 and stops.
    if (complement ? smaller <= Rational(19, 2) : smaller < Rational(19, 2)) continue;
    // Adding a half and dividing with truncation rounds half up, as the value is positive.
    const Rational half = chance * place + Rational(1, 2);
    return fixedUnits(WideCount(numerator(half) / denominator(half)), decimals) + "%";
  }
  return "";
}

// Whether a percentage text lies within half a unit of its last digit of
// the exact chance, in any of its forms: "50.00%", "7.5 × 10^-30%",
// "(100 − 7.5 × 10^-30)%".
bool withinHalfUnit(std::string text, const WideCount& cases, const WideCount& total) {
  const Rational exact(cases * 100, total);
  // The two bare texts claim exactness, so they pass only for exactly no cases or all of them, and
  // a near certainty shown as 100% fails.
  if (text == "0%" || text == "100%") return exact == (text == "0%" ? 0 : 100);
  const bool complement = text.starts_with("(100 \u2212 ");
  if (complement) text = text.substr(std::string("(100 \u2212 ").size());
  text = text.substr(0, text.find_first_of("%)"));
  int exponent = 0;
  if (const auto times = text.find(" \u00D7 10^"); times != std::string::npos) {
    exponent = std::stoi(text.substr(times + std::string(" \u00D7 10^").size()));
    text.resize(times);
  }
  const auto point = text.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
  if (point != std::string::npos) text.erase(point, 1);
  // Without leading zeros, which would read as octal.
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  Rational shown{WideCount(text)};
  Rational unit(1);
  for (int i = 0; i < decimals; ++i)
    unit /= 10;
  for (int i = 0; i < std::abs(exponent); ++i)
    unit = exponent > 0 ? Rational(unit * 10) : Rational(unit / 10);
  shown *= unit;
  if (complement) shown = 100 - shown;
  // Doubling the difference avoids halving the unit. An exact tie passes in either direction; the
  // rounding direction is checked by exactPercentText.
  return abs(shown - exact) * 2 <= unit;
}

// Totals on either side of every width the arithmetic of a percentage may
// change at: 64 bits, 128 bits, and the 2^114 to 2^120 between, where the
// products of a chance and its powers of ten pass 128 bits.
TEST(Odds, PercentTextIsExactAtEveryWidth) {
  std::vector<WideCount> totals;
  for (int bits : {63, 64, 113, 114, 115, 116, 117, 118, 119, 120, 121, 127, 128, 129}) {
    const WideCount power = WideCount(1) << bits;
    for (const WideCount& total : {WideCount(power - 1), power, WideCount(power + 1)})
      totals.push_back(total);
  }
  // Both totals lie between 2^116 and 2^117, and unlike the powers of two around them they come
  // from real dice.
  totals.push_back(pow(WideCount(6), 45));  // 45d6
  totals.push_back(pow(WideCount(20), 27));
  for (const WideCount& total : totals) {
    // Besides thirds and halves, the list includes 19/2000000 of the total, which is 0.00095%. At
    // four decimals that is 9.5 units, just where another decimal becomes necessary, so the cases
    // next to it and its complement test both sides of that choice.
    std::vector<WideCount> cases = {1,
                                    2,
                                    total / 3,
                                    total / 2 - 1,
                                    total / 2,
                                    total / 2 + 1,
                                    total - total / 3,
                                    total - 2,
                                    total - 1,
                                    total * 19 / 2000000,
                                    total * 19 / 2000000 + 1,
                                    total - total * 19 / 2000000};
    // Steps down by tenths until nothing is left, so chances of every magnitude are tried, each
    // also as its complement, which exercises the power-of-ten forms as well.
    for (WideCount part = total / 1000; part > 0; part /= 10) {
      cases.push_back(part);
      cases.push_back(total - part);
      cases.push_back(part * 5 + 1);
    }
    for (const WideCount& c : cases) {
      SCOPED_TRACE(c.str() + " of " + total.str());
      const std::string text = percentText(c, total);
      EXPECT_TRUE(withinHalfUnit(text, c, total)) << text;
      // When 18 decimals are not enough there is no plain text to compare with, and only the
      // half-unit check above applies.
      if (const std::string exact = exactPercentText(c, total); !exact.empty()) {
        EXPECT_EQ(text, exact);
      }
      EXPECT_EQ(PercentFormat<WideCount>(total).text(c), text);
      // Of all the totals only 2^63 - 1 fits, and it sends the same cases through the 64-bit
      // overloads, which must give identical text.
      if (total <= maxInt) {
        const auto narrowCases = c.convert_to<std::int64_t>();
        const auto narrowTotal = total.convert_to<std::int64_t>();
        EXPECT_EQ(percentText(narrowCases, narrowTotal), text) << "in 64 bits";
        EXPECT_EQ(PercentFormat<std::int64_t>(narrowTotal).text(narrowCases), text);
      }
    }
  }
}

// Every figure of distributions whose totals lie between 2^115 and 2^121,
// and of some far beyond, whose tiny chances are read from the leading
// bits of their counts, reads within half a unit of its last digit, every
// count has its digits, and so does the head to head of two such
// expressions.
TEST(Odds, PercentagesOfWideTotalsAreExact) {
  for (const char* expression :
       {"45d6", "46d6", "27d20", "33d12", "12d1000", "18d100", "20d100", "150d6", "300d10!10>=8"}) {
    SCOPED_TRACE(expression);
    auto stats = CalculateDiceStatistics(expression);
    ASSERT_TRUE(stats.has_value());
    const WideOdds odds = wideOddsOf(*stats);
    const std::vector<std::string> lines = linesOf(oddsTable(odds));
    ASSERT_EQ(lines.size(), odds.rows.size() + 1);
    // Mismatches are counted and checked once per expression, so a broken formatter gives one
    // failure and not one for every cell of a long table.
    int wrong = 0;
    for (std::size_t i = 0; i < odds.rows.size(); ++i) {
      const std::vector<std::string> cells = fieldsOf(lines[i + 1]);
      ASSERT_EQ(cells.size(), 5u);
      const WideOddsRow& row = odds.rows[i];
      wrong += cells[1] != row.cases.str();
      wrong += !withinHalfUnit(cells[2], row.cases, odds.total);
      wrong += !withinHalfUnit(cells[3], row.atLeast, odds.total);
      wrong += !withinHalfUnit(cells[4], row.atMost, odds.total);
    }
    EXPECT_EQ(wrong, 0);
  }
  auto stats = CalculateDiceStatistics("45d6");
  ASSERT_TRUE(stats.has_value());
  const WideOdds odds = wideOddsOf(*stats);
  // 45d6 is symmetric about 157.5, so exactly half of the rolls total 157 or less. The two figures
  // for 153 add up to 103.22% because both include the rolls of exactly 153.
  EXPECT_EQ(percentText(casesAtMost(odds, 157), odds.total), "50.00%");
  EXPECT_EQ(percentText(casesAtLeast(odds, 153), odds.total), "66.83%");
  EXPECT_EQ(percentText(casesAtMost(odds, 153), odds.total), "36.39%");

  auto compared = CompareExpressions("23d6; 22d6+3");
  ASSERT_TRUE(compared.has_value());
  const HeadToHead head = headToHead(statsOf(*compared));
  // Turning the 22 dice over, each x to 7 - x, makes the first side higher exactly when 45 dice
  // total 158 or more, which is half of all rolls. A tie matches a total of 157, and the three
  // shares add up to 100%.
  EXPECT_EQ(percentText(head.highest[0], head.total), "50.00%");
  EXPECT_EQ(percentText(head.tied, head.total), "3.47%");
  EXPECT_EQ(percentText(head.highest[1], head.total), "46.53%");
  for (const WideCount& cases : {head.highest[0], head.tied, head.highest[1]})
    EXPECT_TRUE(withinHalfUnit(percentText(cases, head.total), cases, head.total));
}

TEST(Counts, TextInFullOrRounded) {
  EXPECT_EQ(countText(std::int64_t{36}), "36");
  EXPECT_EQ(countText(pow(WideCount(6), 40)), "13367494538843734067838845976576");
  EXPECT_EQ(roundedCountText(pow(WideCount(6), 100)), "6.533 \u00D7 10^77");
  // Four significant digits, with a carry: 99995 rounds up to 10.000 × 10^4 and has to be
  // rewritten as 1.000 × 10^5, while 99994 stays at 9.999. A single digit such as 7 is not padded
  // with zeros.
  EXPECT_EQ(roundedCountText(WideCount(99995)), "1.000 \u00D7 10^5");
  EXPECT_EQ(roundedCountText(WideCount(99994)), "9.999 \u00D7 10^4");
  EXPECT_EQ(roundedCountText(WideCount(7)), "7 \u00D7 10^0");
  // The limit is inclusive: six digits fit in 6, and the seventh brings on the rounded form.
  EXPECT_EQ(countTextWithin(WideCount(123456), 6), "123456");
  EXPECT_EQ(countTextWithin(WideCount(1234567), 6), "1.235 \u00D7 10^6");
  EXPECT_EQ(countTextWithin(std::int64_t{1234567}, 6), "1.235 \u00D7 10^6");
  expectSameDouble(quotientOf(WideCount(1), WideCount(3)), 1.0 / 3);
  // 6^1000 is far beyond the largest double, so converting each count before dividing would give
  // infinity over infinity. The quotient itself is an ordinary 6.
  expectSameDouble(quotientOf(pow(WideCount(6), 1000), pow(WideCount(6), 999)), 6);
  expectSameDouble(quotientOf(WideCount(-7), WideCount(2)), -3.5);
  // A quotient too small for any double comes out as 0.
  EXPECT_EQ(quotientOf(WideCount(1), pow(WideCount(6), 1000)), 0);
}

}  // namespace
}  // namespace kestrune
