#pragma once

// The averages the terminal prints, worked out exactly from the counts: a
// fraction of two integers, so that the average of 2d20kh1+5 less that of
// 1d20+8 is 0.325 exactly, not the difference of two rounded doubles.

#include <optional>
#include <string>

#include "core/count.h"
#include "core/statistics.h"

namespace kestrune {

// numerator / denominator in lowest terms, the denominator positive.
struct ExactMean {
  WideCount numerator = 0;
  WideCount denominator = 1;
};

// The sum of value x cases over the cases of the record's distribution.
ExactMean exactMeanOf(const DiceStatistics& stats);

// a - b, exactly.
ExactMean meanDifference(const ExactMean& a, const ExactMean& b);

// The double nearest the exact value.
double nearestDouble(const ExactMean& mean);

// The exact value as text where the nearest double is not it: its decimal
// digits where they end ("0.325"), the fraction otherwise ("-7/3").
std::optional<std::string> exactTextBeyondDouble(const ExactMean& mean);

// The exact value with `decimals` decimals, rounded half away from zero;
// no minus sign on a value that rounds to 0: "18.83", "-0.33", "0.00".
std::string roundedText(const ExactMean& mean, int decimals);

}  // namespace kestrune
