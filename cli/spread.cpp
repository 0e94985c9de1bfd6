#include "cli/spread.h"

#include <cmath>
#include <type_traits>

#include "core/count.h"
#include "core/counts.h"
#include "core/odds.h"

namespace kestrune {
namespace {

// Whether `atMost` * 100 reaches `percent` * total, kept as `target`.
bool reaches(std::int64_t atMost, Int128 target) {
  return Int128{atMost} * 100 >= target;
}
bool reaches(const WideCount& atMost, const WideCount& target, WideCount& scratch) {
  mpz_mul_ui(scratch.backend().data(), atMost.backend().data(), 100);
  return mpz_cmp(scratch.backend().data(), target.backend().data()) >= 0;
}

// The cases at most each result, and at that the smallest result that
// reaches each percentile.
template <class C>
std::vector<std::int64_t> percentilesOf(const DistributionOf<C>& results, const C& total,
                                        std::span<const int> percents) {
  std::vector<std::int64_t> found;
  found.reserve(percents.size());
  if (results.empty()) {
    found.resize(percents.size(), 0);
    return found;
  }
  using Target = std::conditional_t<std::is_same_v<C, WideCount>, WideCount, Int128>;
  std::vector<Target> targets;
  for (int percent : percents)
    targets.push_back(Target(total) * percent);
  C atMost = 0;
  [[maybe_unused]] WideCount scratch;
  for (const auto& [value, cases] : results) {
    if constexpr (std::is_same_v<C, WideCount>) {
      mpz_add(atMost.backend().data(), atMost.backend().data(), cases.backend().data());
      while (found.size() < targets.size() && reaches(atMost, targets[found.size()], scratch))
        found.push_back(value);
    } else {
      atMost = countPlus(atMost, cases);
      while (found.size() < targets.size() && reaches(atMost, targets[found.size()]))
        found.push_back(value);
    }
    if (found.size() == targets.size()) return found;
  }
  found.resize(percents.size(), results.rbegin()->first);
  return found;
}

}  // namespace

Spread spreadOf(const DiceStatistics& stats, std::span<const int> percents) {
  return countsOf(stats).visit([&](const auto& results, const auto& total) {
    return Spread{percentilesOf(results, total, percents), standardDeviation(stats)};
  });
}

}  // namespace kestrune
