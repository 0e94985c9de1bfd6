#include "cli/spread.h"

#include <utility>

#include "core/count.h"
#include "core/counts.h"
#include "core/odds.h"

namespace kestrune {
namespace {

// The smallest result whose cases at most it reach each percentile, told
// each result in ascending order with its cases at most it; `reaches`
// says whether those cases are `percent` percent of the total, kept as the
// target percent * total.
template <class Target, class Reaches>
class Percentiles {
 public:
  Percentiles(std::vector<Target> targets, Reaches reaches)
      : targets_(std::move(targets)), reaches_(reaches) {
    found_.reserve(targets_.size());
  }
  // Whether every percentile is found.
  template <class C>
  bool next(std::int64_t value, const C& atMost) {
    while (found_.size() < targets_.size() && reaches_(atMost, targets_[found_.size()]))
      found_.push_back(value);
    return found_.size() == targets_.size();
  }
  std::vector<std::int64_t> found(std::int64_t last) {
    found_.resize(targets_.size(), last);
    return std::move(found_);
  }

 private:
  std::vector<Target> targets_;  // the total times each percent
  Reaches reaches_;
  std::vector<std::int64_t> found_;
};

// The cases at most each result, and at that the smallest result that
// reaches each percentile: atMost * 100 >= percent * total.
std::vector<std::int64_t> percentilesOf(const DistributionOf<std::int64_t>& results,
                                        std::int64_t total, std::span<const int> percents) {
  std::vector<Int128> targets;
  for (int percent : percents)
    targets.push_back(Int128{total} * percent);
  Percentiles found(std::move(targets), [](std::int64_t atMost, Int128 target) {
    return Int128{atMost} * 100 >= target;
  });
  std::int64_t atMost = 0;
  for (const auto& [value, cases] : results) {
    atMost = countPlus(atMost, cases);
    if (found.next(value, atMost)) break;
  }
  return found.found(results.empty() ? 0 : results.rbegin()->first);
}

std::vector<std::int64_t> percentilesOf(const WideDistribution& results, const WideCount& total,
                                        std::span<const int> percents) {
  const std::int64_t last = results.empty() ? 0 : results.rbegin()->first;
  if (total > 0 && msb(total) < 120) {
    // The total times 100 fits 128 bits, and every count is read as two
    // limbs.
    std::vector<UInt128> targets;
    for (int percent : percents)
      targets.push_back(narrowOf(total) * static_cast<unsigned>(percent));
    Percentiles found(std::move(targets),
                      [](UInt128 atMost, UInt128 target) { return atMost * 100 >= target; });
    UInt128 atMost = 0;
    for (const auto& [value, cases] : results) {
      atMost += narrowOf(cases);
      if (found.next(value, atMost)) break;
    }
    return found.found(last);
  }
  // In place: a count made for each result costs more than the sums.
  std::vector<WideCount> targets;
  for (int percent : percents)
    targets.push_back(total * percent);
  WideCount scratch;
  Percentiles found(std::move(targets),
                    [&scratch](const WideCount& atMost, const WideCount& target) {
                      mpz_mul_ui(scratch.backend().data(), atMost.backend().data(), 100);
                      return mpz_cmp(scratch.backend().data(), target.backend().data()) >= 0;
                    });
  WideCount atMost = 0;
  for (const auto& [value, cases] : results) {
    mpz_add(atMost.backend().data(), atMost.backend().data(), cases.backend().data());
    if (found.next(value, atMost)) break;
  }
  return found.found(last);
}

}  // namespace

Spread spreadOf(const DiceStatistics& stats, std::span<const int> percents) {
  return countsOf(stats).visit([&](const auto& results, const auto& total) {
    return Spread{percentilesOf(results, total, percents), standardDeviation(stats)};
  });
}

}  // namespace kestrune
