#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kestrune {

// Deepest nesting either dialect follows; beyond it a text is refused
// instead of exhausting the stack.
inline constexpr int maxNesting = 1000;

// Removes, at both ends only, every character with the Unicode White_Space
// property (decoding UTF-8 there). Inside the text nothing is touched.
std::string_view trimSpace(std::string_view text);

// Removes spaces and tabs at both ends: the white space inside an
// expression of the statistics and inside a list of faces.
std::string_view trimSpacesAndTabs(std::string_view text);

// The value of a decimal literal of digits with at most one point (5, 5.,
// 5.25, .25), or "invalid number: %s". Only overflow is a fault: a literal
// below the smallest double reads as 0.
std::expected<double, Error> decimalValue(std::string_view literal);

// The byte shown as the character whose code point equals its value, in
// UTF-8: an ASCII byte as itself, a byte 0x80-0xFF as U+0080-U+00FF.
std::string byteAsCharacter(unsigned char byte);

// Whether `c` is one of the ASCII digits 0 to 9.
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// `value` in fixed notation with `precision` decimals, as printf's "%.2f"
// writes it.
std::string fixedText(double value, int precision);

}  // namespace kestrune
