#include "cumulative.h"

namespace kestrune {

namespace {

// In unsigned bits as in the odds, so that wrapped counts stay defined.
std::int64_t plus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t minus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace

CumulativeOdds cumulativeOf(const DiceStatistics& stats) {
  CumulativeOdds odds;
  odds.atMost.reserve(stats.Results.size());
  for (const auto& [value, cases] : stats.Results) {
    odds.total = plus(odds.total, cases);
    odds.atMost.push_back(odds.total);
  }
  return odds;
}

OddsRow cumulativeRow(const DiceStatistics& stats, const CumulativeOdds& odds, std::size_t i) {
  const auto& [value, cases] = *stats.Results.nth(i);
  const std::int64_t atMost = odds.atMost[i];
  const std::int64_t below = minus(atMost, cases);
  return {value, value, cases, minus(odds.total, below), atMost};
}

std::size_t cumulativeIndexOf(const DiceStatistics& stats, std::int64_t value) {
  const auto found = stats.Results.find(value);
  if (found == stats.Results.end()) return stats.Results.size();
  return stats.Results.index_of(found);
}

}  // namespace kestrune
