#pragma once

// The pieces of a roll, open to the tests: the expansion of a text into its
// arithmetic and its account, the draw of a set of dice, and a term's value
// as text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/calculations.h"
#include "core/dice_term.h"
#include "core/error.h"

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

// One dice term thrown: its value, its account for the history and its
// dice as data. `dice` is what the roll may still throw; the term takes its
// count and the dice its explosions add from it, and `rerolls` the faces
// rerolled away it shows.
struct ThrownTerm {
  double value = 0;
  std::string shown;
  RolledTerm rolled;
};

struct RollAllowance {
  std::int64_t dice = maxDicePerRoll;
  std::int64_t rerolls = maxDicePerRoll;
};

std::expected<ThrownTerm, Error> throwDiceTerm(const DiceTerm& term, RollAllowance& left);

// The texts a dice term's value is written in, in the arithmetic of a roll.
std::string termValueText(double value);

// "too many dice: <amount> (at most 1000 in one roll)"
std::string tooManyDice(std::string_view amount);

// `count` dice of `sides` faces, in the order rolled; both at least 1.
std::vector<std::int64_t> rollDiceSet(std::int64_t count, std::int64_t sides);

// A whole value of 0 or more in plain digits, shortest round-trip digits
// padded with zeros to the units place (2^60 gives 1152921504606847000).
std::string formatTermValue(double value);

}  // namespace detail

}  // namespace kestrune
