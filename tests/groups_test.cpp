// The counts of groups, counts of successes over them, comparisons,
// conditionals and bindings: known figures, every kernel against plain
// enumeration of every case in both count types, and figures agreed with the
// peer library (scripts/peer-groups.py prints them).
#include "core/groups.h"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/algebra.h"
#include "core/cancel.h"
#include "core/count.h"
#include "core/dice.h"
#include "core/statistics.h"

namespace kestrune {
namespace {

using Big = boost::multiprecision::cpp_int;
using Plain = std::map<std::int64_t, Big>;

// Each count is cast to 64 bits, so this is only for tables whose counts fit. Larger ones go
// through wideOf.
Distribution narrowOf(const Plain& plain) {
  Distribution d;
  for (const auto& [value, count] : plain)
    d.emplace(value, static_cast<std::int64_t>(count));
  return d;
}

// The count travels as decimal digits, so no size limit applies on the way. plainOf goes back by
// the same route.
WideDistribution wideOf(const Plain& plain) {
  WideDistribution d;
  for (const auto& [value, count] : plain)
    d.emplace(value, WideCount(count.str()));
  return d;
}

// Results in either count type are brought into this one form, so that a narrow and a wide result
// can be held against the same expected table.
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

// Each pair of values adds the product of its counts, and a sum not met before starts at zero. Two
// dice of two sides give 2:1, 3:2, 4:1. If either side is empty there are no pairs and the result
// is empty.
Plain sumOf(const Plain& a, const Plain& b) {
  Plain sum;
  for (const auto& [x, cx] : a) {
    for (const auto& [y, cy] : b)
      sum[x + y] += cx * cy;
  }
  return sum;
}

// The start is one case of the value 0, which changes nothing when added to. So no dice at all
// give {0:1} and not an empty table, and the total is sides to the power of count.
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

// An empty table totals 0. plainConditional therefore leaves an empty branch out of the common
// multiple, and divides by a total only inside a loop over that branch's values.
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
  // A number beyond the group is brought into range: keeping 9 of 4 members keeps all 4, and
  // dropping 9 of 4 drops all 4 and leaves the sum 0.
  std::int64_t k = std::clamp<std::int64_t>(selector.n, 0, n);
  bool highest = true;
  // A drop is rewritten as a keep from the other end, so that one loop serves every selector.
  // Dropping the highest 1 of 4 becomes keeping the lowest 3.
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
  // Goes through the members depth first: i is the next member, and ways is the product of the
  // counts chosen so far. A group of five d6 reaches the end 7776 times. A member without values
  // stops every path, so the result stays empty. It is a std::function because the lambda calls
  // itself by name.
  std::function<void(std::size_t, Big)> walk = [&](std::size_t i, Big ways) {
    if (i == members.size()) {
      std::vector<std::int64_t> values;
      for (const auto& entry : chosen)
        values.push_back(entry.first);
      // The sort works on a copy made for this one choice. The entries in chosen must stay in
      // member order, because each level takes back its own last entry on return.
      std::ranges::sort(values);
      if (highest) std::ranges::reverse(values);
      std::int64_t sum = 0;
      // Selection goes by the value as it fell, and adds comes after it. When successes are
      // counted, a member is thus kept for its value and not for its score.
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

// The branch is settled at compile time, which lets the two returns have different types.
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
  // The group below holds pointers into this vector, so it is filled completely before an address
  // is taken and is not touched again until the kernels are done.
  std::vector<DistributionOf<Count>> held;
  held.reserve(members.size());
  for (const Plain& member : members)
    held.push_back(countsIn<Count>(member));
  std::vector<GroupMember<Count>> group;
  // Each member goes in with one copy, so equal members reach the kernel as separate entries
  // behind different pointers.
  for (const auto& member : held)
    group.push_back({&member, 1});
  auto result = points == nullptr ? groupOf<Count>(group, selector)
                                  : successesOf<Count>(group, selector, *points);
  KernelCost cost = points == nullptr ? groupCost<Count>(group, selector)
                                      : successesCost<Count>(group, selector, *points);
  // The cost is worked out apart from the result, so every group tested here also checks it: the
  // outcomes it names may be too many but not too few, and there is work even when nothing is
  // kept.
  EXPECT_GE(cost.outcomes, static_cast<Int128>(result.size()));
  EXPECT_GT(cost.steps, 0);
  return plainOf(result);
}

// The array is indexed by the enumerator's value, so its order has to follow that of Selection.
std::string nameOf(Selector selector) {
  const char* names[] = {"all", "kh", "kl", "dh", "dl"};
  return names[static_cast<int>(selector.selection)] + std::to_string(selector.n);
}

// Members for the table of groups: dice, sums of dice, values below zero
// and zero, values with gaps and uneven counts.
std::vector<Plain> memberPool() {
  // groupTable picks entries 4 and 6 by index, so a new entry belongs at the end. One put in the
  // middle would also change which members the seeded draws select.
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

// The bounds are here on purpose of the clamping: 0 keeps none, and 9 is more than the five
// members of the largest group in the table.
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
  // The seed is fixed and the draws are reduced by remainder. The standard lays down the output of
  // mt19937, so each run and each library builds the same table, and a failing group can be found
  // again.
  std::mt19937 random(20270102);
  std::vector<Members> table;
  for (int i = 0; i < 40; ++i) {
    Members members;
    std::size_t size = 2 + random() % 4;
    // The size is 2 plus a remainder of 0 to 3. In the loop j > 0 is tested first, so back() is
    // not called on an empty list.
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
  // Entry 6 has the values -3, 0, 1 and 7 with uneven counts, and entry 4 has -1, 0 and 1, so
  // groups of one kind also meet zero, negative values and gaps.
  table.push_back(Members(4, memberPool()[6]));
  table.push_back(Members(3, memberPool()[4]));
  table.push_back(Members(1, die(6)));
  return table;
}

TEST(Groups, EverySelectorAgainstEveryCase) {
  // The table has 40 drawn groups and 4 fixed ones. Under 12 selectors that makes 528 comparisons
  // for each count type.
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

// Setting counted marks the modifiers as counting successes. The two lists hold the values that
// take a success away and those that count twice, as the PoolWithFailures and MixedDoubles figures
// below show.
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
  // The rows let the conditions overlap: in the last one a 5 is both a success and doubled, and
  // values of zero or less are failures, which the pool's negative values reach.
  const dice::Modifiers pointsTable[] = {
      successPoints(Compare::greaterOrEqual, 3, {}, {}),
      successPoints(Compare::greater, 1, {{Compare::equal, 1}}, {}),
      successPoints(Compare::lessOrEqual, 2, {}, {{Compare::lessOrEqual, 0}}),
      successPoints(Compare::less, 4, {{Compare::greaterOrEqual, 6}}, {{Compare::equal, 1}}),
      successPoints(Compare::equal, 5, {{Compare::lessOrEqual, 0}}, {{Compare::equal, 5}}),
  };
  std::vector<Members> table = groupTable();
  // Every third group is taken, 15 of the 44, since each is enumerated anew for five sets of
  // points and twelve selectors.
  for (std::size_t i = 0; i < table.size(); i += 3) {
    for (const dice::Modifiers& points : pointsTable) {
      for (Selector selector : selectors) {
        SCOPED_TRACE(std::to_string(i) + ", " + nameOf(selector) + ", point " +
                     std::to_string(points.success.n));
        // The expected side takes its scores from the same net, so this compares how scores are
        // selected and added up, not what net makes of a single value.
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
  // The three entries point at one distribution, and their copies 2 + 1 + 3 add up to the six of
  // the group above.
  std::vector<GroupMember<WideCount>> split{{&wide, 2}, {&wide, 1}, {&wide, 3}};
  for (Selector selector : selectors) {
    SCOPED_TRACE(nameOf(selector));
    // Enumeration is done for four members, which is 16^4 = 65536 choices. Six would need about
    // 16.8 million for each selector, so the two spellings of six are compared with each other
    // instead.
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
  // The cases are the product of the sides, 12 * 10 * 8 * 8 * 6 = 46080, whatever is kept: dropped
  // dice still count in the total.
  Distribution cortex = groupOf<std::int64_t>(members, {Selection::keepHighest, 2});
  EXPECT_EQ(totalOf(cortex), 46080);
  EXPECT_EQ(cortex.at(15), 5368);
  EXPECT_EQ(groupCost<std::int64_t>(members, {Selection::keepHighest, 2}).cases, 46080);

  // {6#4d6kh3}kh1: 4738381338321616896 cases; 18 in 9.34%.
  Distribution score = getKeptDiceOutcomes(4, 6, 3, true);
  // A score has 1296 cases, and 1296^6 is about 4.7e18, just inside a signed 64-bit integer. Since
  // 21 of the 1296 give 18, the count checked below is 1296^6 - 1275^6.
  std::vector<GroupMember<std::int64_t>> six{{&score, 6}};
  Distribution best = groupOf<std::int64_t>(six, {Selection::keepHighest, 1});
  EXPECT_EQ(totalOf(best), Int128{4738381338321616896});
  EXPECT_EQ(best.at(18), 442412636905601271);
  EXPECT_NEAR(100.0 * static_cast<double>(best.at(18)) / 4738381338321616896.0, 9.34, 0.005);

  // {1000#d6}kh3 by order statistics: 18 where three sixes are among them.
  WideDistribution d6 = wideOf(die(6));
  std::vector<GroupMember<WideCount>> thousand{{&d6, 1000}};
  WideDistribution top = groupOf<WideCount>(thousand, {Selection::keepHighest, 3});
  // Three kept dice make 18 only if all are sixes, so the count is all cases less those with no
  // six, one six or two. The factor 499500 is the number of ways to place two sixes, 1000 * 999 /
  // 2.
  WideCount all = boost::multiprecision::pow(WideCount(6), 1000);
  WideCount noSixes = boost::multiprecision::pow(WideCount(5), 1000);
  WideCount oneSix = 1000 * boost::multiprecision::pow(WideCount(5), 999);
  WideCount twoSixes = 499500 * boost::multiprecision::pow(WideCount(5), 998);
  EXPECT_EQ(top.at(18), all - noSixes - oneSix - twoSixes);
  EXPECT_EQ(totalOf(top), all);
}

// The cases of `dice` dice of `faces` faces in which fewer than `tops` show
// the top face: the sum over j < tops of C(dice, j) (faces - 1)^(dice - j).
WideCount casesWithFewerTops(unsigned dice, unsigned faces, unsigned tops) {
  // For two d6 and tops 1 this gives 25, the cases without a six. With tops 2 it adds 2 * 5 for
  // one six and gives 35, leaving a single case of 36. As dice - j is unsigned, tops must not
  // exceed dice + 1.
  WideCount fewer = 0;
  for (unsigned j = 0; j < tops; ++j) {
    WideCount ways = 1;
    // Multiplying before dividing keeps each step exact, because after step i the value is itself
    // a binomial coefficient. For five dice and j = 2 it runs 1, 5, then 5 * 4 / 2 = 10.
    for (unsigned i = 0; i < j; ++i)
      ways = ways * (dice - i) / (i + 1);
    fewer += ways * boost::multiprecision::pow(WideCount(faces - 1), dice - j);
  }
  return fewer;
}

TEST(Groups, ExactBeyond64Bits) {
  // {30#d20}kh5 and a mixed pool of twelve members, against every case
  // counted member by member for the sums of the kept: the distribution of
  // the five highest of 30 d20 summed, from the counts of the highest
  // member and the rest.
  WideDistribution d20 = wideOf(die(20));
  // 20^30 is about 1.1e39, far beyond 64 bits, so these groups exist in wide counts only.
  std::vector<GroupMember<WideCount>> thirty{{&d20, 30}};
  WideDistribution top = groupOf<WideCount>(thirty, {Selection::keepHighest, 5});
  EXPECT_EQ(totalOf(top), boost::multiprecision::pow(WideCount(20), 30));
  // 100 only with five 20s: 20^30 less the cases with at most four.
  EXPECT_EQ(top.at(100),
            boost::multiprecision::pow(WideCount(20), 30) - casesWithFewerTops(30, 20, 5));
  // The same group as thirty members of three kinds counts the same.
  std::vector<GroupMember<WideCount>> kinds{{&d20, 10}, {&d20, 20}};
  EXPECT_EQ(groupOf<WideCount>(kinds, {Selection::keepHighest, 5}), top);

  // Mixed kinds with more than 2^64 cases: the kept sum's distribution is
  // the same whether the members come as kinds or one by one, and as a
  // group of the kernel by thresholds against order statistics.
  WideDistribution d12 = wideOf(die(12)), d10 = wideOf(die(10));
  // A d10 cannot show 12, so three kept 12s must come from the d12s alone. The d10s are then free
  // to fall as they like, and their 10^20 cases enter the count of 36 as a plain factor.
  std::vector<GroupMember<WideCount>> mixed{{&d12, 20}, {&d10, 20}};
  WideDistribution kept = groupOf<WideCount>(mixed, {Selection::keepHighest, 3});
  EXPECT_EQ(totalOf(kept), boost::multiprecision::pow(WideCount(12), 20) *
                               boost::multiprecision::pow(WideCount(10), 20));
  // 36 needs three 12s: all cases less those with at most two.
  EXPECT_EQ(kept.at(36),
            (boost::multiprecision::pow(WideCount(12), 20) - casesWithFewerTops(20, 12, 3)) *
                boost::multiprecision::pow(WideCount(10), 20));
}

TEST(Groups, EmptyMembersAndNoneKept) {
  Distribution none, d6 = narrowOf(die(6));
  // A member without outcomes leaves no way to complete the group, so there are no cases at all.
  // That differs from keeping none of two d6, where all 36 cases remain and each sums to 0.
  std::vector<GroupMember<std::int64_t>> withEmpty{{&d6, 2}, {&none, 1}};
  EXPECT_TRUE(groupOf<std::int64_t>(withEmpty, {Selection::keepHighest, 1}).empty());
  EXPECT_TRUE(groupOf<std::int64_t>(withEmpty, {}).empty());
  std::vector<GroupMember<std::int64_t>> two{{&d6, 2}};
  EXPECT_EQ(groupOf<std::int64_t>(two, {Selection::keepHighest, 0}), (Distribution{{0, 36}}));
  EXPECT_EQ(groupOf<std::int64_t>(two, {Selection::dropLowest, 5}), (Distribution{{0, 36}}));
}

// Beyond what enumeration reaches, mixed kinds against order statistics:
// a member with every count doubled has the same chances but is another
// kind, so {8#3d6, 7#3d6 doubled} is counted by thresholds and must be
// {15#3d6} with each count times 2^7, under every selector.
TEST(Groups, ThresholdsAgainstOrderStatistics) {
  Plain three = dice(3, 6), doubled;
  for (const auto& [value, count] : three)
    doubled[value] = 2 * count;
  WideDistribution once = wideOf(three), twice = wideOf(doubled);
  std::vector<GroupMember<WideCount>> alike{{&once, 15}}, mixed{{&once, 8}, {&twice, 7}};
  // These reach into both ends and the middle of the fifteen members: dropping the lowest 13, for
  // one, keeps 2.
  const Selector wider[] = {{Selection::keepHighest, 5},
                            {Selection::keepLowest, 4},
                            {Selection::dropHighest, 3},
                            {Selection::dropLowest, 13}};
  for (Selector selector : wider) {
    SCOPED_TRACE(nameOf(selector));
    WideDistribution expected = groupOf<WideCount>(alike, selector);
    // Seven of the members have doubled counts, so every case is weighed 2^7 = 128 times. The loop
    // binds by reference and changes expected in place.
    for (auto& [value, count] : expected)
      count *= 128;
    EXPECT_EQ(groupOf<WideCount>(mixed, selector), expected);
  }
}

// A stop asked for before the work makes every kernel leave at once: a
// group that takes tens of milliseconds gives nothing, a binding the
// cancelled error.
TEST(Groups, StopWhenAsked) {
  std::stop_source stop;
  // The stop has to be asked for before the kernels start, and the scope must stay alive while
  // they run: neither call below is handed the control as an argument.
  stop.request_stop();
  AnalysisControl control{stop.get_token(), nullptr};
  AnalysisScope scope(control);
  WideDistribution d12 = wideOf(die(12)), d10 = wideOf(die(10)), d8 = wideOf(die(8));
  std::vector<GroupMember<WideCount>> members{{&d12, 20}, {&d10, 20}, {&d8, 20}};
  // groupOf returns a bare distribution, so a stopped group looks the same as one without cases. A
  // caller must ask the control which it was. bindingOf can say so through its error.
  EXPECT_TRUE(groupOf<WideCount>(members, {Selection::keepHighest, 10}).empty());
  auto bound = bindingOf<std::int64_t>(narrowOf(die(6)), [](std::int64_t x) {
    return std::expected<Distribution, Error>(Distribution{{x, 1}});
  });
  ASSERT_FALSE(bound);
  EXPECT_TRUE(isCancelled(bound.error()));
}

// ---- Comparisons, conditionals and bindings ----

Plain plainCompare(const Plain& a, dice::Compare op, const Plain& b) {
  // The key is 1 where x stands in the relation to y and 0 where it does not, with x on the left.
  // An outcome that cannot happen gets no key, so a comparison that always holds has only a 1.
  Plain result;
  for (const auto& [x, cx] : a) {
    for (const auto& [y, cy] : b) {
      dice::ComparePoint point{op, y};
      result[point.matches(x) ? 1 : 0] += cx * cy;
    }
  }
  return result;
}

// The single values and the entry {0:7} matter for the conditionals: a sure value with seven cases
// has the same chances as one with a single case, but brings another total into the common
// multiple.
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
        // The cost must name the cases exactly, not as a bound: 3d6 against d20 has 216 * 20 =
        // 4320 of them.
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
  // Zero is the only false value, so negative conditions choose the first branch as well.
  Big zero = c.contains(0) ? c.at(0) : Big(0);
  Big nonZero = plainTotal(c) - zero;
  // Branches with different totals cannot be added as they are, so each is scaled to the least
  // common multiple of the totals in play. With an even condition between d6 and d8 that is 24: a
  // d6 face weighs 4 and a d8 face 3, so 1 to 6 count 7 each, 7 and 8 count 3, and the total is
  // 48.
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
  // Among the conditions are one that is always true, one that is always false, and some whose
  // true values are 2, 3 or -1 instead of 1.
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
        // The cases named by the cost are the total after scaling, including the fall when a
        // branch is never taken.
        EXPECT_EQ(cost.cases, totalOf(wide));
        EXPECT_GE(cost.outcomes, static_cast<Int128>(wide.size()));
      }
    }
  }
  // A branch never taken is not read; one taken without cases leaves its
  // cases out.
  Distribution d6 = narrowOf(die(6)), none;
  // The condition is true in both of its cases and the multiple is the d6's own 6, so each face
  // counts 2. In the next check the false half finds no cases and drops out, which leaves the
  // plain d6.
  EXPECT_EQ(conditionalOf(narrowOf({{1, 2}}), d6, none),
            (Distribution{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}));
  EXPECT_EQ(conditionalOf(narrowOf({{0, 1}, {1, 1}}), d6, none), d6);
  EXPECT_TRUE(conditionalOf(none, d6, d6).empty());
}

TEST(Bindings, AgainstThePlainMixture) {
  // let x = 2d6 in x > 7 ? x d4 : x - 3, counted plainly by the same rule.
  Plain bound = dice(2, 6);
  // The body's total varies widely: one case for x up to 7, and 4^8 to 4^12 for the rest. The
  // common multiple is 4^12, so the whole has 36 * 4^12 cases, which still fits the narrow counts.
  auto bodyOf = [](std::int64_t x) { return x > 7 ? dice(x, 4) : Plain{{x - 3, 1}}; };
  Big common = 1;
  // The multiple has to be known in full before anything is weighed, so the bodies are gone
  // through twice.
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
  // Neither damage roll depends on x, so both are built once and the body captures them by
  // reference.
  D crit = countsIn<Count>(shifted(dice(4, 6), 3)), hit = countsIn<Count>(shifted(dice(2, 6), 3));
  D zero{{0, Count(1)}};
  auto body = [&](std::int64_t x) -> std::expected<D, Error> {
    // The kernels take distributions, so the bound number is wrapped as a value with one case.
    // Each comparison then has a single outcome, 0 or 1.
    D value{{x, Count(1)}};
    D natural = comparisonOf(value, dice::Compare::equal, D{{20, Count(1)}});
    D reaches =
        comparisonOf(D{{x + 5, Count(1)}}, dice::Compare::greaterOrEqual, D{{15, Count(1)}});
    // Since both conditions are certain for a given x, one branch alone gives the cases: 1296 for
    // the critical hit, 36 for a hit or 1 for a miss.
    return conditionalOf(natural, crit, conditionalOf(reaches, hit, zero));
  };
  auto result = bindingOf<Count>(countsIn<Count>(die(20)), body);
  return result ? *result : D{};
}

TEST(Bindings, AttackThenDamage) {
  // The common multiple of 1296, 36 and 1 is 1296, so the total is 20 * 1296 = 25920. The rolls 1
  // to 9 miss, 9 * 1296 = 11664. A 5 needs 2d6 to show 2, for ten rolls at weight 36, which is
  // 360. A 7 has three ways for 1080, and one more from the critical hit's lowest roll.
  Distribution narrow = attack<std::int64_t>();
  EXPECT_EQ(totalOf(narrow), 25920);
  Int128 sum = 0;
  for (auto [value, count] : narrow)
    sum += Int128{value} * count;
  // Ten rolls average 7 + 3 = 10 and one averages 14 + 3 = 17, so the mean is 117 / 20.
  // Multiplying across keeps the check in whole numbers.
  EXPECT_EQ(sum * 20, Int128{117} * 25920);  // mean 117/20
  EXPECT_EQ(plainOf(attack<WideCount>()), plainOf(narrow));
  EXPECT_EQ(narrow.at(0), 11664);
  EXPECT_EQ(narrow.at(5), 360);
  EXPECT_EQ(narrow.at(7), 1081);
}

// ---- Agreed with the peer ----

// A die of `sides` faces exploding on its highest, followed `depth` times;
// the last throw stands as it falls.
Plain exploded(std::int64_t sides, std::int64_t depth) {
  if (depth == 0) return die(sides);
  Plain inner = exploded(sides, depth - 1), result;
  // The inner die has sides^depth cases, so a face that ends the throw must stand for as many. For
  // six sides and depth 1, the faces 1 to 5 count 6 each and 7 to 12 count 1 each, 36 in all. The
  // top face itself never appears as a result.
  Big stands = boost::multiprecision::pow(Big(sides), static_cast<unsigned>(depth));
  for (std::int64_t face = 1; face < sides; ++face)
    result[face] = stands;
  for (const auto& [value, count] : inner)
    result[sides + value] += count;
  return result;
}

WideDistribution wideGroup(const std::vector<std::pair<Plain, std::int64_t>>& members,
                           Selector selector, const dice::Modifiers* points = nullptr) {
  std::vector<WideDistribution> held;
  // The addresses of held's elements are taken while it is still being filled, so the reserve is
  // needed: a reallocation would leave the earlier pointers in group dangling.
  held.reserve(members.size());
  std::vector<GroupMember<WideCount>> group;
  for (const auto& [member, copies] : members) {
    held.push_back(wideOf(member));
    group.push_back({&held.back(), copies});
  }
  return points == nullptr ? groupOf<WideCount>(group, selector)
                           : successesOf<WideCount>(group, selector, *points);
}

WideDistribution wideCompare(const Plain& a, dice::Compare op, const Plain& b) {
  return comparisonOf(wideOf(a), op, wideOf(b));
}

WideDistribution wideBinding(const Plain& bound, const std::function<Plain(std::int64_t)>& body) {
  auto result = bindingOf<WideCount>(wideOf(bound), [&](std::int64_t x) {
    return std::expected<WideDistribution, Error>(wideOf(body(x)));
  });
  // An error becomes an empty distribution, which the comparison of sizes with the peer's figures
  // then catches.
  return result ? *result : WideDistribution{};
}

// Over the totals 3 to 18 this grows from 6 to 306 without a repeat, so the result keeps the
// counts of 3d6.
Plain squareLessItself(std::int64_t x) {
  return Plain{{x * x - x, 1}};
}

Plain differenceWithItself(std::int64_t x) {
  Plain result;
  result[x - x] = 1;
  return result;
}

struct PeerFigures {
  // Totals and counts are held as text because some, such as the 6^30 cases of
  // TenThreeD6KeepThree, do not fit a built-in integer.
  std::string name;
  std::string total;
  std::string counts;  // value:count, space-separated
};

// As scripts/peer-groups.py prints them.
const PeerFigures peerFigures[] = {
    {"CortexPool", "46080",
     "2:1 3:5 4:31 5:80 6:211 7:405 8:780 9:1264 10:2018 11:2837 12:3863 13:4656 14:5298 15:5368 "
     "16:5348 17:4592 18:3845 19:2544 20:1782 21:768 22:384"},
    {"BestOfSixScores", "4738381338321616896",
     "3:1 4:15624 5:11375000 6:2165391711 7:162029707840 8:6163312397760 9:130494231820953 "
     "10:1670154987376512 11:13263893564936328 12:70634586933421407 13:255674220931584000 "
     "14:634859045665832960 15:1072768531870496593 16:1264546218736536632 17:982415226975122304 "
     "18:442412636905601271"},
    {"TenThreeD6KeepThree", "221073919720733357899776",
     "9:1 10:30 11:465 12:1049860 13:15731430 14:132387960 15:10270279384 16:100500708420 "
     "17:600828393285 18:11241174755685 19:78454006371405 20:368964267206085 21:3268793739995600 "
     "22:17231268426304515 23:65176256778998970 24:367797586636847741 25:1428201832021430070 "
     "26:4254985585064839020 27:15178984440499398895 28:43628847612620308440 "
     "29:103734650799584261265 30:262793712366524434028 31:582329512126083702765 "
     "32:1124450249772184982115 33:2180595817623008268631 34:3834113345135719711980 "
     "35:6052949529342206577285 36:9271271892603331236140 37:13077898663093475706795 "
     "38:16762435843575898555575 39:20497956991653534076711 40:23141725168693318577250 "
     "41:24056775291019031338980 42:23521978563349114268065 43:21331282442069834452080 "
     "44:17859507302255900022810 45:13878493291943361300350 46:9917720015622913712400 "
     "47:6438316995145532213400 48:3785349736078519908688 49:1971470402162740017855 "
     "50:891339901314661182195 51:337929667758385246161 52:102141277492063175910 "
     "53:21845347318752125805 54:2569157670693837276"},
    {"Disadvantage", "400",
     "1:39 2:37 3:35 4:33 5:31 6:29 7:27 8:25 9:23 10:21 11:19 12:17 13:15 14:13 15:11 16:9 17:7 "
     "18:5 19:3 20:1"},
    {"MixedDropLowest", "192", "2:1 3:3 4:7 5:12 6:18 7:23 8:27 9:28 10:26 11:20 12:15 13:8 14:4"},
    {"MixedDropHighest", "3600",
     "3:29 4:78 5:142 6:211 7:280 8:340 9:374 10:383 11:372 12:341 13:296 14:240 15:185 16:134 "
     "17:90 18:55 19:30 20:14 21:5 22:1"},
    {"SumBesideDie", "432", "2:2 3:7 4:15 5:26 6:40 7:57 8:61 9:62 10:60 11:55 12:47"},
    {"WildDie", "110592",
     "1:2304 2:6912 3:11520 4:16128 5:20736 6:11520 7:14208 8:2688 9:4272 10:4368 11:4464 12:1680 "
     "13:2168 14:2184 15:2200 16:504 17:719 18:721 19:216 20:216 21:216 22:216 23:216 24:216"},
    {"BelowZeroKeptLowest", "144", "-4:4 -3:8 -2:12 -1:20 0:24 1:24 2:20 3:15 4:10 5:5 6:2"},
    {"GapsAndZeros", "36", "1:2 2:2 3:2 4:2 5:2 6:3 7:1 8:1 9:1 10:3 11:3 12:2 13:2 14:7 15:3"},
    {"FourAttacks", "160000", "0:6561 1:32076 2:58806 3:47916 4:14641"},
    {"KeptAttacks", "8000", "0:729 1:2673 2:4598"},
    {"PoolWithFailures", "100000",
     "-5:1 -4:30 -3:375 -2:2520 -1:9810 0:22356 1:29430 2:22680 3:10125 4:2430 5:243"},
    {"MixedDoubles", "480", "0:125 1:200 2:132 3:23"},
    {"LowestUnder", "768", "0:225 1:345 2:198"},
    {"TotalReaches", "216", "0:81 1:135"},
    {"HeadToHead", "400", "0:190 1:210"},
    {"SumBelowDie", "432", "0:252 1:180"},
    {"EqualTotals", "663552", "0:614448 1:49104"},
    {"ConditionalDice", "48", "1:7 2:7 3:7 4:7 5:7 6:7 7:3 8:3"},
    {"ConditionalOnThree", "108", "1:9 2:11 3:13 4:15 5:8 6:10 7:12 8:10 9:8 10:6 11:4 12:2"},
    {"AttackThenDamage", "25920",
     "0:11664 5:360 6:720 7:1081 8:1444 9:1810 10:2180 11:1835 12:1496 13:1160 14:824 15:485 "
     "16:140 17:146 18:140 19:125 20:104 21:80 22:56 23:35 24:20 25:10 26:4 27:1"},
    {"BoundSquare", "216",
     "6:1 12:3 20:6 30:10 42:15 56:21 72:25 90:27 110:27 132:25 156:21 182:15 210:10 240:6 272:3 "
     "306:1"},
    {"BoundDiceCount", "24576",
     "1:1024 2:1280 3:1600 4:2000 5:1476 6:1589 7:1666 8:1681 9:1596 10:1612 11:1588 12:1516 "
     "13:1396 14:1246 15:1048 16:822 17:596 18:396 19:236 20:124 21:56 22:21 23:6 24:1"},
    {"BoundDifference", "20", "0:20"},
    {"BestOfGroupSums", "15552",
     "4:2 5:9 6:29 7:67 8:139 9:250 10:418 11:626 12:880 13:1135 14:1387 15:1560 16:1672 17:1682 "
     "18:1602 19:1405 20:1099 21:777 22:485 23:246 24:82"},
};

// Each program is a function that runs only when the test calls it. Its key must match a name in
// peerFigures exactly, and a new entry needs its partner there.
std::map<std::string, std::function<WideDistribution()>> peerPrograms() {
  using dice::Compare;
  // These are static because the lambdas run after this function has returned. Static objects are
  // used without a capture, and the addresses given to wideGroup stay valid.
  static const Selector kh1{Selection::keepHighest, 1}, kh2{Selection::keepHighest, 2};
  // With 5 added, a d20 reaches 15 on 11 of its 20 faces. FourAttacks bears this out: 9^4 = 6561
  // cases without a success and 11^4 = 14641 with four.
  static const dice::Modifiers reaches15 = successPoints(Compare::greaterOrEqual, 15, {}, {});
  // On a d10 this gives three faces worth 1, one worth -1 and six worth 0, so five dice run from
  // -5 in one case to 5 in 3^5 = 243.
  static const dice::Modifiers eightFailOne =
      successPoints(Compare::greaterOrEqual, 8, {{Compare::equal, 1}}, {});
  static const dice::Modifiers sixDoubleTen =
      successPoints(Compare::greaterOrEqual, 6, {}, {{Compare::equal, 10}});
  static const dice::Modifiers under4 = successPoints(Compare::less, 4, {}, {});
  return {
      {"CortexPool",
       [] {
         return wideGroup({{die(12), 1}, {die(10), 1}, {die(8), 2}, {die(6), 1}}, kh2);
       }},
      {"BestOfSixScores",
       [] {
         return wideGroup({{plainOf(getKeptDiceOutcomes(4, 6, 3, true)), 6}}, kh1);
       }},
      {"TenThreeD6KeepThree",
       [] {
         return wideGroup({{dice(3, 6), 10}}, {Selection::keepHighest, 3});
       }},
      {"Disadvantage",
       [] {
         return wideGroup({{die(20), 2}}, {Selection::keepLowest, 1});
       }},
      {"MixedDropLowest",
       [] {
         return wideGroup({{die(8), 1}, {die(6), 1}, {die(4), 1}}, {Selection::dropLowest, 1});
       }},
      {"MixedDropHighest",
       [] {
         return wideGroup({{die(10), 2}, {die(6), 2}}, {Selection::dropHighest, 1});
       }},
      {"SumBesideDie",
       [] {
         // The two dice of 2d6 form one member, so their sum is weighed against the d12 as a
         // whole.
         return wideGroup({{dice(2, 6), 1}, {die(12), 1}}, kh1);
       }},
      {"WildDie",
       [] {
         // Depth 2 allows up to three throws of each die, which gives 8^3 * 6^3 = 110592 cases.
         return wideGroup({{exploded(8, 2), 1}, {exploded(6, 2), 1}}, kh1);
       }},
      {"BelowZeroKeptLowest",
       [] {
         return wideGroup({{shifted(die(6), -3), 2}, {die(4), 1}}, {Selection::keepLowest, 2});
       }},
      {"GapsAndZeros",
       [] {
         return wideGroup({{Plain{{0, 2}, {5, 1}}, 1}, {die(6), 1}, {Plain{{-2, 1}, {9, 1}}, 1}},
                          kh2);
       }},
      {"FourAttacks",
       [] {
         return wideGroup({{shifted(die(20), 5), 4}}, {}, &reaches15);
       }},
      {"KeptAttacks",
       [] {
         // The two highest totals are kept first and only then counted, so the result is at most 2
         // although three attacks are made.
         return wideGroup({{shifted(die(20), 5), 3}}, kh2, &reaches15);
       }},
      {"PoolWithFailures",
       [] {
         return wideGroup({{die(10), 5}}, {}, &eightFailOne);
       }},
      {"MixedDoubles",
       [] {
         return wideGroup({{die(10), 1}, {die(8), 1}, {die(6), 1}}, kh2, &sixDoubleTen);
       }},
      {"LowestUnder",
       [] {
         return wideGroup({{die(12), 1}, {die(8), 2}}, {Selection::keepLowest, 2}, &under4);
       }},
      {"TotalReaches",
       [] {
         return wideCompare(dice(3, 6), Compare::greaterOrEqual, {{10, 1}});
       }},
      {"HeadToHead", [] { return wideCompare(die(20), Compare::greaterOrEqual, die(20)); }},
      {"SumBelowDie", [] { return wideCompare(dice(2, 6), Compare::less, die(12)); }},
      {"EqualTotals", [] { return wideCompare(dice(4, 6), Compare::equal, dice(3, 8)); }},
      {"ConditionalDice",
       [] {
         return conditionalOf(wideCompare(die(6), Compare::greaterOrEqual, {{4, 1}}),
                              wideOf(die(6)), wideOf(die(8)));
       }},
      {"ConditionalOnThree",
       [] {
         // The condition is 0, 1 or 2 with one case each, so 2d6 is taken twice as often as the
         // d4. Scaled to 36, a 2 counts 9 from the d4 and 2 * 1 from the dice, 11 in all.
         return conditionalOf(wideOf(shifted(die(3), -1)), wideOf(dice(2, 6)), wideOf(die(4)));
       }},
      {"AttackThenDamage", [] { return attack<WideCount>(); }},
      {"BoundSquare", [] { return wideBinding(dice(3, 6), squareLessItself); }},
      {"BoundDiceCount",
       [] { return wideBinding(die(6), [](std::int64_t x) { return dice(x, 4); }); }},
      {"BoundDifference", [] { return wideBinding(die(20), differenceWithItself); }},
      {"BestOfGroupSums",
       [] {
         return wideGroup({{dice(2, 6), 2}, {die(12), 1}}, kh2);
       }},
  };
}

// Each program's chances are the peer's, value for value: a mixture may be
// counted in a different total, so the counts are compared across the
// totals, and where the totals are the same they are the same counts.
TEST(Peer, AgreedFigures) {
  auto programs = peerPrograms();
  // Equal sizes, together with the lookup of each name below, also show up a program that has no
  // figures.
  EXPECT_EQ(programs.size(), std::size(peerFigures));
  for (const PeerFigures& figures : peerFigures) {
    SCOPED_TRACE(figures.name);
    ASSERT_TRUE(programs.contains(figures.name));
    Plain peer;
    std::istringstream items(figures.counts);
    for (std::string item; items >> item;) {
      auto colon = item.find(':');
      // The value may be negative and fits 64 bits, while the count is read as a Big because it
      // may not.
      peer[std::stoll(item.substr(0, colon))] = Big(item.substr(colon + 1));
    }
    const Big peerTotal(figures.total);
    // The peer's own counts must add up to its total before anything is compared, which catches a
    // slip in the table above.
    ASSERT_EQ(plainTotal(peer), peerTotal);
    Plain ours = plainOf(programs.at(figures.name)());
    const Big ourTotal = plainTotal(ours);
    // With equal sizes, finding each of the peer's values among ours is enough to show that the
    // two sets of values are the same.
    ASSERT_EQ(ours.size(), peer.size());
    for (const auto& [value, count] : peer) {
      ASSERT_TRUE(ours.contains(value)) << value;
      // Multiplying across compares the chances without rounding. ConditionalDice has 144 cases
      // here, six for the condition times 24, against the peer's 48: a 1 counts 21 and 7, and 21 *
      // 48 = 7 * 144.
      EXPECT_EQ(ours.at(value) * peerTotal, count * ourTotal) << value;
    }
  }
}

}  // namespace
}  // namespace kestrune
