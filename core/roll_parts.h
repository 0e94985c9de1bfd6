#pragma once

// The pieces of a roll, open to the tests: the expansion of a text into its
// arithmetic and its account, the draw of a set of dice, and a term's value
// as text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "calculations.h"
#include "error.h"

namespace kestrune {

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
