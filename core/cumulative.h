#pragma once

// The odds of every result as the statistics window keeps them between
// readouts: one count per result, the cases at most it. A result's value
// and its own cases are in the record already, and the cases at least it
// follow from the rest, so a row needs one count rather than the three of
// an OddsRow and its two values: for a million 64-bit results, 8 MB a
// window instead of 40.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "count.h"
#include "odds.h"
#include "statistics.h"

namespace kestrune {

template <OddsCount C>
struct BasicCumulativeOdds {
  C total = 0;
  std::vector<C> atMost;  // one per result, in key order
};

using CumulativeOdds = BasicCumulativeOdds<std::int64_t>;
using WideCumulativeOdds = BasicCumulativeOdds<WideCount>;
using AnyCumulativeOdds = std::variant<CumulativeOdds, WideCumulativeOdds>;

// In the counts the record holds.
AnyCumulativeOdds cumulativeOf(const DiceStatistics& stats);

// The i-th result's row, as oddsOf or wideOddsOf gives it; i below
// atMost.size().
template <OddsCount C>
BasicOddsRow<C> cumulativeRow(const DiceStatistics& stats, const BasicCumulativeOdds<C>& odds,
                              std::size_t i);

// The index of the result `value`, or OutcomeCount() when there is none.
std::size_t cumulativeIndexOf(const DiceStatistics& stats, std::int64_t value);

}  // namespace kestrune
