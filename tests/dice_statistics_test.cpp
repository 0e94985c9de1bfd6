// The statistics of faces, rerolls and explosions: known figures, the
// notation in the statistics' own dialect, its errors and its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/count.h"
#include "core/odds.h"
#include "core/statistics.h"

namespace kestrune {
namespace {

using M = std::map<std::int64_t, std::int64_t>;

M countsOf(const std::string& expression) {
  auto stats = CalculateDiceStatistics(expression);
  EXPECT_TRUE(stats) << expression << ": " << stats.error().message;
  if (!stats) return {};
  return M(stats->Results.begin(), stats->Results.end());
}

// Each expression is refused with exactly its message.
template <std::size_t N>
void expectRefused(const std::pair<std::string, std::string> (&cases)[N]) {
  for (const auto& [expression, message] : cases) {
    SCOPED_TRACE(expression);
    auto stats = CalculateDiceStatistics(expression);
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().message, message);
  }
}

M combined(const M& a, const M& b, std::int64_t (*rule)(std::int64_t, std::int64_t)) {
  M result;
  for (auto [x, cx] : a) {
    for (auto [y, cy] : b)
      result[rule(x, y)] += cx * cy;
  }
  return result;
}

TEST(WeightedDiceStatistics, KnownFigures) {
  auto fate = CalculateDiceStatistics("4dF");
  ASSERT_TRUE(fate) << fate.error().message;
  EXPECT_EQ(fate->Total, 81);
  EXPECT_EQ(fate->Results.at(2) + fate->Results.at(3) + fate->Results.at(4), 15);
  EXPECT_EQ(fate->MinValue, -4);
  EXPECT_EQ(fate->Average, 0);

  auto once = CalculateDiceStatistics("d6ro<=2");
  ASSERT_TRUE(once) << once.error().message;
  EXPECT_EQ(once->Total, 36);
  EXPECT_EQ(once->Average, 150.0 / 36);  // 25/6
  EXPECT_EQ(M(once->Results.begin(), once->Results.end()),
            (M{{1, 2}, {2, 2}, {3, 8}, {4, 8}, {5, 8}, {6, 8}}));

  auto rerolled = CalculateDiceStatistics("d6r<=2");
  ASSERT_TRUE(rerolled) << rerolled.error().message;
  EXPECT_EQ(rerolled->Total, 4);
  EXPECT_EQ(rerolled->Average, 4.5);

  // Twelve throws: a die that shows 6 eleven times stands on its twelfth.
  auto exploding = CalculateDiceStatistics("d6!");
  ASSERT_TRUE(exploding) << exploding.error().message;
  EXPECT_EQ(exploding->Total, 2176782336);  // 6^12
  EXPECT_EQ(exploding->MaxValue, 72);
  EXPECT_EQ(exploding->Results.at(72), 1);
  EXPECT_EQ(exploding->Results.at(71), 1);
  EXPECT_EQ(exploding->Results.at(5), 362797056);  // 6^11
  EXPECT_FALSE(exploding->Results.contains(6));
  ASSERT_EQ(exploding->ExplosionDepths.size(), 1u);
  EXPECT_EQ(exploding->ExplosionDepths[0].Term, "d6!");
  EXPECT_EQ(exploding->ExplosionDepths[0].Depth, 11);
}

TEST(WeightedDiceStatistics, Distributions) {
  const std::vector<std::pair<std::string, M>> cases = {
      {"d{1,1,2,3}", {{1, 2}, {2, 1}, {3, 1}}},
      {"d{ 3 ,\t1..2 }", {{1, 1}, {2, 1}, {3, 1}}},
      {"d{-1..1}", {{-1, 1}, {0, 1}, {1, 1}}},
      {"2dF", {{-2, 1}, {-1, 2}, {0, 3}, {1, 2}, {2, 1}}},
      {"2 dF", {{-2, 1}, {0, 1}, {2, 1}}},
      {"d{0}", {{0, 1}}},
      {"0dF", {{0, 1}}},
      {"2dFH", {{-1, 1}, {0, 3}, {1, 5}}},
      {"2d{1,1,2}L", {{1, 8}, {2, 1}}},
      {"3dFkh2", {{-2, 1}, {-1, 3}, {0, 7}, {1, 9}, {2, 7}}},
      // A minus sign after the term subtracts.
      {"d6!-1",
       combined(countsOf("d6!"), {{1, 1}}, [](std::int64_t a, std::int64_t b) { return a - b; })},
      {"2d{9223372036854775807}", {{-2, 1}}},  // values wrap as all values do
      {"d20ro1",
       [] {
         M m{{1, 1}};
         for (std::int64_t v = 2; v <= 20; ++v)
           m[v] = 21;
         return m;
       }()},
      {"d4r1r4", {{2, 1}, {3, 1}}},
  };
  for (const auto& [expression, expected] : cases) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(countsOf(expression), expected);
  }
  // Faces without gaps, one case each, are plain dice moved along.
  EXPECT_EQ(countsOf("3d{-2..2}"), countsOf("3d5-9"));
  EXPECT_EQ(countsOf("4d6r1"), countsOf("4d5+4"));
  EXPECT_EQ(countsOf("5d8r<3r>7"), countsOf("5d5+10"));
  EXPECT_EQ(countsOf("3d%"), countsOf("3d100"));
  // Mixed with the notation that was there: each term is independent.
  auto sum = [](std::int64_t a, std::int64_t b) { return a + b; };
  auto product = [](std::int64_t a, std::int64_t b) { return a * b; };
  EXPECT_EQ(countsOf("d{1,1,2,3}*2d6 + d6r<=2"),
            combined(combined(countsOf("d{1,1,2,3}"), countsOf("2d6"), product), countsOf("d6r<=2"),
                     sum));
  EXPECT_EQ(countsOf("d%+d{0..9}"), combined(countsOf("d100"), countsOf("d{0..9}"), sum));
  EXPECT_EQ(countsOf("(d20ro1)(4dF)"), combined(countsOf("d20ro1"), countsOf("4dF"), product));
}

