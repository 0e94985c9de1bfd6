#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"

namespace kestrune {

// Removes, at both ends only, every character with the Unicode White_Space
// property (decoding UTF-8 there). Inside the text nothing is touched.
std::string_view trimSpace(std::string_view text);

// The byte shown as the character whose code point equals its value, in
// UTF-8: an ASCII byte as itself, a byte 0x80-0xFF as U+0080-U+00FF.
std::string byteAsCharacter(unsigned char byte);

// The value of a number literal: digits with at most one point and at least
// one digit (5, 5., 5.25, .25), no sign and no exponent. A literal beyond the
// largest double fails with "invalid number: <literal>"; one too small for
// the doubles reads as 0.
std::expected<double, Error> decimalValue(std::string_view literal);

}  // namespace kestrune
