#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace kestrune {

// Evaluates a plain arithmetic text (numbers, + - * / ^, prefix minus,
// parentheses) to one double.
std::expected<double, Error> evaluateMathExpression(std::string_view expr);

// One dice term as rolled: the term as written, every die in the order
// rolled, and which of them count towards the term's value (for H and L the
// one die kept, the earlier of equal dice).
struct RolledTerm {
  std::string text;
  std::int64_t count = 0;
  std::int64_t sides = 0;
  std::vector<std::int64_t> faces;
  std::vector<bool> kept;
};

// One roll: the value of the expression and the text that shows every die,
// with its terms as data, left to right.
struct DiceRoll {
  double result = 0;
  std::string diceRolls;
  std::vector<RolledTerm> terms;
};

// Rolls every dice term of `expression` and evaluates the arithmetic left.
std::expected<DiceRoll, Error> CalculateDice(std::string_view expression);

// A value in the general format with the shortest digits: 7, 3.5, 1e+06,
// 1.5e+300, +Inf, -Inf, NaN, -0.
std::string formatResult(double value);

// Restarts the generator from `seed`: from then on the same rolls follow on
// every run of the same build. The generator is otherwise seeded from the
// clock when the program starts.
void seedRolls(std::uint64_t seed);

// Deepest nesting of parentheses, prefix minus and powers the evaluator
// follows; beyond it the text is refused instead of exhausting the stack.
inline constexpr int maxNestingDepth = 1000;

// Most dice one roll may throw, over all its terms together. Every die is
// kept and shown, so this bounds the time of a roll and the width of its
// history row.
inline constexpr std::int64_t maxDicePerRoll = 1000;

// The pieces of a roll, open to the tests.
namespace detail {

// The two texts a roll is expanded into: the arithmetic with every dice term
// replaced by its value, and the account of every die for the history.
struct DiceExpansion {
  std::string result;
  std::string diceRollsStr;
  std::vector<RolledTerm> terms;
};

std::expected<DiceExpansion, Error> expandDiceNotation(std::string_view expression);

// `count` dice of `sides` faces, in the order rolled; both at least 1.
std::vector<std::int64_t> rollDiceSet(std::int64_t count, std::int64_t sides);

// A whole value of 0 or more in plain digits, shortest round-trip digits
// padded with zeros to the units place (2^60 gives 1152921504606847000).
std::string formatTermValue(double value);

}  // namespace detail

}  // namespace kestrune