TEST(WeightedDiceStatistics, TheDepthOfEachExplodingTermIsStated) {
  auto stats = CalculateDiceStatistics("d6!+d10!!-d20ro1+d6!p");
  ASSERT_TRUE(stats) << stats.error().message;
  ASSERT_EQ(stats->ExplosionDepths.size(), 3u);
  EXPECT_EQ(stats->ExplosionDepths[1].Term, "d10!!");
  EXPECT_EQ(stats->ExplosionDepths[1].Depth, 9);
  EXPECT_EQ(explosionLine(*stats),
            "Explosions followed to depth 11: d6!; depth 9: d10!!; "
            "depth 11: d6!p");
  auto same = CalculateDiceStatistics("d6!+d6!!");
  ASSERT_TRUE(same);
  EXPECT_EQ(explosionLine(*same), "Explosions followed to depth 11: d6!, d6!!");
  auto none = CalculateDiceStatistics("4dF");
  ASSERT_TRUE(none);
  EXPECT_EQ(explosionLine(*none), "");
}

TEST(WeightedDiceStatistics, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"d{}", "invalid dice term: d{} (a list of faces needs at least one face)"},
      {"d{1,x}", "invalid dice term: d{1,x} (faces are whole numbers, as in d{1,1,2,3})"},
      {"d{1..}", "invalid dice term: d{1..} (faces are whole numbers, as in d{1,1,2,3})"},
      {"d{2..1}", "invalid dice term: d{2..1} (a range of faces runs upwards, as in d{1..3})"},
      {"d1!", "invalid dice term: d1! (the explosion matches every face)"},
      {"dF!>-2", "invalid dice term: dF!>-2 (the explosion matches every face)"},
      {"d6r<=6", "invalid dice term: d6r<=6 (the reroll matches every face)"},
      {"d6r7", "invalid dice term: d6r7 (the reroll matches no face)"},
      {"d6!>=9223372036854775807",
       "invalid dice term: d6!>=9223372036854775807 (the explosion matches no face)"},
      {"d6r6!>=6", "invalid dice term: d6r6!>=6 (the explosion matches no face)"},
      {"dF r<=1",
       "a compare point counts the dice of one term, as in 10d10>=8; the chance of a total is "
       "the statistics window's At least view"},
      {"d6ro1r2",
       "invalid dice term: d6ro1r2 (rerolls join only of one kind, as in r1r2 or ro1ro2)"},
      {"d6!r1",
       "invalid dice term: d6!r1 (a reroll, an explosion and a selector go in this order)"},
      {"d6!!!", "invalid dice term: d6!!! (one explosion at most)"},
      {"H2d6!", "invalid dice term: H2d6! (H or L cannot go with an explosion)"},
      {"2d6r1L", "invalid dice term: 2d6r1L (H or L cannot go with a reroll)"},
      {"d6!<", "invalid dice term: d6!< (a compare point needs its number, as in !>=5)"},
      {"2+3dFkh", "invalid dice term: 3dFkh (a selector needs its number, as in 4d6kh3)"},
      {"99999999999999999999d6!",
       "cannot convert \"99999999999999999999\" to a 64-bit integer: value out of range"},
      {"dx!", "unexpected character: d"},
      {"d0!", "no valid outcomes for expression"},
      {"d{1..2097153}",
       "too many outcomes: d{1..2097153} has 2097153 possible results (at most "
       "2097152)"},
      {"d1000!>=2",
       "too many outcomes: d1000!>=2 can have up to 20733713 possible results (at most 2097152)"},
      {"1000d6!", "too many outcomes: 1000d6! has 83001 possible results (at most 32697)"},
  };
  expectRefused(cases);
}

