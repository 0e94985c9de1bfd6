// The counting of groups, comparisons, conditionals and bindings on the
// shapes players write most, each built whole as an analysis would build
// it: its dice terms, then the kernels over them. The peer library's
// construction of the same shapes is timed beside these by
//   python3 scripts/peer-groups.py --bench D8 D6
// with D8 and D6 the depths this binary prints for d8! and d6!.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <vector>

#include "core/algebra.h"
#include "core/groups.h"
#include "core/statistics.h"

namespace kestrune {
namespace {

// A single outcome with count 1, so combining it with another distribution shifts or scales the
// values without multiplying the number of cases.
Distribution constant(std::int64_t value) {
  Distribution d;
  d.emplace(value, 1);
  return d;
}

// The members point into `held`, so the vector must outlive them and must not grow or be
// reassigned while they are in use. Each distribution is entered as one copy.
template <class Count>
std::vector<GroupMember<Count>> membersOf(const std::vector<DistributionOf<Count>>& held) {
  std::vector<GroupMember<Count>> members;
  for (const auto& d : held)
    members.push_back({&d, 1});
  return members;
}

// The two highest of d12, d10, 2d8 and d6, out of 12*10*8*8*6 = 46080 cases. The two d8 are
// entered as separate members of one copy each, not as one member of two.
void CortexPool(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Distribution> pool{getDiceOutcomes(1, 12, ""), getDiceOutcomes(1, 10, ""),
                                   getDiceOutcomes(1, 8, ""), getDiceOutcomes(1, 8, ""),
                                   getDiceOutcomes(1, 6, "")};
    auto members = membersOf(pool);
    Selector selector{Selection::keepHighest, 2};
    benchmark::DoNotOptimize(groupCost<std::int64_t>(members, selector));
    benchmark::DoNotOptimize(groupOf<std::int64_t>(members, selector));
  }
}
BENCHMARK(CortexPool)->Unit(benchmark::kMicrosecond);

// The highest of six scores, each the best three of 4d6. One score has 6^4 = 1296 cases and six
// have 6^24, about 4.7e18, which still fits a signed 64-bit count (about 9.2e18); a seventh score
// would not fit.
void BestOfSixScores(benchmark::State& state) {
  for (auto _ : state) {
    Distribution score = getKeptDiceOutcomes(4, 6, 3, true);
    std::vector<GroupMember<std::int64_t>> members{{&score, 6}};
    Selector selector{Selection::keepHighest, 1};
    benchmark::DoNotOptimize(groupCost<std::int64_t>(members, selector));
    benchmark::DoNotOptimize(groupOf<std::int64_t>(members, selector));
  }
}
BENCHMARK(BestOfSixScores)->Unit(benchmark::kMicrosecond);

// 216^10 cases: wide counts.
void TenThreeD6KeepThree(benchmark::State& state) {
  for (auto _ : state) {
    WideDistribution sum;
    // The 3d6 counts are small, but the group's total is not, so they are copied into wide counts
    // before the group is formed.
    for (auto [value, count] : getDiceOutcomes(3, 6, ""))
      sum.emplace(value, count);
    std::vector<GroupMember<WideCount>> members{{&sum, 10}};
    Selector selector{Selection::keepHighest, 3};
    benchmark::DoNotOptimize(groupCost<WideCount>(members, selector));
    benchmark::DoNotOptimize(groupOf<WideCount>(members, selector));
  }
}
BENCHMARK(TenThreeD6KeepThree)->Unit(benchmark::kMicrosecond);

// The exploding dice as the statistics count them, to their own depths.
WideDistribution explodingDie(const char* term) {
  // A failed analysis gives an empty distribution. Otherwise the result is wide whichever form the
  // statistics hold, so that both dice of WildDie can stand in one group with a single count type.
  auto stats = CalculateDiceStatistics(term);
  WideDistribution d;
  if (!stats) return d;
  if (stats->IsWide()) return stats->WideResults;
  for (auto [value, count] : stats->Results)
    d.emplace(value, count);
  return d;
}

// The analysis of both exploding dice runs inside the loop, so the time covers their expansion as
// well as the choice of the higher one.
void WildDie(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<WideDistribution> dice{explodingDie("d8!"), explodingDie("d6!")};
    auto members = membersOf(dice);
    Selector selector{Selection::keepHighest, 1};
    benchmark::DoNotOptimize(groupCost<WideCount>(members, selector));
    benchmark::DoNotOptimize(groupOf<WideCount>(members, selector));
  }
}
BENCHMARK(WildDie)->Unit(benchmark::kMicrosecond);

