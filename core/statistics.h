#pragma once

#include <boost/container/flat_map.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace kestrune {

// Outcome value -> number of equally likely cases that give it, kept in
// ascending order of value in one contiguous array.
using Distribution = boost::container::flat_map<std::int64_t, std::int64_t>;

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

// Bounds of one analysis. They keep every count exact (no count may wrap) and
// let every accepted expression answer within about half a second. The work
// is estimated from the operands before it is done; a sum or difference is
// refused on the most values it can have, a product, quotient or power once
// its values are counted.
inline constexpr std::int64_t maxOutcomes = 1'000'000;  // distinct values of one distribution
inline constexpr std::int64_t maxSteps = 400'000'000;   // estimated work of one analysis
inline constexpr std::int64_t maxNesting = 1000;        // depth of parentheses

// An exploding term of an expression and the depth its explosions are
// followed to.
struct ExplosionDepth {
  std::string Term;
  std::int64_t Depth = 0;
};

struct statParser {
  std::string_view expr;
  std::int64_t pos = 0;
  std::int64_t depth = 0;                   // parentheses open at `pos`
  std::int64_t steps = 0;                   // work spent so far, in the units of `maxSteps`
  std::vector<ExplosionDepth> depths = {};  // of the exploding terms read, in order

  std::expected<Distribution, Error> parseExpression();
  std::expected<Distribution, Error> parseTerm();
  std::expected<Distribution, Error> parsePower();
  std::expected<Distribution, Error> parseFactor();
  void skipWhitespace();
};

std::expected<Distribution, Error> parseDiceToken(std::string_view token);

struct DiceStatistics {
  std::int64_t MinValue = 0;
  std::int64_t MaxValue = 0;
  Distribution Results;
  std::int64_t Total = 0;
  boost::container::flat_map<std::int64_t, double> Percentages;  // in the order of Results
  double Average = 0;
  std::int64_t MostCommon = 0;
  // Exploding terms, each counted exactly to its depth.
  std::vector<ExplosionDepth> ExplosionDepths;

  std::vector<std::int64_t> GetSortedOutcomes() const;
  double GetMaxPercentage() const;
  void calculateAverageAndMedian();
};

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression);

}  // namespace kestrune
