/*
 * Builds running sums over a record's results and rebuilds a full odds row from them on demand.
 * Sums and results are matched by position alone, so a row must be asked for with the same
 * unchanged record its sums came from.
 */
#include "cumulative.h"

#include <utility>

namespace kestrune {

namespace {

template <class Map>
auto cumulativeOfMap(const Map& results) {
  using C = typename Map::mapped_type;
  BasicCumulativeOdds<C> odds;
  odds.atMost.reserve(results.size());
  for (const auto& [value, cases] : results) {
    odds.total = countPlus(odds.total, cases);
    odds.atMost.push_back(odds.total);
  }
  return odds;
}

// The unnamed count only selects the overload, so that a template can reach the map of its own
// count type.
const Distribution& resultsOf(const DiceStatistics& stats, std::int64_t /*count*/) {
  return stats.Results;
}

const WideDistribution& resultsOf(const DiceStatistics& stats, const WideCount& /*count*/) {
  return stats.WideResults;
}

}  // namespace

AnyCumulativeOdds cumulativeOf(const DiceStatistics& stats) {
  if (stats.IsWide()) return cumulativeOfMap(stats.WideResults);
  return cumulativeOfMap(stats.Results);
}

template <OddsCount C>
BasicOddsRow<C> cumulativeRow(const DiceStatistics& stats, const BasicCumulativeOdds<C>& odds,
                              std::size_t i) {
  const auto& [value, cases] = *resultsOf(stats, odds.total).nth(i);
  const C& atMost = odds.atMost[i];
  // For a d6 at 3, atMost is 3 and cases is 1, so 2 lie below and 6 - 2 = 4 are at least 3.
  const C below = countMinus(atMost, cases);
  return {value, value, cases, countMinus(odds.total, below), atMost};
}

template BasicOddsRow<std::int64_t> cumulativeRow(const DiceStatistics&, const CumulativeOdds&,
                                                  std::size_t);
template BasicOddsRow<WideCount> cumulativeRow(const DiceStatistics&, const WideCumulativeOdds&,
                                               std::size_t);

std::size_t cumulativeIndexOf(const DiceStatistics& stats, std::int64_t value) {
  auto indexIn = [value](const auto& results) {
    const auto found = results.find(value);
    // The size is never a valid index, so it marks a missing value.
    return found == results.end() ? results.size() : results.index_of(found);
  };
  return stats.IsWide() ? indexIn(stats.WideResults) : indexIn(stats.Results);
}

}  // namespace kestrune
