/*
 * Declares the exact statistics of a dice expression. Distributions map an outcome to its number
 * of cases; the arithmetic functions take two of them and give a third, and the parser, which
 * moves one position through the text, passes them up its four grammar levels or returns an error.
 * The summary carries a distribution with the figures drawn from it.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.h"

namespace kestrune {

// Outcome value -> number of equally likely cases that give it.
using Distribution = std::unordered_map<std::int64_t, std::int64_t>;

Distribution addDist(const Distribution& a, const Distribution& b);
Distribution subDist(const Distribution& a, const Distribution& b);
Distribution multDist(const Distribution& a, const Distribution& b);
Distribution divDist(const Distribution& a, const Distribution& b);
Distribution powDist(const Distribution& a, const Distribution& b);

Distribution getDiceOutcomes(std::int64_t count, std::int64_t sides, std::string_view modifier);

struct statParser {
  // A view, not a copy: the text has to outlive the parser.
  std::string_view expr;
  std::int64_t pos = 0;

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
  // Keyed like Results, in percent rather than fractions.
  std::unordered_map<std::int64_t, double> Percentages;
  double Average = 0;
  std::int64_t MostCommon = 0;

  std::vector<std::int64_t> GetSortedOutcomes() const;
  double GetMaxPercentage() const;
  void calculateAverageAndMedian();
};

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression);

}  // namespace kestrune
