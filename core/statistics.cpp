#include "core/statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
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
// its most common value. The 64-bit sums fit 128 bits, which is several
// times quicker than GMP.
void averageAndMostCommon(const Distribution& d, double& average, std::int64_t& mostCommon) {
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

// 2^exponent, for exponents of normal doubles: the bits written directly,
// which std::ldexp takes several times longer for.
double powerOfTwo(long exponent) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
}

// The leading bits of a count as mpz_get_d_2exp gives them: a mantissa in
// [0.5, 1), cut (not rounded) to 53 bits, and the power of two it is
// scaled by; 0 for 0.
double mantissaOf(UInt128 count, long& exponent) {
  exponent = 0;
  if (count == 0) return 0;
  const int width = widthOf(count);
  exponent = width;
  const int kept = std::min(width, 53);
  const auto top = static_cast<std::uint64_t>(count >> (width - kept));
  return static_cast<double>(top) * powerOfTwo(-kept);
}

double mantissaOf(const WideCount& count, long& exponent) {
  return mpz_get_d_2exp(&exponent, count.backend().data());
}

// A wide count's percentage of the total, from the leading bits of both:
// within a few units of the last place of the exact quotient, which a bar
// needs; the texts of the odds come from the exact counts. The quotient of
// the mantissas lies between 1/2 and 2 and the count is at most the total,
// so scaling it by 2^(exponent difference) is exact while that is above
// the least normal exponent, as it is for 128-bit counts.
template <class C>
double percentOfTotal(const C& count, double totalMantissa, long totalExponent) {
  long exponent = 0;
  const double mantissa = mantissaOf(count, exponent);
  const long shift = exponent - totalExponent;
  if constexpr (std::is_same_v<C, UInt128>) {
    return mantissa / totalMantissa * powerOfTwo(shift) * 100;
  } else {
    return std::ldexp(mantissa / totalMantissa, static_cast<int>(shift)) * 100;
  }
}

// The total of wide counts in 128 bits, where it fits them.
std::optional<UInt128> totalIn128(const WideDistribution& d) {
  UInt128 total = 0;
  for (const auto& [value, count] : d) {
    if (mpz_size(count.backend().data()) > 2 ||
        __builtin_add_overflow(total, narrowOf(count), &total))
      return std::nullopt;
  }
  return total;
}

UInt128 countIn128(UInt128 count) {
  return count;
}
UInt128 countIn128(const WideCount& count) {
  return narrowOf(count);
}

// The mean and most common value of counts whose total fits 128 bits. The
// sum of count x (value - lowest) takes 192 bits at most, three limbs added
// up as they come; the lowest value times the total is added to it in GMP's
// counts, once, and the exact quotient rounded once, as for wider counts.
template <class Count>
void averageAndMostCommonIn128(const DistributionOf<Count>& d, UInt128 total, double& average,
                               std::int64_t& mostCommon) {
  mostCommon = 0;
  const std::int64_t lowest = d.begin()->first;
  UInt128 low = 0;         // the sum's two lower limbs
  std::uint64_t high = 0;  // and its top one
  UInt128 maxCount = 0;
  for (const auto& [value, count] : d) {
    const UInt128 cases = countIn128(count);
    const auto above = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(lowest);
    const UInt128 bottom = static_cast<UInt128>(static_cast<std::uint64_t>(cases)) * above;
    const UInt128 top = (cases >> 64) * above;
    high += static_cast<std::uint64_t>(top >> 64);
    high += __builtin_add_overflow(low, bottom, &low) ? 1 : 0;
    high += __builtin_add_overflow(low, top << 64, &low) ? 1 : 0;
    if (cases > maxCount) {
      mostCommon = value;
      maxCount = cases;
    }
  }
  WideCount sum;
  const mp_limb_t limbs[] = {static_cast<mp_limb_t>(low), static_cast<mp_limb_t>(low >> 64), high};
  mpz_import(sum.backend().data(), 3, -1, sizeof(mp_limb_t), 0, 0, limbs);
  const WideCount wideTotal = wideOf(total);
  sum += wideTotal * lowest;
  average = std::clamp(quotientOf(sum, wideTotal), static_cast<double>(lowest),
                       static_cast<double>(d.rbegin()->first));
}

