#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"

namespace kestrune {

// Evaluates a plain arithmetic text (numbers, + - * / ^, prefix minus,
// parentheses) to one double.
std::expected<double, Error> evaluateMathExpression(std::string_view expr);

// One roll: the value of the expression and the text that shows every die.
struct DiceRoll {
  double result = 0;
  std::string diceRolls;
};

// Rolls every dice term of `expression` and evaluates the arithmetic left.
std::expected<DiceRoll, Error> CalculateDice(std::string_view expression);

// A value in the general format with the shortest digits: 7, 3.5, 1e+06,
// 1.5e+300, +Inf, -Inf, NaN, -0.
std::string formatResult(double value);

}  // namespace kestrune
