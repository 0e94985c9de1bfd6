#include "core/text.h"

#include <array>
#include <charconv>
#include <system_error>

namespace kestrune {
namespace {

// UTF-8 encodings of the White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 19> wideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool isAsciiSpace(char c) {
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the white-space character that `text` starts with, or 0.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.front())) return 1;
  for (std::string_view space : wideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Length of the white-space character that `text` ends with, or 0.
std::size_t trailingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.back())) return 1;
  for (std::string_view space : wideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  // The result still points into the caller's storage. Text of white space alone is emptied here,
  // and the length 0 for empty text ends both loops.
  while (std::size_t n = leadingSpace(text))
    text.remove_prefix(n);
  while (std::size_t n = trailingSpace(text))
    text.remove_suffix(n);
  return text;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::expected<double, Error> decimalValue(std::string_view literal) {
  auto invalid = [&] { return std::unexpected(Error{"invalid number: " + std::string(literal)}); };
  double value = 0;
  const char* last = literal.data() + literal.size();
  auto [end, ec] = std::from_chars(literal.data(), last, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is either side of the doubles: a literal of 1 or more has
    // overflowed, a smaller one has underflowed and reads as zero.
    std::string_view whole = literal.substr(0, literal.find('.'));
    if (whole.find_first_not_of('0') != std::string_view::npos) return invalid();
    return 0.0;
  }
  if (ec != std::errc{} || end != last) return invalid();
  return value;
}

std::string byteAsCharacter(unsigned char byte) {
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  // Two bytes carry the upper two and lower six bits: 0xE9 becomes 0xC3 0xA9.
  return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

std::string fixedText(double value, int precision) {
  char buffer[512];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  // A number too long for the buffer yields an empty string.
  if (ec != std::errc{}) return {};
  return std::string(buffer, end);
}

}  // namespace kestrune
