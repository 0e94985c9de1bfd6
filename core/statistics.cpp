#include "core/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/algebra.h"
#include "core/groups.h"
#include "core/plan_count.h"
#include "core/stat_parser.h"
#include "core/text.h"

namespace kestrune {
namespace {

template <class Count>
constexpr bool wideCounts = std::is_same_v<Count, WideCount>;

}  // namespace

std::vector<std::int64_t> DiceStatistics::GetSortedOutcomes() const {
  std::vector<std::int64_t> values;
  values.reserve(Percentages.size());
  for (const auto& entry : Percentages)
    values.push_back(entry.first);
  return values;
}

double DiceStatistics::GetMaxPercentage() const {
  double maxPercentage = 0;
  for (const auto& entry : Percentages) {
    if (entry.second > maxPercentage) maxPercentage = entry.second;
  }
  return maxPercentage;
}

namespace {

// The mean of `d`, from the exact sum of value x count rounded once, and
// its most common value.
template <class Count>
void averageAndMostCommon(const DistributionOf<Count>& d, double& average,
                          std::int64_t& mostCommon) {
  average = 0;
  mostCommon = 0;
  if (d.empty()) return;
  WideCount sum = 0;
  WideCount total = 0;
  Count maxCount = 0;
  // Values come in ascending order, so the first of the largest counts is
  // the smallest value that has it.
  for (const auto& [value, count] : d) {
    sum += count * value;
    total += count;
    if (count > maxCount) {
      mostCommon = value;
      maxCount = count;
    }
  }
  // The nearest double to a mean within the range may lie just outside it
  // (9223372036854775807d1): it is then the nearer end.
  average = std::clamp(quotientOf(sum, total), static_cast<double>(d.begin()->first),
                       static_cast<double>(d.rbegin()->first));
}

// The 64-bit sums fit 128 bits, which is several times quicker than GMP.
template <>
void averageAndMostCommon<std::int64_t>(const Distribution& d, double& average,
                                        std::int64_t& mostCommon) {
  average = 0;
  mostCommon = 0;
  if (d.empty()) return;
  UInt128 sum = 0;
  std::uint64_t total = 0;
  std::int64_t maxCount = 0;
  for (auto [value, count] : d) {
    sum += static_cast<UInt128>(Int128{value} * count);
    total += static_cast<std::uint64_t>(count);
    if (count > maxCount) {
      mostCommon = value;
      maxCount = count;
    }
  }
  double mean = static_cast<double>(static_cast<Int128>(sum)) /
                static_cast<double>(static_cast<std::int64_t>(total));
  // Rounding the sum to a double and then the quotient can carry the mean
  // past the smallest or largest value (12345678901234567+0*d7), or lose its
  // low bits where the sum is near 2^65; the exact quotient, rounded once,
  // is taken where the sum's double is not exact.
  // The 128-bit sum is exact, so only it is made wide.
  const auto exactSum = static_cast<Int128>(sum);
  if (exactSum >= Int128{1} << 53 || exactSum <= -(Int128{1} << 53)) {
    const UInt128 magnitude = exactSum < 0 ? -sum : sum;
    WideCount wide = wideOf(magnitude);
    if (exactSum < 0) wide = -wide;
    mean = quotientOf(wide, WideCount(total));
  }
  average = std::clamp(mean, static_cast<double>(d.begin()->first),
                       static_cast<double>(d.rbegin()->first));
}

// A wide count's percentage of the total, from the leading bits of both:
// within a few units of the last place of the exact quotient, which a bar
// needs; the texts of the odds come from the exact counts.
double percentOfTotal(const WideCount& count, double totalMantissa, long totalExponent) {
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, count.backend().data());
  return std::ldexp(mantissa / totalMantissa, static_cast<int>(exponent - totalExponent)) * 100;
}

template <class Count>
DiceStatistics summaryOf(DistributionOf<Count>&& outcomes) {
  DiceStatistics stats;
  stats.MinValue = outcomes.begin()->first;
  stats.MaxValue = outcomes.rbegin()->first;
  typename decltype(stats.Percentages)::sequence_type percentages;
  reserveLarge(percentages, outcomes.size());
  if constexpr (wideCounts<Count>) {
    WideCount total = totalOf(outcomes);
    long totalExponent = 0;
    const double totalMantissa = mpz_get_d_2exp(&totalExponent, total.backend().data());
    for (const auto& [value, count] : outcomes)
      percentages.emplace_back(value, percentOfTotal(count, totalMantissa, totalExponent));
    stats.WideTotal = std::move(total);
  } else {
    std::uint64_t totalCount = 0;
    for (auto [value, count] : outcomes)
      totalCount += static_cast<std::uint64_t>(count);
    stats.Total = static_cast<std::int64_t>(totalCount);
    for (auto [value, count] : outcomes)
      percentages.emplace_back(value,
                               static_cast<double>(count) / static_cast<double>(stats.Total) * 100);
  }
  stats.Percentages.adopt_sequence(boost::container::ordered_unique_range, std::move(percentages));
  if constexpr (wideCounts<Count>) {
    stats.WideResults = std::move(outcomes);
  } else {
    stats.Results = std::move(outcomes);
  }
  stats.calculateAverageAndMedian();
  return stats;
}

}  // namespace

