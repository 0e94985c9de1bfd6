#pragma once

// Messages as the terminal prints them: on one line, and short whatever
// the operand they quote.

#include <string>
#include <string_view>

namespace kestrune {

// Most characters of an operand a message quotes; a longer one is cut
// there and marked with "…".
inline constexpr std::size_t maxQuotedCharacters = 40;

// `text` cut to its first maxQuotedCharacters characters (whole UTF-8
// sequences) with "…" after them, or `text` as it is.
std::string quotedPrefix(std::string_view text);

// `message` as one short line: line breaks and other control characters
// are written as escapes (\n, \t, \x1b), and the operand it quotes, taken
// to be whatever stands between the last ": " before the reason after it
// (" has ", " would ", " (" and the like), is cut to a prefix, as is any
// other word longer than a prefix; the reason itself is never cut.
// Messages made here quote their operands with quotedPrefix themselves.
std::string oneLineMessage(std::string_view message);

}  // namespace kestrune
