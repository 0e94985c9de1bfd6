#pragma once

// What a player reads off a distribution: each result's cases with the
// cases at least and at most that result, neighbouring results grouped to
// fit a width, percentages printed with the precision that shows them, the
// spread and percentiles, and the whole table as tab-separated text. Every
// figure comes from the exact integer counts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "statistics.h"

namespace kestrune {

// One result (low == high), or a group of neighbouring results from low to
// high. Cases at least and at most count every case of the distribution
// from low upwards and from high downwards.
struct OddsRow {
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::int64_t cases = 0;
  std::int64_t atLeast = 0;
  std::int64_t atMost = 0;
};

struct Odds {
  std::int64_t total = 0;     // cases of the whole distribution
  std::vector<OddsRow> rows;  // in ascending order of the results
};

// Which chance a row is read for: of exactly its results, of at least its
// lowest, or of at most its highest.
enum class OddsView { Exactly, AtLeast, AtMost };

// The row's cases in `view`.
std::int64_t casesIn(const OddsRow& row, OddsView view);

// One row per result of `stats`.
Odds oddsOf(const DiceStatistics& stats);

// Neighbouring rows merged into at most `maxRows` groups of the same number
// of results each, counted from the smallest; only the last group may hold
// fewer. Odds that fit are returned as they are.
Odds groupOdds(const Odds& odds, std::size_t maxRows);

// The row holding `value`, or odds.rows.size() when no row does.
std::size_t rowOf(const Odds& odds, std::int64_t value);

// Cases whose result is at least / at most `value`, for any value.
std::int64_t casesAtLeast(const Odds& odds, std::int64_t value);
std::int64_t casesAtMost(const Odds& odds, std::int64_t value);

// The smallest result with at least `percent` percent (0 to 100) of the
// cases at or below it: percentile(odds, 50) is the median. Ungrouped odds.
std::int64_t percentile(const Odds& odds, int percent);

// The spread of the results around their mean. Ungrouped odds.
double standardDeviation(const Odds& odds);

// `cases` out of `total` in percent, the way the statistics compute it.
double percentOf(std::int64_t cases, std::int64_t total);

// "16.67%": two decimals, more where two would round a chance to 0.00% or
// 100.00%, so that at least two significant digits of it, and of its
// complement, show. "0%" and "100%" only for exactly none and all cases.
// Rounded half up from the exact quotient of the counts, except for totals
// so large that it needs more than 64 bits, which round the nearest double.
std::string percentText(std::int64_t cases, std::int64_t total);

// Rare chances (below one in ten) read better as "1 in 36".
bool isRare(std::int64_t cases, std::int64_t total);
std::string oneInText(std::int64_t cases, std::int64_t total);

// A group's results: "7" or "991 to 996".
std::string rangeText(const OddsRow& row);

// The two lines of figures above a distribution:
// "Range: 2 to 12  |  Total Outcomes: 36" and "Average: 7.00  |  Most Common: 7".
std::string rangeLine(const DiceStatistics& stats);
std::string averageLine(const DiceStatistics& stats);

// How deep the exploding terms of an expression are followed:
// "Explosions followed to depth 11: 3d6!" ("depth 11: 3d6!; depth 9: 2d10!!"
// for terms of different depths); empty without exploding terms.
std::string explosionLine(const DiceStatistics& stats);

// The table for a spreadsheet: a header line "value, cases, percent, at
// least, at most" separated by tabs, then one line per row.
std::string oddsTable(const Odds& odds);

}  // namespace kestrune