// Every sequence of faces of a small pool, counted by hand: the net of the
// kept dice, and whether it is a botch.
struct PlainPool {
  M net;
  std::int64_t botch = 0, belowZero = 0, cases = 0;
};

PlainPool plainPool(std::int64_t count, std::int64_t sides, std::int64_t kept,
                    bool (*success)(std::int64_t), bool (*failure)(std::int64_t),
                    bool (*twice)(std::int64_t)) {
  PlainPool pool;
  std::vector<std::int64_t> faces(static_cast<std::size_t>(count), 1);
  while (true) {
    std::vector<std::int64_t> sorted = faces;
    std::ranges::sort(sorted, std::greater<>());
    std::int64_t successes = 0, failures = 0;
    if (kept >= 0) sorted.resize(static_cast<std::size_t>(kept));
    for (std::int64_t f : sorted) {
      if (success(f)) successes += twice(f) ? 2 : 1;
      if (failure(f)) ++failures;
    }
    ++pool.net[successes - failures];
    ++pool.cases;
    if (successes == 0 && failures > 0) ++pool.botch;
    if (successes < failures) ++pool.belowZero;
    std::size_t i = 0;
    while (i < faces.size() && ++faces[i] > sides)
      faces[i++] = 1;
    if (i == faces.size()) break;
  }
  return pool;
}

TEST(SuccessCounts, SmallPoolsEqualEveryRollEnumerated) {
  struct Case {
    std::string expression;
    std::int64_t count, sides, kept;
    bool (*success)(std::int64_t);
    bool (*failure)(std::int64_t);
    bool (*twice)(std::int64_t);
  };
  auto never = [](std::int64_t) { return false; };
  const Case cases[] = {
      {"4d6>=5", 4, 6, -1, [](std::int64_t f) { return f >= 5; }, never, never},
      {"4d6>=5f1", 4, 6, -1, [](std::int64_t f) { return f >= 5; },
       [](std::int64_t f) { return f == 1; }, never},
      {"5d4>3f<=2c4", 5, 4, -1, [](std::int64_t f) { return f > 3; },
       [](std::int64_t f) { return f <= 2; }, [](std::int64_t f) { return f == 4; }},
      {"4d6kh2>=4f1", 4, 6, 2, [](std::int64_t f) { return f >= 4; },
       [](std::int64_t f) { return f == 1; }, never},
      {"5d6kh3<3f=6c1", 5, 6, 3, [](std::int64_t f) { return f < 3; },
       [](std::int64_t f) { return f == 6; }, [](std::int64_t f) { return f == 1; }},
      {"3d8=4f>=7", 3, 8, -1, [](std::int64_t f) { return f == 4; },
       [](std::int64_t f) { return f >= 7; }, never},
      {"2d6>=6", 2, 6, -1, [](std::int64_t f) { return f >= 6; }, never, never},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    PlainPool plain = plainPool(c.count, c.sides, c.kept, c.success, c.failure, c.twice);
    auto stats = CalculateDiceStatistics(c.expression);
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(M(stats->Results.begin(), stats->Results.end()), plain.net);
    bool failures = false;
    for (std::int64_t f = 1; f <= c.sides; ++f)
      failures = failures || c.failure(f);
    ASSERT_EQ(stats->Pools.size(), failures ? 1u : 0u);
    if (!failures) continue;
    EXPECT_EQ(stats->Pools[0].Term, c.expression);
    EXPECT_EQ(stats->Pools[0].Cases, plain.cases);
    EXPECT_EQ(stats->Pools[0].Botch, plain.botch);
    EXPECT_EQ(stats->Pools[0].BelowZero, plain.belowZero);
  }
}

