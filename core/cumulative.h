#pragma once

// The odds of every result as the statistics window keeps them between
// readouts: one count per result, the cases at most it. A result's value
// and its own cases are in the record already, and the cases at least it
// follow from the rest, so a row needs 8 bytes rather than the 40 of a
// whole OddsRow: for a million results, 8 MB a window instead of 40.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "odds.h"
#include "statistics.h"

namespace kestrune {

struct CumulativeOdds {
  std::int64_t total = 0;
  std::vector<std::int64_t> atMost;  // one per result, in key order
};

CumulativeOdds cumulativeOf(const DiceStatistics& stats);

// The i-th result's row, as oddsOf gives it; i below atMost.size().
OddsRow cumulativeRow(const DiceStatistics& stats, const CumulativeOdds& odds, std::size_t i);

// The index of the result `value`, or atMost.size() when there is none.
std::size_t cumulativeIndexOf(const DiceStatistics& stats, std::int64_t value);

}  // namespace kestrune
