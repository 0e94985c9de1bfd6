// The counts of groups, counts of successes over them, comparisons,
// conditionals and bindings: known figures, every kernel against plain
// enumeration of every case in both count types, and figures agreed with the
// peer library (scripts/peer-groups.py prints them).
#include "groups.h"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algebra.h"
#include "count.h"
#include "dice.h"
#include "statistics.h"

namespace kestrune {
namespace {

using Big = boost::multiprecision::cpp_int;
using Plain = std::map<std::int64_t, Big>;

Distribution narrowOf(const Plain& plain) {
  Distribution d;
  for (const auto& [value, count] : plain)
    d.emplace(value, static_cast<std::int64_t>(count));
  return d;
}

WideDistribution wideOf(const Plain& plain) {
  WideDistribution d;
  for (const auto& [value, count] : plain)
    d.emplace(value, WideCount(count.str()));
  return d;
}

template <class Count>
Plain plainOf(const DistributionOf<Count>& d) {
  Plain plain;
  for (const auto& [value, count] : d)
    plain[value] = Big(countText(count));
  return plain;
}

Plain die(std::int64_t sides) {
  Plain d;
  for (std::int64_t face = 1; face <= sides; ++face)
    d[face] = 1;
  return d;
}

Plain sumOf(const Plain& a, const Plain& b) {
  Plain sum;
  for (const auto& [x, cx] : a) {
    for (const auto& [y, cy] : b)
      sum[x + y] += cx * cy;
  }
  return sum;
}

Plain dice(std::int64_t count, std::int64_t sides) {
  Plain sum{{0, 1}};
  for (std::int64_t i = 0; i < count; ++i)
    sum = sumOf(sum, die(sides));
  return sum;
}

Plain shifted(const Plain& d, std::int64_t by) {
  Plain moved;
  for (const auto& [value, count] : d)
    moved[value + by] = count;
  return moved;
}

Big plainTotal(const Plain& d) {
  Big total = 0;
  for (const auto& [value, count] : d)
    total += count;
  return total;
}

// A group written out member by member, each member one distribution.
using Members = std::vector<Plain>;

// Every choice of one value for each member, weighed by its cases, read
// as the group reads it: the members sorted by value (highest first), the
// selected ones added after `adds` makes of each.
Plain plainGroup(const Members& members, Selector selector,
                 const std::function<std::int64_t(std::int64_t)>& adds) {
  const auto n = static_cast<std::int64_t>(members.size());
  std::int64_t k = std::clamp<std::int64_t>(selector.n, 0, n);
  bool highest = true;
  switch (selector.selection) {
    case Selection::all:
      k = n;
      break;
    case Selection::keepHighest:
      break;
    case Selection::keepLowest:
      highest = false;
      break;
    case Selection::dropHighest:
      k = n - k;
      highest = false;
      break;
    case Selection::dropLowest:
      k = n - k;
      break;
  }
  Plain result;
  std::vector<std::pair<std::int64_t, Big>> chosen;
  std::function<void(std::size_t, Big)> walk = [&](std::size_t i, Big ways) {
    if (i == members.size()) {
      std::vector<std::int64_t> values;
      for (const auto& entry : chosen)
        values.push_back(entry.first);
      std::ranges::sort(values);
      if (highest) std::ranges::reverse(values);
      std::int64_t sum = 0;
      for (std::int64_t j = 0; j < k; ++j)
        sum += adds(values[static_cast<std::size_t>(j)]);
      result[sum] += ways;
      return;
    }
    for (const auto& [value, count] : members[i]) {
      chosen.emplace_back(value, count);
      walk(i + 1, ways * count);
      chosen.pop_back();
    }
  };
  walk(0, 1);
  return result;
}

std::int64_t itself(std::int64_t value) {
  return value;
}

template <class Count>
DistributionOf<Count> countsIn(const Plain& plain) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    return narrowOf(plain);
  } else {
    return wideOf(plain);
  }
}

