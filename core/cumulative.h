#pragma once

// The odds of every result as the statistics window keeps them between
// readouts: one count per result, the cases at most it. A result's value
// and its own cases are in the record already, and the cases at least it
// follow from the rest, so a row needs one count rather than the three of
// an OddsRow and its two values: for a million 64-bit results, 8 MB a
// window instead of 40.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "core/count.h"
#include "core/odds.h"
#include "core/statistics.h"

namespace kestrune {

template <OddsCount C>
struct BasicCumulativeOdds {
  C total = 0;
  std::vector<C> atMost;  // one per result, in key order
};

using CumulativeOdds = BasicCumulativeOdds<std::int64_t>;
using WideCumulativeOdds = BasicCumulativeOdds<WideCount>;

// The i-th result's row, as oddsOf or wideOddsOf gives it; i below
// atMost.size().
template <OddsCount C>
BasicOddsRow<C> cumulativeRow(const DiceStatistics& stats, const BasicCumulativeOdds<C>& odds,
                              std::size_t i);

// The compact odds of a record, which must outlive them, in the counts it
// holds, read as ResultOdds are: a row per result.
class CompactOdds {
 public:
  CompactOdds() = default;
  explicit CompactOdds(const DiceStatistics& stats);

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  std::int64_t low(std::size_t i) const;
  std::int64_t high(std::size_t i) const { return low(i); }
  Probability chance(std::size_t i, OddsView view) const;
  double percent(std::size_t i, OddsView view) const;
  double maxPercent(OddsView view) const;
  // The place of the result `value`, or size() where there is none.
  std::size_t rowOf(std::int64_t value) const;

  // Calls `f` with the record and the odds in their counts:
  // f(const DiceStatistics&, const BasicCumulativeOdds<C>&).
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit([&](const auto& odds) { return f(*stats_, odds); }, odds_);
  }

 private:
  const DiceStatistics* stats_ = nullptr;
  std::variant<CumulativeOdds, WideCumulativeOdds> odds_;
};

inline CompactOdds cumulativeOf(const DiceStatistics& stats) {
  return CompactOdds(stats);
}

}  // namespace kestrune
