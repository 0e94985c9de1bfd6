#pragma once

// How the results of a record spread: its percentiles and its standard
// deviation, the figures percentile and standardDeviation give of its odds,
// worked out in one pass over its counts in place. Every summary writes
// them, and the table of odds they were read from, three wide counts a row,
// cost more than counting 25d6.

#include <cstdint>
#include <span>
#include <vector>

#include "core/statistics.h"

namespace kestrune {

struct Spread {
  std::vector<std::int64_t> percentiles;  // one for each percent asked for
  double standardDeviation = 0;
};

// `percents` from 0 to 100 in ascending order.
Spread spreadOf(const DiceStatistics& stats, std::span<const int> percents);

}  // namespace kestrune