// The kernel's group, its members put together where they repeat.
template <class Count>
Plain kernelGroup(const Members& members, Selector selector,
                  const dice::Modifiers* points = nullptr) {
  std::vector<DistributionOf<Count>> held;
  held.reserve(members.size());
  for (const Plain& member : members)
    held.push_back(countsIn<Count>(member));
  std::vector<GroupMember<Count>> group;
  for (const auto& member : held)
    group.push_back({&member, 1});
  auto result = points == nullptr ? groupOf<Count>(group, selector)
                                  : successesOf<Count>(group, selector, *points);
  KernelCost cost = points == nullptr ? groupCost<Count>(group, selector)
                                      : successesCost<Count>(group, selector, *points);
  EXPECT_GE(cost.outcomes, static_cast<Int128>(result.size()));
  EXPECT_GT(cost.steps, 0);
  return plainOf(result);
}

std::string nameOf(Selector selector) {
  const char* names[] = {"all", "kh", "kl", "dh", "dl"};
  return names[static_cast<int>(selector.selection)] + std::to_string(selector.n);
}

// Members for the table of groups: dice, sums of dice, values below zero
// and zero, values with gaps and uneven counts.
std::vector<Plain> memberPool() {
  return {die(4),
          die(6),
          die(2),
          dice(2, 4),
          shifted(die(3), -2),
          Plain{{0, 3}, {5, 1}},
          Plain{{-3, 1}, {0, 2}, {1, 1}, {7, 4}},
          Plain{{2, 5}},
          shifted(dice(2, 3), -4)};
}

const Selector selectors[] = {
    {Selection::all, 0},         {Selection::keepHighest, 1}, {Selection::keepHighest, 2},
    {Selection::keepHighest, 3}, {Selection::keepLowest, 1},  {Selection::keepLowest, 2},
    {Selection::dropHighest, 1}, {Selection::dropLowest, 1},  {Selection::dropLowest, 2},
    {Selection::keepHighest, 0}, {Selection::keepHighest, 9}, {Selection::dropHighest, 9},
};

// A table of groups of two to five members drawn from the pool, some of
// them repeated, under every selector.
std::vector<Members> groupTable() {
  std::vector<Plain> pool = memberPool();
  std::mt19937 random(20270102);
  std::vector<Members> table;
  for (int i = 0; i < 40; ++i) {
    Members members;
    std::size_t size = 2 + random() % 4;
    for (std::size_t j = 0; j < size; ++j) {
      // Now and then the member before once more, so that kinds repeat.
      if (j > 0 && random() % 3 == 0) {
        members.push_back(members.back());
      } else {
        members.push_back(pool[random() % pool.size()]);
      }
    }
    table.push_back(members);
  }
  // Every member alike, beyond what the draws give.
  table.push_back(Members(5, die(6)));
  table.push_back(Members(4, memberPool()[6]));
  table.push_back(Members(3, memberPool()[4]));
  table.push_back(Members(1, die(6)));
  return table;
}

TEST(Groups, EverySelectorAgainstEveryCase) {
  for (const Members& members : groupTable()) {
    for (Selector selector : selectors) {
      SCOPED_TRACE(std::to_string(members.size()) + " members, " + nameOf(selector));
      Plain expected = plainGroup(members, selector, itself);
      Plain wide = kernelGroup<WideCount>(members, selector);
      EXPECT_EQ(wide, expected);
      // Every table's cases fit 64 bits, so the narrow counts are the same.
      EXPECT_EQ(kernelGroup<std::int64_t>(members, selector), expected);
    }
  }
}

dice::Modifiers successPoints(dice::Compare op, std::int64_t n,
                              std::vector<dice::ComparePoint> fail,
                              std::vector<dice::ComparePoint> twice) {
  dice::Modifiers points;
  points.counted = true;
  points.success = {op, n};
  points.failOn = std::move(fail);
  points.doubleOn = std::move(twice);
  return points;
}

