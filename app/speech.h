#pragma once

// What the program says to assistive technology. A screen reader at its
// usual punctuation level names most signs aloud ("colon", "tilde",
// "star") and says "!" not at all, so what is said is written in words,
// with commas and full stops, which are only pauses, between its parts.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/odds.h"

namespace kestrune {

struct calculation;

// A record as it is said: "4d6kh3, 6, 2, dropped 1, 5, result 13". The
// marks of the dice are words: "6 exploded", "10 exploded, plus 3",
// "1 rerolled", "8 success", "10 double success", "1 failure", "6 less 1";
// the arithmetic between the dice is words too ("plus 4"), and a roll of
// one count of successes gives "4 successes". The forms that combine rolls
// are words as well: a group is "group, ..., keep highest 2" with its
// members "dropped" or "success" as dice are, a comparison "at least",
// "more than", "at most", "less than" or "equals", a conditional's branch
// "true, so" or "false, so", and a binding "x is 12, from 1d20".
std::string spokenCalculation(const calculation& c);

// The display text of a roll in words, as above.
std::string spokenRolls(std::string_view rolls);

// A readout or figure line with its signs in words and its line breaks,
// colons and semicolons as pauses: "At least 3: 100%\nAt most 3: 0.46%"
// says "At least 3, 100%. At most 3, 0.46%".
std::string spokenText(std::string_view text);

// Counts longer than this are said rounded, with their power of ten.
inline constexpr std::size_t spokenDigits = 12;

// A chance as it is said: "0.46%, 1 of 216 cases, 1 in 216", with "1 in N"
// only below 1 percent, where it says more than the percentage. Counts of
// more than 12 digits are said rounded, with their power of ten.
std::string spokenChance(const Probability& chance);

// What a bar or slot of the results `low` to `high` stands for in `view`:
// "Result 3", "Results 7 to 12", "At least 15", "At most 15".
std::string spokenResults(std::int64_t low, std::int64_t high, OddsView view);

}  // namespace kestrune
