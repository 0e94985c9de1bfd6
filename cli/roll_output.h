#pragma once

// Rolls for the terminal: one line per roll, laid out like a row of the
// window's history.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "error.h"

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
std::expected<std::string, Error> rollLine(std::string_view expression);

}  // namespace kestrune
