/*
 * Keeps one running count per result and rebuilds whole rows from it on demand. The constructor
 * walks the record's results once to fill the running counts; later reads pair the i-th of them
 * with the i-th result of the same record, so the record must stay alive and its results
 * unchanged.
 */
#include "core/cumulative.h"

#include <algorithm>
#include <utility>

namespace kestrune {

namespace {

// Summing in ascending key order is what makes each partial sum a count of cases at most that
// value: cases 1, 2, 1 give atMost 1, 3, 4 and total 4.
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

// The count is never read; its type alone picks the map that matches the odds.
const Distribution& resultsOf(const DiceStatistics& stats, std::int64_t /*count*/) {
  return stats.Results;
}

const WideDistribution& resultsOf(const DiceStatistics& stats, const WideCount& /*count*/) {
  return stats.WideResults;
}

}  // namespace

// With cases 1, 2, 1 and i = 1, atMost is 3, so 3 - 2 = 1 case lies below and 4 - 1 = 3 are at
// least the value.
template <OddsCount C>
BasicOddsRow<C> cumulativeRow(const DiceStatistics& stats, const BasicCumulativeOdds<C>& odds,
                              std::size_t i) {
  const auto& [value, cases] = *resultsOf(stats, odds.total).nth(i);
  const C& atMost = odds.atMost[i];
  const C below = countMinus(atMost, cases);
  return {value, value, cases, countMinus(odds.total, below), atMost};
}

// The template's body is in this source file, so other files can link only to these two instances.
template BasicOddsRow<std::int64_t> cumulativeRow(const DiceStatistics&, const CumulativeOdds&,
                                                  std::size_t);
template BasicOddsRow<WideCount> cumulativeRow(const DiceStatistics&, const WideCumulativeOdds&,
                                               std::size_t);

CompactOdds::CompactOdds(const DiceStatistics& stats)
    : stats_(&stats), odds_(countsOf(stats).visit([](const auto& results, const auto& /*total*/) {
        return std::variant<CumulativeOdds, WideCumulativeOdds>(cumulativeOfMap(results));
      })) {}

std::size_t CompactOdds::size() const {
  return std::visit([](const auto& odds) { return odds.atMost.size(); }, odds_);
}

std::int64_t CompactOdds::low(std::size_t i) const {
  return countsOf(*stats_).value(i);
}

Probability CompactOdds::chance(std::size_t i, OddsView view) const {
  return visit([&](const DiceStatistics& stats, const auto& odds) {
    return Probability(casesIn(cumulativeRow(stats, odds, i), view), odds.total);
  });
}

double CompactOdds::percent(std::size_t i, OddsView view) const {
  return visit([&](const DiceStatistics& stats, const auto& odds) {
    return percentOf(casesIn(cumulativeRow(stats, odds, i), view), odds.total);
  });
}

double CompactOdds::maxPercent(OddsView view) const {
  return visit([&](const DiceStatistics& stats, const auto& odds) {
    // Starting from 0 makes this the answer when there are no results.
    double most = 0;
    for (std::size_t i = 0; i < odds.atMost.size(); ++i)
      most = std::max(most, percentOf(casesIn(cumulativeRow(stats, odds, i), view), odds.total));
    return most;
  });
}

std::size_t CompactOdds::rowOf(std::int64_t value) const {
  // Default-constructed odds have no record to search; 0 equals their size() and so still means
  // not found.
  return stats_ == nullptr ? 0 : countsOf(*stats_).indexOf(value);
}

}  // namespace kestrune
