#pragma once

// Rolls for the terminal: a line laid out like a row of the window's
// history, or the same roll as data, a JSON object or tab-separated rows
// with every die.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/calculations.h"
#include "core/error.h"

namespace kestrune {

// Most rolls of one command, and most bytes of expression they may read
// together: every roll reads the whole expression again, so a long one gets
// fewer rolls, and no command runs for much more than a second.
inline constexpr std::int64_t maxRolls = 10'000;
inline constexpr std::int64_t maxRolledBytes = 10'000'000;

// Refuses `count` rolls of `expression` when they would read more than
// `maxRolledBytes`; `count` is 1 to `maxRolls`.
std::expected<void, Error> checkRolledBytes(std::string_view expression, std::int64_t count);

// The expression, its dice and its result, separated by tabs:
// "3d6+5\t(3d6: 2, 4, 1)+5\t= 12". Tabs and line breaks in the expression
// show as spaces.
std::string rollText(std::string_view expression, const DiceRoll& roll);

// One object on one line: the expression, the dice as the history shows
// them, the result (an integer where it is one) and every term with its
// count, its sides (and, for dice whose faces are written out, the ranges
// of its faces as [low, high] pairs) and its dice: each a face, whether it
// is kept, what it counts and its state, "kept", "dropped" or "rerolled",
// with the marks "exploded", "success", "failure" and "doubleSuccess" where
// the die has them. What the kept dice count, added with the arithmetic of
// the expression, is the result. `line` adds a first member.
std::string rollJson(std::string_view expression, const DiceRoll& roll,
                     std::optional<std::int64_t> line);

// "roll, expression, result, term, face, kept, counts, state, exploded,
// success, failure, doubleSuccess" after "line" when `lines`, and a row per
// die of a roll (one row with empty die fields for a roll without dice),
// its rolls numbered by `number`.
std::string rollTableHeader(bool lines);
std::string rollTableRows(std::string_view expression, const DiceRoll& roll, std::int64_t number,
                          std::optional<std::int64_t> line);

// A result as exact data: the integer's digits when it is whole and fits
// in 64 bits, otherwise the shortest digits that read back as the same
// double as JSON writes it (3.5, 1e+300, -0.0), and +Inf, -Inf or NaN.
std::string exactResult(double value);

}  // namespace kestrune