// Pools of dice that explode one by one under a selector, counted by hand:
// every chain of throws to the stated depth (the throws it did not need
// stand for all their cases), then every tuple of chains, kept by their
// values as the roll keeps them, the earlier of equal ones.
struct PlainChainPool {
  std::int64_t count, kept;
  bool highest;
  std::vector<std::int64_t> faces;  // after the reroll
  bool (*explodes)(std::int64_t);
  bool penetrating;
  bool (*success)(std::int64_t);
  bool (*failure)(std::int64_t);
  bool (*twice)(std::int64_t);
};

struct PlainOutcome {
  std::map<std::int64_t, WideCount> net;
  WideCount botch = 0, belowZero = 0, cases = 0;
};

PlainOutcome plainChainPool(const PlainChainPool& pool, std::int64_t depth) {
  // A chain: its value, its net, and whether a throw succeeds or fails.
  using Chain = std::tuple<std::int64_t, std::int64_t, bool, bool>;
  std::map<Chain, WideCount> chains;
  const auto sides = static_cast<std::int64_t>(pool.faces.size());
  std::function<void(std::int64_t, Chain)> thrown = [&](std::int64_t k, Chain so) {
    for (std::int64_t face : pool.faces) {
      auto [value, net, succeeded, failed] = so;
      std::int64_t v = face - (pool.penetrating && k > 0 ? 1 : 0);
      value += v;
      if (pool.success(v)) net += pool.twice(v) ? 2 : 1;
      if (pool.failure(v)) --net;
      Chain next{value, net, succeeded || pool.success(v), failed || pool.failure(v)};
      if (pool.explodes(face) && k < depth) {
        thrown(k + 1, next);
      } else {
        WideCount unthrown = 1;
        for (std::int64_t i = k; i < depth; ++i)
          unthrown *= sides;
        chains[next] += unthrown;
      }
    }
  };
  thrown(0, {0, 0, false, false});
  std::vector<std::pair<Chain, WideCount>> entries(chains.begin(), chains.end());
  PlainOutcome outcome;
  std::vector<std::size_t> at(static_cast<std::size_t>(pool.count), 0);
  while (true) {
    std::vector<std::size_t> order(at.size());
    WideCount weight = 1;
    for (std::size_t i = 0; i < at.size(); ++i) {
      order[i] = i;
      weight *= entries[at[i]].second;
    }
    auto valueAt = [&](std::size_t i) { return std::get<0>(entries[at[i]].first); };
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      return pool.highest ? valueAt(a) > valueAt(b) : valueAt(a) < valueAt(b);
    });
    std::int64_t net = 0;
    bool succeeded = false, failed = false;
    for (std::int64_t i = 0; i < pool.kept; ++i) {
      const Chain& chain = entries[at[order[static_cast<std::size_t>(i)]]].first;
      net += std::get<1>(chain);
      succeeded = succeeded || std::get<2>(chain);
      failed = failed || std::get<3>(chain);
    }
    outcome.net[net] += weight;
    outcome.cases += weight;
    if (!succeeded && failed) outcome.botch += weight;
    if (net < 0) outcome.belowZero += weight;
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == entries.size())
      at[i++] = 0;
    if (i == at.size()) break;
  }
  return outcome;
}

