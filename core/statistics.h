#pragma once

#include <boost/container/flat_map.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cancel.h"
#include "count.h"
#include "error.h"

namespace kestrune {

// Outcome value -> number of equally likely cases that give it, kept in
// ascending order of value in one contiguous array. An analysis counts in
// 64 bits where its cases fit them, in WideCount beyond.
template <class Count>
using DistributionOf = boost::container::flat_map<std::int64_t, Count>;
using Distribution = DistributionOf<std::int64_t>;
using WideDistribution = DistributionOf<WideCount>;

// The distribution of a op b over every pair of cases, values and counts
// wrapping modulo 2^64: a quotient truncates, a zero divisor gives no case,
// and a power truncates or, out of 64-bit range, gives -2^63.
Distribution addDist(const Distribution& a, const Distribution& b);
Distribution subDist(const Distribution& a, const Distribution& b);
Distribution multDist(const Distribution& a, const Distribution& b);
Distribution divDist(const Distribution& a, const Distribution& b);
Distribution powDist(const Distribution& a, const Distribution& b);

// `count` dice of `sides` faces summed, or with modifier "H" or "L" only the
// highest or lowest die kept.
Distribution getDiceOutcomes(std::int64_t count, std::int64_t sides, std::string_view modifier);

// `count` dice of `sides` faces with only the `kept` highest, or lowest,
// summed: keeping none gives 0 in every case, keeping `count` or more the
// plain sum.
Distribution getKeptDiceOutcomes(std::int64_t count, std::int64_t sides, std::int64_t kept,
                                 bool highest);

// Bounds of one analysis, which let every accepted expression answer within
// about half a second. The work is estimated before it is done; a sum or
// difference is refused on the most values it can have, a product, quotient
// or power once its values are counted. The values of one distribution are
// bounded by the memory they take: with their percentages, cumulative
// counts and readouts about 80 bytes each in 64-bit counts, within 160 MiB;
// wide counts take more each, their limbs three times over (bounds.h), and
// are held within three times the bytes of one distribution's counts.
inline constexpr std::int64_t maxResultBytes = std::int64_t{160} << 20;
inline constexpr std::int64_t bytesPerOutcome = 80;
inline constexpr std::int64_t maxOutcomes = maxResultBytes / bytesPerOutcome;  // 2097152
inline constexpr std::int64_t maxSteps = 400'000'000;  // estimated work of one analysis
inline constexpr std::int64_t maxNesting = 1000;       // depth of parentheses
// Bytes of the counts of one distribution, and of all those held at once.
// The readers of the result (its odds, at least and at most, the window's
// figures) hold a few times its counts, and the whole analysis stays within
// half a gigabyte.
inline constexpr std::int64_t maxBytes = 128'000'000;
inline constexpr std::int64_t maxHeldBytes = 320'000'000;
inline constexpr std::int64_t maxWideResultBytes = 3 * maxBytes;
// Estimated work of writing out every digit of the result, as a table or
// the terminal's output does, beside the work of counting it: wide counts
// of thousands of digits take longer to write than to count.
inline constexpr std::int64_t maxWritingSteps = 600'000'000;

// An exploding term of an expression and the depth its explosions are
// followed to.
struct ExplosionDepth {
  std::string Term;
  std::int64_t Depth = 0;
};

// A count of successes with failures, and the cases of two events its
// distribution does not show: a botch (no success and a failure at least)
// and a net below zero, of all its cases.
struct PoolChances {
  std::string Term;
  WideCount Cases = 0;
  WideCount Botch = 0;
  WideCount BelowZero = 0;
};

// One parse, counting in `Count`. Counting in 64 bits, a parse whose cases
// would need more stops with `needsWideCounts` set, and the analysis is
// made again with wide counts; `steps` then carries the work already spent.
template <class Count>
struct basicStatParser {
  std::string_view expr;
  std::int64_t pos = 0;
  std::int64_t depth = 0;          // parentheses open at `pos`
  std::int64_t steps = 0;          // work spent so far, in the units of `maxSteps`
  std::int64_t written = 0;        // writing out the widest distribution made
  std::int64_t writtenBefore = 0;  // writing out the expressions beside this one
  std::int64_t heldBytes = 0;      // the counts of the distributions held now
  bool boundWriting = true;        // every digit of the result is to be written out
  // Reads the grammar and the dice terms alone and counts nothing, so that
  // a text that is not an expression is refused before any work is done.
  bool syntaxOnly = false;
  bool needsWideCounts = false;
  std::vector<ExplosionDepth> depths = {};  // of the exploding terms read, in order
  std::vector<PoolChances> pools = {};      // of the counts of successes with failures

  std::expected<DistributionOf<Count>, Error> parseExpression();
  std::expected<DistributionOf<Count>, Error> parseTerm();
  std::expected<DistributionOf<Count>, Error> parsePower();
  std::expected<DistributionOf<Count>, Error> parseFactor();
  void skipWhitespace();
};
extern template struct basicStatParser<std::int64_t>;
extern template struct basicStatParser<WideCount>;
using statParser = basicStatParser<std::int64_t>;

// A dice term's distribution. Its counts wrap modulo 2^64 where its cases
// do not fit them.
std::expected<Distribution, Error> parseDiceToken(std::string_view token);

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