void averageAndMostCommon(const WideDistribution& d, double& average, std::int64_t& mostCommon) {
  average = 0;
  mostCommon = 0;
  if (d.empty()) return;
  if (std::optional<UInt128> total = totalIn128(d)) {
    averageAndMostCommonIn128(d, *total, average, mostCommon);
    return;
  }
  WideCount sum = 0;
  WideCount total = 0;
  WideCount maxCount = 0;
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

// The percentage of each result of wide counts, their total `total`.
template <class Count, class Total>
void percentagesOf(const DistributionOf<Count>& outcomes, const Total& total,
                   DiceStatistics& stats) {
  typename decltype(stats.Percentages)::sequence_type percentages;
  reserveLarge(percentages, outcomes.size());
  long totalExponent = 0;
  const double totalMantissa = mantissaOf(total, totalExponent);
  for (const auto& [value, count] : outcomes)
    percentages.emplace_back(value, percentOfTotal(count, totalMantissa, totalExponent));
  stats.Percentages.adopt_sequence(boost::container::ordered_unique_range, std::move(percentages));
}

DiceStatistics summaryOf(Distribution&& outcomes) {
  DiceStatistics stats;
  stats.MinValue = outcomes.begin()->first;
  stats.MaxValue = outcomes.rbegin()->first;
  typename decltype(stats.Percentages)::sequence_type percentages;
  reserveLarge(percentages, outcomes.size());
  std::uint64_t totalCount = 0;
  for (auto [value, count] : outcomes)
    totalCount += static_cast<std::uint64_t>(count);
  stats.Total = static_cast<std::int64_t>(totalCount);
  const auto total = static_cast<double>(stats.Total);
  for (auto [value, count] : outcomes)
    percentages.emplace_back(value, static_cast<double>(count) / total * 100);
  stats.Percentages.adopt_sequence(boost::container::ordered_unique_range, std::move(percentages));
  stats.Results = std::move(outcomes);
  stats.calculateAverageAndMedian();
  return stats;
}

DiceStatistics summaryOf(WideDistribution&& outcomes) {
  DiceStatistics stats;
  stats.MinValue = outcomes.begin()->first;
  stats.MaxValue = outcomes.rbegin()->first;
  if (std::optional<UInt128> total = totalIn128(outcomes)) {
    percentagesOf(outcomes, *total, stats);
    averageAndMostCommonIn128(outcomes, *total, stats.Average, stats.MostCommon);
    stats.WideTotal = wideOf(*total);
    stats.WideResults = std::move(outcomes);
    return stats;
  }
  WideCount total = totalOf(outcomes);
  percentagesOf(outcomes, total, stats);
  stats.WideTotal = std::move(total);
  stats.WideResults = std::move(outcomes);
  stats.calculateAverageAndMedian();
  return stats;
}

// Counts of 128 bits, their total `total` past 64: the figures worked out
// in them, and the record given GMP's counts once.
DiceStatistics summaryOf(DistributionOf<UInt128>&& outcomes, UInt128 total) {
  DiceStatistics stats;
  stats.MinValue = outcomes.begin()->first;
  stats.MaxValue = outcomes.rbegin()->first;
  percentagesOf(outcomes, total, stats);
  averageAndMostCommonIn128(outcomes, total, stats.Average, stats.MostCommon);
  WideDistribution::sequence_type wide;
  reserveLarge(wide, outcomes.size());
  for (const auto& [value, count] : outcomes)
    wide.emplace_back(value, wideOf(count));
  stats.WideResults.adopt_sequence(boost::container::ordered_unique_range, std::move(wide));
  stats.WideTotal = wideOf(total);
  return stats;
}

}  // namespace

void DiceStatistics::calculateAverageAndMedian() {
  if (IsWide()) {
    averageAndMostCommon(WideResults, Average, MostCommon);
  } else {
    averageAndMostCommon(Results, Average, MostCommon);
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
  // A quotient may count fewer cases than its bound: a total that fits 64
  // bits after all is shown as every such total is.
  auto narrowed = [](const auto& outcomes) {
    Distribution::sequence_type narrow;
    narrow.reserve(outcomes.size());
    for (const auto& [value, count] : outcomes)
      narrow.emplace_back(value, static_cast<std::int64_t>(countIn128(count)));
    Distribution d;
    d.adopt_sequence(boost::container::ordered_unique_range, std::move(narrow));
    return d;
  };
  constexpr auto fitsNarrow = [](UInt128 total) {
    return total <= static_cast<UInt128>(std::numeric_limits<std::int64_t>::max());
  };
  if constexpr (std::is_same_v<Count, UInt128>) {
    const UInt128 total = totalOf(counted->outcomes);
    stats = fitsNarrow(total) ? summaryOf(narrowed(counted->outcomes))
                              : summaryOf(std::move(counted->outcomes), total);
  } else if constexpr (std::is_same_v<Count, WideCount>) {
    std::optional<UInt128> total = totalIn128(counted->outcomes);
    stats = total && fitsNarrow(*total) ? summaryOf(narrowed(counted->outcomes))
                                        : summaryOf(std::move(counted->outcomes));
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
  if (countsWide(*plan)) {
    if (countsIn128(*plan)) return finished(countPlan<UInt128>(*plan, budget), spent);
    return finished(countPlan<WideCount>(*plan, budget), spent);
  }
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