void FourAttacks(benchmark::State& state) {
  dice::Modifiers points;
  points.counted = true;
  points.success = {dice::Compare::greaterOrEqual, 15};
  for (auto _ : state) {
    // Adding 5 shifts the d20 to 6..25, so a total of 15 or more means a face of 10 or more: 11 of
    // the 20 faces. The four attacks have 20^4 = 160000 cases between them.
    Distribution attack = addDist(getDiceOutcomes(1, 20, ""), constant(5));
    std::vector<GroupMember<std::int64_t>> members{{&attack, 4}};
    benchmark::DoNotOptimize(successesCost<std::int64_t>(members, {}, points));
    benchmark::DoNotOptimize(successesOf<std::int64_t>(members, {}, points));
  }
}
BENCHMARK(FourAttacks)->Unit(benchmark::kMicrosecond);

// let x = d20 in x = 20 ? 4d6+3 : x+5 >= 15 ? 2d6+3 : 0, each part counted
// for each value of x where it is read, as a parser without any sharing of
// parts would.
void AttackThenDamage(benchmark::State& state) {
  for (auto _ : state) {
    auto body = [](std::int64_t x) -> std::expected<Distribution, Error> {
      // The comparison's outcomes are 1 for true and 0 for false. As x is constant here, just one
      // of them is present, and the `contains` tests below use that to build only the branch that
      // is reached; the other stays empty. For x = 20 that is 4d6+3. For x = 12, 12+5 = 17 reaches
      // 15 and gives 2d6+3. For x = 9, 14 falls short, `hit` stays empty and the result is 0.
      Distribution natural = comparisonOf(constant(x), dice::Compare::equal, constant(20)), none;
      Distribution crit =
          natural.contains(1) ? addDist(getDiceOutcomes(4, 6, ""), constant(3)) : none;
      Distribution otherwise;
      if (natural.contains(0)) {
        Distribution reaches = comparisonOf(addDist(constant(x), constant(5)),
                                            dice::Compare::greaterOrEqual, constant(15));
        Distribution hit =
            reaches.contains(1) ? addDist(getDiceOutcomes(2, 6, ""), constant(3)) : none;
        otherwise = conditionalOf(reaches, hit, constant(0));
      }
      return conditionalOf(natural, crit, otherwise);
    };
    Distribution d20 = getDiceOutcomes(1, 20, "");
    benchmark::DoNotOptimize(bindingCost(d20, 21));
    benchmark::DoNotOptimize(bindingOf<std::int64_t>(d20, body));
  }
}
BENCHMARK(AttackThenDamage)->Unit(benchmark::kMicrosecond);

void BoundSquare(benchmark::State& state) {
  for (auto _ : state) {
    // Each use of x within one call is the same fixed value, so x = 10 gives 10*10-10 = 90 and the
    // results run from 6 at x = 3 to 306 at x = 18. Distributions of three separate 3d6 rolls
    // would give a different answer.
    auto body = [](std::int64_t x) -> std::expected<Distribution, Error> {
      return subDist(multDist(constant(x), constant(x)), constant(x));
    };
    Distribution sum = getDiceOutcomes(3, 6, "");
    benchmark::DoNotOptimize(bindingCost(sum, 1));
    benchmark::DoNotOptimize(bindingOf<std::int64_t>(sum, body));
  }
}
BENCHMARK(BoundSquare)->Unit(benchmark::kMicrosecond);

// Beyond the shapes: many members alike, by order statistics.
void ThousandD6KeepThree(benchmark::State& state) {
  // One member of a thousand copies, with 6^1000 cases in all, so the counts must be wide although
  // each face is entered with count 1.
  for (auto _ : state) {
    WideDistribution d6;
    for (std::int64_t face = 1; face <= 6; ++face)
      d6.emplace(face, 1);
    std::vector<GroupMember<WideCount>> members{{&d6, 1000}};
    benchmark::DoNotOptimize(groupOf<WideCount>(members, {Selection::keepHighest, 3}));
  }
}
BENCHMARK(ThousandD6KeepThree)->Unit(benchmark::kMicrosecond);

// Mixed kinds many times over, by thresholds.
void MixedKindsKeepFive(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<WideDistribution> held;
    for (std::int64_t sides : {12, 10, 8, 6}) {
      Distribution die = getDiceOutcomes(1, sides, "");
      held.push_back(WideDistribution(die.begin(), die.end()));
    }
    // The pointers are taken only once `held` is complete, since a push_back that reallocates
    // would leave earlier ones dangling. Five copies of each of four kinds make twenty dice, of
    // which the highest five are kept.
    std::vector<GroupMember<WideCount>> members;
    for (const auto& d : held)
      members.push_back({&d, 5});
    benchmark::DoNotOptimize(groupOf<WideCount>(members, {Selection::keepHighest, 5}));
  }
}
BENCHMARK(MixedKindsKeepFive)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  // The depths are printed before the benchmarks start, ready to be passed to the peer script. A
  // term whose analysis fails or reports no explosion prints nothing.
  for (const char* term : {"d8!", "d6!"}) {
    auto stats = kestrune::CalculateDiceStatistics(term);
    if (stats && !stats->ExplosionDepths.empty())
      std::printf("%s depth %lld\n", term,
                  static_cast<long long>(stats->ExplosionDepths.front().Depth));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
