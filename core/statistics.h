#pragma once

#include <boost/container/flat_map.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/bounds.h"
#include "core/cancel.h"
#include "core/count.h"
#include "core/distribution.h"
#include "core/error.h"

namespace kestrune {

// The summary of one analysis. Where its total fits 64 bits, `Results` and
// `Total` hold the counts and `WideResults` is empty; beyond, `WideResults`
// and `WideTotal` hold them exactly, `Results` is empty and `Total` 0, so
// `Total` is the number of cases only where the counts are 64-bit. The
// other fields are filled either way. Readers outside the core take the
// counts through countsOf (counts.h), whose total is exact either way.
struct DiceStatistics {
  std::int64_t MinValue = 0;
  std::int64_t MaxValue = 0;
  Distribution Results;
  std::int64_t Total = 0;
  boost::container::flat_map<std::int64_t, double> Percentages;  // in the order of the results
  double Average = 0;
  std::int64_t MostCommon = 0;
  // Exploding terms, each counted exactly to its depth.
  std::vector<ExplosionDepth> ExplosionDepths;
  // Counts of successes with failures, in order.
  std::vector<PoolChances> Pools;
  WideDistribution WideResults;
  WideCount WideTotal = 0;

  bool IsWide() const { return !WideResults.empty(); }
  // Distinct results, of whichever map holds them.
  std::size_t OutcomeCount() const { return IsWide() ? WideResults.size() : Results.size(); }
  std::vector<std::int64_t> GetSortedOutcomes() const;
  double GetMaxPercentage() const;
  void calculateAverageAndMedian();
};

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression);
// The same, stopped with cancelledError() when `control` asks, and telling
// it the work booked as it goes.
std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression,
                                                             const AnalysisControl& control);

// What analyses have spent of the bounds, where several are shown together,
// as the expressions of a comparison are: the writing of their results and
// the counts they hold, which add up. Each counts within a bound of work of
// its own.
struct AnalysisBudget {
  std::int64_t written = 0;
  std::int64_t bytes = 0;
  // Whether every digit of the counts is written out, as a whole table is:
  // a reader of the chances alone, or of one result, writes a few digits a
  // row, and is bounded by the work and the memory only.
  bool countsWritten = true;
};

// The errors of `expression` that reading it finds, its grammar and its dice
// terms, without counting anything: what CalculateDiceStatistics would
// refuse it for, other than its bounds and an empty distribution.
std::expected<void, Error> checkExpression(std::string_view expression);

// An analysis within what is left of `spent`, which it adds to.
std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression,
                                                             AnalysisBudget& spent);

}  // namespace kestrune