TEST(SuccessCounts, KeptChainsThatExplodeOneByOneEqualEveryThrowEnumerated) {
  auto eight = [](std::int64_t f) { return f == 8; };
  auto fiveUp = [](std::int64_t f) { return f >= 5; };
  auto sixUp = [](std::int64_t f) { return f >= 6; };
  auto one = [](std::int64_t f) { return f == 1; };
  auto never = [](std::int64_t) { return false; };
  const std::vector<std::int64_t> d8 = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::pair<std::string, PlainChainPool> cases[] = {
      {"3d8!kh2>=6f1", {3, 2, true, d8, eight, false, sixUp, one, never}},
      {"2d8!kh1>=6f1", {2, 1, true, d8, eight, false, sixUp, one, never}},
      {"3d8!pkl2>=5f<=2c8",
       {3, 2, false, d8, eight, true, fiveUp, [](std::int64_t f) { return f <= 2; }, eight}},
      // 7 and 3 against 8 and 2: equal values, different successes.
      {"2d8!>=7kh1>=5f1c8",
       {2, 1, true, d8, [](std::int64_t f) { return f >= 7; }, false, fiveUp, one, eight}},
      {"3d8r1!dl1>=6f2",
       {3,
        2,
        true,
        {2, 3, 4, 5, 6, 7, 8},
        eight,
        false,
        sixUp,
        [](std::int64_t f) { return f == 2; },
        never}},
      {"3d8!kh2>=6", {3, 2, true, d8, eight, false, sixUp, never, never}},
      // All of the chains kept, or none.
      {"2d8!kh3>=6f1", {2, 2, true, d8, eight, false, sixUp, one, never}},
      {"2d8!kl0>=6f1", {2, 0, false, d8, eight, false, sixUp, one, never}},
  };
  for (const auto& [expression, pool] : cases) {
    SCOPED_TRACE(expression);
    auto stats = CalculateDiceStatistics(expression);
    ASSERT_TRUE(stats) << stats.error().message;
    ASSERT_EQ(stats->ExplosionDepths.size(), 1u);
    PlainOutcome plain = plainChainPool(pool, stats->ExplosionDepths[0].Depth);
    std::map<std::int64_t, WideCount> net;
    if (stats->IsWide()) {
      for (const auto& [value, count] : stats->WideResults)
        net[value] = count;
    } else {
      for (const auto& [value, count] : stats->Results)
        net[value] = count;
    }
    EXPECT_EQ(net, plain.net);
    bool failures = expression.find('f') != std::string::npos;
    ASSERT_EQ(stats->Pools.size(), failures ? 1u : 0u);
    if (!failures) continue;
    EXPECT_EQ(stats->Pools[0].Cases, plain.cases);
    EXPECT_EQ(stats->Pools[0].Botch, plain.botch);
    EXPECT_EQ(stats->Pools[0].BelowZero, plain.belowZero);
  }
}

TEST(SuccessCounts, KnownFigures) {
  // 5 of 10 faces show no success and 4 of them no failure either.
  auto pool = CalculateDiceStatistics("5d10>=6f1+2");
  ASSERT_TRUE(pool) << pool.error().message;
  ASSERT_EQ(pool->Pools.size(), 1u);
  EXPECT_EQ(pool->Pools[0].Term, "5d10>=6f1");
  EXPECT_EQ(pool->Pools[0].Cases, 100000);
  EXPECT_EQ(pool->Pools[0].Botch, 3125 - 1024);
  EXPECT_EQ(pool->Pools[0].BelowZero, 5176);
  EXPECT_EQ(pool->MinValue, -3);  // the 2 is added to the net
  EXPECT_EQ(poolLines(*pool), (std::vector<std::string>{
                                  "Botch in 5d10>=6f1: 2.10% (2101 of 100000 cases)",
                                  "Net below zero in 5d10>=6f1: 5.18% (5176 of 100000 cases)"}));

  // Ten d10 against 8: none succeeds in 7^10 of the 10^10 cases.
  auto ten = CalculateDiceStatistics("10d10>=8");
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->Total, 10'000'000'000);
  EXPECT_EQ(ten->Results.at(0), 282475249);
  EXPECT_EQ(ten->Results.at(10), 59049);
  EXPECT_TRUE(ten->Pools.empty());

  // 10 again: each 10 adds a die, compared on its own; a die explodes in 1
  // of 10, so 9 explosions are followed.
  auto again = CalculateDiceStatistics("10d10!10>=8");
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_EQ(again->ExplosionDepths.size(), 1u);
  EXPECT_EQ(again->ExplosionDepths[0].Depth, 9);
  EXPECT_EQ(again->MinValue, 0);
  EXPECT_EQ(again->MaxValue, 100);

  // Thirty of them, in wide counts: each die has no success in 7 x 10^9 of
  // its 10^10 cases, and one in 2 x 10^9 (an 8 or a 9) + 7 x 10^8 (a 10,
  // then none); all 300 need nine 10s on every die and an 8 or more last.
  auto thirty = CalculateDiceStatistics("30d10!10>=8");
  ASSERT_TRUE(thirty) << thirty.error().message;
  using boost::multiprecision::pow;
  const WideCount none = 7 * pow(WideCount(10), 9);
  EXPECT_EQ(thirty->WideTotal, pow(WideCount(10), 300));
  EXPECT_EQ(thirty->WideResults.at(0), pow(none, 30));
  EXPECT_EQ(thirty->WideResults.at(1), 30 * 27 * pow(WideCount(10), 8) * pow(none, 29));
  EXPECT_EQ(thirty->WideResults.at(300), pow(WideCount(3), 30));
  EXPECT_EQ(thirty->OutcomeCount(), 301u);
  // Ten times as many are booked by what their power costs, well within the
  // bound; ten times more again would pass it.
  auto wider = CalculateDiceStatistics("300d10!10>=8");
  ASSERT_TRUE(wider) << wider.error().message;
  EXPECT_EQ(wider->OutcomeCount(), 3001u);
  // Its 30001 results of 100,000-bit counts would take gigabytes.
  auto beyond = CalculateDiceStatistics("3000d10!10>=8");
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message,
            "too many outcomes: 3000d10!10>=8 has 30001 possible results (at most 10241)");

  // Kept chains, each throw compared on its own. No kept chain succeeds
  // only where no die reaches 8, since one that does outranks every die
  // that does not: 7^5 of 10^5 first throws, each with all its 10^45 later
  // ones. A botch then needs a 1 among the three highest: three 1s at
  // least, in 10 * 6^2 + 5 * 6 + 1 of the 7^5.
  auto kept = CalculateDiceStatistics("5d10!kh3>=8f1");
  ASSERT_TRUE(kept) << kept.error().message;
  ASSERT_TRUE(kept->IsWide());
  const WideCount later = pow(WideCount(10), 45);
  EXPECT_EQ(kept->WideTotal, later * 100000);
  EXPECT_EQ(kept->MinValue, -3);
  EXPECT_EQ(kept->MaxValue, 30);  // three chains of ten throws, each at 8 or more
  ASSERT_EQ(kept->Pools.size(), 1u);
  EXPECT_EQ(kept->Pools[0].Botch, later * 391);
  auto plain = CalculateDiceStatistics("5d10!kh3>=8");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->WideResults.at(0), later * 16807);
  // Checked against the exact library beside this program.
  EXPECT_EQ(plain->WideResults.at(1),
            WideCount("32413500000000000000000000000000000000000000000000"));

  // Kept dice count their own successes only: 8 of 12 at most.
  EXPECT_EQ(countsOf("12d6kh8>=5").rbegin()->first, 8);
  // The compare point belongs to the term: no die of 2d6 meets 7, so it is
  // refused, and the total is compared in parentheses.
  EXPECT_FALSE(CalculateDiceStatistics("2d6>=7").has_value());
  EXPECT_EQ(countsOf("(2d6)>=7"), (M{{0, 15}, {1, 21}}));
  EXPECT_EQ(countsOf("(2d6>=6)+1"), (M{{1, 25}, {2, 10}, {3, 1}}));
}

