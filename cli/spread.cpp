#include "cli/spread.h"

#include <cmath>
#include <type_traits>

#include "core/count.h"
#include "core/counts.h"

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

// Sums of the results' offsets from the lowest, d, weighted by their cases:
// of the cases, of d and of d^2, exact, then rounded once. An offset fits 64
// bits, as every result does.
template <class C>
double deviationOf(const DistributionOf<C>& results) {
  if (results.empty()) return 0;
  const std::int64_t low = results.begin()->first;
  const auto width =
      static_cast<std::uint64_t>(results.rbegin()->first) - static_cast<std::uint64_t>(low);
  WideCount s0 = 0, s1 = 0, s2 = 0;
  if (std::is_same_v<C, std::int64_t> && width < (std::uint64_t{1} << 32)) {
    // 64-bit counts over a range below 2^32: every sum fits 128 bits.
    UInt128 n0 = 0, n1 = 0, n2 = 0;
    for (const auto& [value, cases] : results) {
      const UInt128 d = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(low);
      const UInt128 c = static_cast<std::uint64_t>(cases);
      n0 += c;
      n1 += c * d;
      n2 += c * d * d;
    }
    s0 = wideOf(n0);
    s1 = wideOf(n1);
    s2 = wideOf(n2);
  } else {
    WideCount term;
    mpz_ptr t = term.backend().data();
    for (const auto& [value, cases] : results) {
      const std::uint64_t d = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(low);
      if constexpr (std::is_same_v<C, WideCount>) {
        mpz_set(t, cases.backend().data());
      } else {
        mpz_set_ui(t, static_cast<std::uint64_t>(cases));
      }
      mpz_add(s0.backend().data(), s0.backend().data(), t);
      mpz_mul_ui(t, t, d);
      mpz_add(s1.backend().data(), s1.backend().data(), t);
      mpz_addmul_ui(s2.backend().data(), t, d);
    }
  }
  if (s0 <= 0) return 0;
  // The variance is (s0 s2 - s1^2) / s0^2.
  return std::sqrt(quotientOf(s0 * s2 - s1 * s1, s0 * s0));
}

}  // namespace

Spread spreadOf(const DiceStatistics& stats, std::span<const int> percents) {
  return countsOf(stats).visit([&](const auto& results, const auto& total) {
    return Spread{percentilesOf(results, total, percents), deviationOf(results)};
  });
}

}  // namespace kestrune