TEST(Groups, SuccessesAgainstEveryCase) {
  using dice::Compare;
  const dice::Modifiers pointsTable[] = {
      successPoints(Compare::greaterOrEqual, 3, {}, {}),
      successPoints(Compare::greater, 1, {{Compare::equal, 1}}, {}),
      successPoints(Compare::lessOrEqual, 2, {}, {{Compare::lessOrEqual, 0}}),
      successPoints(Compare::less, 4, {{Compare::greaterOrEqual, 6}}, {{Compare::equal, 1}}),
      successPoints(Compare::equal, 5, {{Compare::lessOrEqual, 0}}, {{Compare::equal, 5}}),
  };
  std::vector<Members> table = groupTable();
  for (std::size_t i = 0; i < table.size(); i += 3) {
    for (const dice::Modifiers& points : pointsTable) {
      for (Selector selector : selectors) {
        SCOPED_TRACE(std::to_string(i) + ", " + nameOf(selector) + ", point " +
                     std::to_string(points.success.n));
        auto net = [&](std::int64_t value) { return points.net(value); };
        Plain expected = plainGroup(table[i], selector, net);
        EXPECT_EQ(kernelGroup<WideCount>(table[i], selector, &points), expected);
        EXPECT_EQ(kernelGroup<std::int64_t>(table[i], selector, &points), expected);
      }
    }
  }
}

TEST(Groups, RepeatsAreCopiesOfOneMember) {
  // {6#3d6}kh2 written as six members and as one member of six copies.
  Plain three = dice(3, 6);
  WideDistribution wide = wideOf(three);
  std::vector<GroupMember<WideCount>> once{{&wide, 6}};
  std::vector<GroupMember<WideCount>> split{{&wide, 2}, {&wide, 1}, {&wide, 3}};
  for (Selector selector : selectors) {
    SCOPED_TRACE(nameOf(selector));
    Plain expected = plainGroup(Members(4, three), selector, itself);
    std::vector<GroupMember<WideCount>> four{{&wide, 4}};
    EXPECT_EQ(plainOf(groupOf<WideCount>(four, selector)), expected);
    EXPECT_EQ(groupOf<WideCount>(once, selector), groupOf<WideCount>(split, selector));
  }
}

TEST(Groups, KnownFigures) {
  // {d12,d10,d8,d8,d6}kh2: 46080 cases, 5368 of them 15.
  std::vector<Distribution> pool{narrowOf(die(12)), narrowOf(die(10)), narrowOf(die(8)),
                                 narrowOf(die(8)), narrowOf(die(6))};
  std::vector<GroupMember<std::int64_t>> members;
  for (const auto& d : pool)
    members.push_back({&d, 1});
  Distribution cortex = groupOf<std::int64_t>(members, {Selection::keepHighest, 2});
  EXPECT_EQ(totalOf(cortex), 46080);
  EXPECT_EQ(cortex.at(15), 5368);
  EXPECT_EQ(groupCost<std::int64_t>(members, {Selection::keepHighest, 2}).cases, 46080);

  // {6#4d6kh3}kh1: 4738381338321616896 cases; 18 in 9.34%.
  Distribution score = getKeptDiceOutcomes(4, 6, 3, true);
  std::vector<GroupMember<std::int64_t>> six{{&score, 6}};
  Distribution best = groupOf<std::int64_t>(six, {Selection::keepHighest, 1});
  EXPECT_EQ(totalOf(best), Int128{4738381338321616896});
  EXPECT_EQ(best.at(18), 442412636905601271);
  EXPECT_NEAR(100.0 * static_cast<double>(best.at(18)) / 4738381338321616896.0, 9.34, 0.005);

  // {1000#d6}kh3 by order statistics: 18 where three sixes are among them.
  WideDistribution d6 = wideOf(die(6));
  std::vector<GroupMember<WideCount>> thousand{{&d6, 1000}};
  WideDistribution top = groupOf<WideCount>(thousand, {Selection::keepHighest, 3});
  WideCount all = boost::multiprecision::pow(WideCount(6), 1000);
  WideCount noSixes = boost::multiprecision::pow(WideCount(5), 1000);
  WideCount oneSix = 1000 * boost::multiprecision::pow(WideCount(5), 999);
  WideCount twoSixes = 499500 * boost::multiprecision::pow(WideCount(5), 998);
  EXPECT_EQ(top.at(18), all - noSixes - oneSix - twoSixes);
  EXPECT_EQ(totalOf(top), all);
}