TEST(SuccessCounts, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"10d10f1",
       "invalid dice term: 10d10f1 (failures and double successes follow a success "
       "point, as in 8d10>=6f1)"},
      {"10d10>=8f1f2", "invalid dice term: 10d10>=8f1f2 (one failure point at most)"},
      {"10d10>=8c10c9", "invalid dice term: 10d10>=8c10c9 (one double-success point at most)"},
      {"10d10>=8f", "invalid dice term: 10d10>=8f (a compare point needs its number, as in !>=5)"},
      {"2d20H>=15", "invalid dice term: 2d20H>=15 (H or L cannot go with a success count)"},
      // Kept dice fill tables as long as their count, of counts as wide.
      {"123454d6k12",
       "too much work: 123454d6k12 would take about 1869823568 steps to analyse (at most "
       "400000000)"},
      // Faces are counted one by one, so a long range is refused as work.
      {"d{1..100000000000}>=5",
       "too much work: d{1..100000000000}>=5 would take about 27400000000380 steps to analyse (at "
       "most 400000000)"},
      // Every face of a counted die is mapped on its own, and failures map
      // it three times: a die of millions of faces is refused before.
      {"d44444444<2",
       "too much work: d44444444<2 would take about 12177778036 steps to analyse (at most "
       "400000000)"},
      {"d1000000>=5f1",
       "too much work: d1000000>=5f1 would take about 814000380 steps to analyse (at most "
       "400000000)"},
      // Kept chains compared one by one: their order statistics over the
      // nets of each value, and a die of a million faces read value by value.
      {"100d10!kh50>=8",
       "too much work: 100d10!kh50>=8 would take about 1587575820 steps to analyse (at most "
       "400000000)"},
      // Wide counts of thousands of limbs each: refused on what they hold.
      {"1000d10!>=5kh999>=8",
       "too many outcomes: 1000d10!>=5kh999>=8 has 40960 possible results (at most 7500)"},
      {"2d1000000!kh1>=5",
       "too much work: 2d1000000!kh1>=5 would take about 7524005748 steps to analyse (at most "
       "400000000)"},
  };
  expectRefused(cases);
}

}  // namespace
}  // namespace kestrune
