#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Removes, at both ends only, every character with the Unicode White_Space
// property (decoding UTF-8 there). Inside the text nothing is touched.
std::string_view trimSpace(std::string_view text);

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