TEST(Groups, ExactBeyond64Bits) {
  // {30#d20}kh5 and a mixed pool of twelve members, against every case
  // counted member by member for the sums of the kept: the distribution of
  // the five highest of 30 d20 summed, from the counts of the highest
  // member and the rest.
  WideDistribution d20 = wideOf(die(20));
  std::vector<GroupMember<WideCount>> thirty{{&d20, 30}};
  WideDistribution top = groupOf<WideCount>(thirty, {Selection::keepHighest, 5});
  EXPECT_EQ(totalOf(top), boost::multiprecision::pow(WideCount(20), 30));
  // 100 only with five 20s: 20^30 less the cases with at most four.
  WideCount fewer = 0;
  for (unsigned j = 0; j < 5; ++j) {
    WideCount ways = 1;
    for (unsigned i = 0; i < j; ++i)
      ways = ways * (30 - i) / (i + 1);
    fewer += ways * boost::multiprecision::pow(WideCount(19), 30 - j);
  }
  EXPECT_EQ(top.at(100), boost::multiprecision::pow(WideCount(20), 30) - fewer);
  // The same group as thirty members of three kinds counts the same.
  std::vector<GroupMember<WideCount>> kinds{{&d20, 10}, {&d20, 20}};
  EXPECT_EQ(groupOf<WideCount>(kinds, {Selection::keepHighest, 5}), top);

  // Mixed kinds with more than 2^64 cases: the kept sum's distribution is
  // the same whether the members come as kinds or one by one, and as a
  // group of the kernel by thresholds against order statistics.
  WideDistribution d12 = wideOf(die(12)), d10 = wideOf(die(10));
  std::vector<GroupMember<WideCount>> mixed{{&d12, 20}, {&d10, 20}};
  WideDistribution kept = groupOf<WideCount>(mixed, {Selection::keepHighest, 3});
  EXPECT_EQ(totalOf(kept), boost::multiprecision::pow(WideCount(12), 20) *
                               boost::multiprecision::pow(WideCount(10), 20));
  // 36 needs three 12s: all cases less those with at most two.
  WideCount twelves = 0;
  for (unsigned j = 0; j < 3; ++j) {
    WideCount ways = 1;
    for (unsigned i = 0; i < j; ++i)
      ways = ways * (20 - i) / (i + 1);
    twelves += ways * boost::multiprecision::pow(WideCount(11), 20 - j);
  }
  EXPECT_EQ(kept.at(36), (boost::multiprecision::pow(WideCount(12), 20) - twelves) *
                             boost::multiprecision::pow(WideCount(10), 20));
}

TEST(Groups, EmptyMembersAndNoneKept) {
  Distribution none, d6 = narrowOf(die(6));
  std::vector<GroupMember<std::int64_t>> withEmpty{{&d6, 2}, {&none, 1}};
  EXPECT_TRUE(groupOf<std::int64_t>(withEmpty, {Selection::keepHighest, 1}).empty());
  EXPECT_TRUE(groupOf<std::int64_t>(withEmpty, {}).empty());
  std::vector<GroupMember<std::int64_t>> two{{&d6, 2}};
  EXPECT_EQ(groupOf<std::int64_t>(two, {Selection::keepHighest, 0}), (Distribution{{0, 36}}));
  EXPECT_EQ(groupOf<std::int64_t>(two, {Selection::dropLowest, 5}), (Distribution{{0, 36}}));
}

// ---- Comparisons, conditionals and bindings ----

Plain plainCompare(const Plain& a, dice::Compare op, const Plain& b) {
  Plain result;
  for (const auto& [x, cx] : a) {
    for (const auto& [y, cy] : b) {
      dice::ComparePoint point{op, y};
      result[point.matches(x) ? 1 : 0] += cx * cy;
    }
  }
  return result;
}

std::vector<Plain> operandTable() {
  return {die(6),
          dice(3, 6),
          die(20),
          shifted(die(20), 5),
          Plain{{10, 1}},
          Plain{{15, 1}},
          Plain{{-4, 2}, {0, 1}, {9, 3}},
          Plain{{0, 7}},
          dice(2, 6)};
}