void DiceStatistics::calculateAverageAndMedian() {
  if (IsWide()) {
    averageAndMostCommon<WideCount>(WideResults, Average, MostCommon);
  } else {
    averageAndMostCommon<std::int64_t>(Results, Average, MostCommon);
  }
}

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression) {
  AnalysisBudget spent;
  return CalculateDiceStatistics(expression, spent);
}

std::expected<void, Error> checkExpression(std::string_view expression) {
  std::string_view text = trimSpace(expression);
  if (text.empty()) return std::unexpected(Error{"empty expression"});
  if (auto plan = readExpression(text); !plan) return std::unexpected(plan.error());
  return {};
}

namespace {

template <class Count>
std::expected<DiceStatistics, Error> finished(std::expected<CountedPlan<Count>, Error>&& counted,
                                              AnalysisBudget& spent) {
  if (stopRequested()) return std::unexpected(cancelledError());
  if (!counted) return std::unexpected(counted.error());
  if (counted->outcomes.empty()) return std::unexpected(Error{"no valid outcomes for expression"});
  spent.written += counted->written;
  spent.bytes += bytesOf(counted->outcomes);
  DiceStatistics stats;
  if constexpr (wideCounts<Count>) {
    // A quotient may count fewer cases than its bound: a total that fits
    // 64 bits after all is shown as every such total is.
    // One count past a limb settles it without summing them all.
    auto pastALimb = [](const auto& entry) { return mpz_size(entry.second.backend().data()) > 1; };
    if (!std::ranges::any_of(counted->outcomes, pastALimb) &&
        totalOf(counted->outcomes) <= std::numeric_limits<std::int64_t>::max()) {
      Distribution::sequence_type narrow;
      narrow.reserve(counted->outcomes.size());
      for (const auto& [value, count] : counted->outcomes)
        narrow.emplace_back(value, static_cast<std::int64_t>(narrowOf(count)));
      Distribution outcomes;
      outcomes.adopt_sequence(boost::container::ordered_unique_range, std::move(narrow));
      stats = summaryOf(std::move(outcomes));
    } else {
      stats = summaryOf(std::move(counted->outcomes));
    }
  } else {
    stats = summaryOf(std::move(counted->outcomes));
  }
  stats.ExplosionDepths = std::move(counted->depths);
  stats.Pools = std::move(counted->pools);
  return stats;
}

}  // namespace

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression,
                                                             AnalysisBudget& spent) {
  // The expression is read whole before anything is counted: a text that is
  // not an expression is refused at once, whatever its terms would cost.
  std::string_view text = trimSpace(expression);
  if (text.empty()) return std::unexpected(Error{"empty expression"});
  auto plan = readExpression(text);
  if (!plan) return std::unexpected(plan.error());
  const PlanBudget budget{spent.bytes, spent.written, spent.countsWritten};
  // The count type is chosen here, once, for the whole analysis.
  if (countsWide(*plan)) return finished(countPlan<WideCount>(*plan, budget), spent);
  auto narrow = countPlan<std::int64_t>(*plan, budget);
  // The bound above keeps a binding's total within 64 bits; should it not,
  // the same plan is counted wide, never read again.
  if (!narrow && needsWideCounts(narrow.error()))
    return finished(countPlan<WideCount>(*plan, budget), spent);
  return finished(std::move(narrow), spent);
}

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression,
                                                             const AnalysisControl& control) {
  AnalysisScope scope(control);
  return CalculateDiceStatistics(expression);
}

}  // namespace kestrune
