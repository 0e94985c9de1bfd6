#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace kestrune {

// Evaluates a plain arithmetic text (numbers, + - * / ^, prefix minus,
// parentheses) to one double.
std::expected<double, Error> evaluateMathExpression(std::string_view expr);

// What became of one face thrown: it counts towards its term, a selector
// (or H or L) dropped its die, or a reroll threw it away.
enum class DieState { kept, dropped, rerolled };

// One face thrown, as data. `counts` is what it adds to its term's value
// when kept: the face, or 1 less on a die a penetrating explosion added; in
// a count of successes its net successes (1, 2 for a double success, less 1
// for a failure), which a compound die carries on its last face. A face
// rerolled away counts 0. The marks say what the face did.
struct RolledDie {
  std::int64_t face = 0;
  std::int64_t counts = 0;
  DieState state = DieState::kept;
  bool exploded = false;
  bool success = false;
  bool failure = false;
  bool doubleSuccess = false;  // a success that counts 2
};

// One dice term as rolled: the term as written, every die in the order
// rolled, and which of them count towards the term's value (for H and L the
// one die kept, the earlier of equal dice). `sides` is the number of faces of
// one die (100 for d%, 3 for dF, 4 for d{1,1,2,3}); dice whose faces are
// written out (dF, d{...}) list them in `faceRanges`, each range once for
// every time it is written. `dice` holds every face thrown with what it
// counts, in the order of `faces`.
struct RolledTerm {
  std::string text;
  std::int64_t count = 0;
  std::int64_t sides = 0;
  std::vector<std::int64_t> faces;
  std::vector<bool> kept;
  std::vector<RolledDie> dice = {};
  std::vector<std::pair<std::int64_t, std::int64_t>> faceRanges = {};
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

// Most dice one roll may throw, over all its terms together. Every die is
// kept and shown, so this bounds the time of a roll and the width of its
// history row.
inline constexpr std::int64_t maxDicePerRoll = 1000;

}  // namespace kestrune