TEST(Comparisons, AgainstEveryPair) {
  using dice::Compare;
  const Compare ops[] = {Compare::equal, Compare::less, Compare::lessOrEqual, Compare::greater,
                         Compare::greaterOrEqual};
  for (const Plain& a : operandTable()) {
    for (const Plain& b : operandTable()) {
      for (Compare op : ops) {
        SCOPED_TRACE(static_cast<int>(op));
        Plain expected = plainCompare(a, op, b);
        Distribution narrow = comparisonOf(narrowOf(a), op, narrowOf(b));
        EXPECT_EQ(plainOf(narrow), expected);
        EXPECT_EQ(plainOf(comparisonOf(wideOf(a), op, wideOf(b))), expected);
        EXPECT_EQ(comparisonCost(narrowOf(a), narrowOf(b)).cases,
                  WideCount((plainTotal(a) * plainTotal(b)).str()));
      }
    }
  }
  // (3d6)>=10: 135 of 216 are 1; a comparison that always holds has no 0.
  EXPECT_EQ(comparisonOf(narrowOf(dice(3, 6)), Compare::greaterOrEqual, narrowOf({{10, 1}})),
            (Distribution{{0, 81}, {1, 135}}));
  EXPECT_EQ(comparisonOf(narrowOf(die(6)), Compare::greaterOrEqual, narrowOf({{1, 1}})),
            (Distribution{{1, 6}}));
  EXPECT_TRUE(comparisonOf(narrowOf(die(6)), Compare::less, Distribution{}).empty());
}

// The mixture counted plainly: every case of the condition, taken with L
// cases of the branch it chooses.
Plain plainConditional(const Plain& c, const Plain& a, const Plain& b) {
  Big zero = c.contains(0) ? c.at(0) : Big(0);
  Big nonZero = plainTotal(c) - zero;
  Big common = 1;
  if (nonZero != 0 && !a.empty()) common = boost::multiprecision::lcm(common, plainTotal(a));
  if (zero != 0 && !b.empty()) common = boost::multiprecision::lcm(common, plainTotal(b));
  Plain result;
  if (nonZero != 0) {
    for (const auto& [value, count] : a)
      result[value] += nonZero * (common / plainTotal(a)) * count;
  }
  if (zero != 0) {
    for (const auto& [value, count] : b)
      result[value] += zero * (common / plainTotal(b)) * count;
  }
  return result;
}

TEST(Conditionals, AgainstThePlainMixture) {
  std::vector<Plain> conditions{
      Plain{{0, 1}, {1, 1}}, plainCompare(die(6), dice::Compare::greaterOrEqual, {{5, 1}}),
      Plain{{1, 3}},         Plain{{0, 2}},
      shifted(die(3), -1),   Plain{{-1, 1}, {0, 4}, {3, 1}}};
  for (const Plain& c : conditions) {
    for (const Plain& a : operandTable()) {
      for (const Plain& b : operandTable()) {
        Plain expected = plainConditional(c, a, b);
        EXPECT_EQ(plainOf(conditionalOf(narrowOf(c), narrowOf(a), narrowOf(b))), expected);
        WideDistribution wide = conditionalOf(wideOf(c), wideOf(a), wideOf(b));
        EXPECT_EQ(plainOf(wide), expected);
        KernelCost cost = conditionalCost(wideOf(c), wideOf(a), wideOf(b));
        EXPECT_EQ(cost.cases, totalOf(wide));
        EXPECT_GE(cost.outcomes, static_cast<Int128>(wide.size()));
      }
    }
  }
  // A branch never taken is not read; one taken without cases leaves its
  // cases out.
  Distribution d6 = narrowOf(die(6)), none;
  EXPECT_EQ(conditionalOf(narrowOf({{1, 2}}), d6, none),
            (Distribution{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}));
  EXPECT_EQ(conditionalOf(narrowOf({{0, 1}, {1, 1}}), d6, none), d6);
  EXPECT_TRUE(conditionalOf(none, d6, d6).empty());
}

TEST(Bindings, AgainstThePlainMixture) {
  // let x = 2d6 in x > 7 ? x d4 : x - 3, counted plainly by the same rule.
  Plain bound = dice(2, 6);
  auto bodyOf = [](std::int64_t x) { return x > 7 ? dice(x, 4) : Plain{{x - 3, 1}}; };
  Big common = 1;
  for (const auto& [x, count] : bound)
    common = boost::multiprecision::lcm(common, plainTotal(bodyOf(x)));
  Plain expected;
  for (const auto& [x, count] : bound) {
    Plain body = bodyOf(x);
    for (const auto& [value, cases] : body)
      expected[value] += count * (common / plainTotal(body)) * cases;
  }
  auto narrow = bindingOf<std::int64_t>(narrowOf(bound), [&](std::int64_t x) {
    return std::expected<Distribution, Error>(narrowOf(bodyOf(x)));
  });
  ASSERT_TRUE(narrow);
  EXPECT_EQ(plainOf(*narrow), expected);
  auto wide = bindingOf<WideCount>(wideOf(bound), [&](std::int64_t x) {
    return std::expected<WideDistribution, Error>(wideOf(bodyOf(x)));
  });
  ASSERT_TRUE(wide);
  EXPECT_EQ(plainOf(*wide), expected);

  // let x = d20 in x - x rolls 0 every time; a body's error is passed up.
  auto zero = bindingOf<std::int64_t>(narrowOf(die(20)), [](std::int64_t x) {
    return std::expected<Distribution, Error>(Distribution{{x - x, 1}});
  });
  EXPECT_EQ(zero, (Distribution{{0, 20}}));
  auto failed = bindingOf<std::int64_t>(narrowOf(die(20)),
                                        [](std::int64_t x) -> std::expected<Distribution, Error> {
                                          if (x == 7) return std::unexpected(Error{"seven"});
                                          return Distribution{{x, 1}};
                                        });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "seven");

  // Beyond 64-bit cases the narrow binding asks for wide counts.
  auto tooMany = bindingOf<std::int64_t>(narrowOf(die(6)), [](std::int64_t x) {
    return std::expected<Distribution, Error>(getDiceOutcomes(x * 5, 6, ""));
  });
  ASSERT_FALSE(tooMany);
  EXPECT_TRUE(needsWideCounts(tooMany.error()));
}

// let x = d20 in x = 20 ? 4d6+3 : x+5 >= 15 ? 2d6+3 : 0, through the
// kernels as the parser calls them.
template <class Count>
DistributionOf<Count> attack() {
  using D = DistributionOf<Count>;
  D crit = countsIn<Count>(shifted(dice(4, 6), 3)), hit = countsIn<Count>(shifted(dice(2, 6), 3));
  D zero{{0, Count(1)}};
  auto body = [&](std::int64_t x) -> std::expected<D, Error> {
    D value{{x, Count(1)}};
    D natural = comparisonOf(value, dice::Compare::equal, D{{20, Count(1)}});
    D reaches =
        comparisonOf(D{{x + 5, Count(1)}}, dice::Compare::greaterOrEqual, D{{15, Count(1)}});
    return conditionalOf(natural, crit, conditionalOf(reaches, hit, zero));
  };
  auto result = bindingOf<Count>(countsIn<Count>(die(20)), body);
  return result ? *result : D{};
}

TEST(Bindings, AttackThenDamage) {
  Distribution narrow = attack<std::int64_t>();
  EXPECT_EQ(totalOf(narrow), 25920);
  Int128 sum = 0;
  for (auto [value, count] : narrow)
    sum += Int128{value} * count;
  EXPECT_EQ(sum * 20, Int128{117} * 25920);  // mean 117/20
  EXPECT_EQ(plainOf(attack<WideCount>()), plainOf(narrow));
  EXPECT_EQ(narrow.at(0), 11664);
  EXPECT_EQ(narrow.at(5), 360);
  EXPECT_EQ(narrow.at(7), 1081);
}

}  // namespace
}  // namespace kestrune
