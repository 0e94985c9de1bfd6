#include "cli/messages.h"

#include <array>
#include <cstdio>

namespace kestrune {
namespace {

bool isContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where the reason after a quoted operand starts: the messages that quote
// an expression, a term or digits say why after them in one of these ways.
// A message of another shape has no place for it.
std::size_t reasonStart(std::string_view rest) {
  static constexpr std::array<std::string_view, 4> reasons = {" has ", " can have ", " would ",
                                                              " ("};
  std::size_t start = std::string_view::npos;
  for (std::string_view reason : reasons) {
    const std::size_t at = rest.rfind(reason);
    if (at != std::string_view::npos && (start == std::string_view::npos || at < start)) {
      start = at;
    }
  }
  return start;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string quotedPrefix(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isContinuation(text[i])) continue;
    if (characters == maxQuotedCharacters) return std::string(text.substr(0, i)) + "\u2026";
    ++characters;
  }
  return std::string(text);
}

std::string oneLineMessage(std::string_view message) {
  // The operand follows the last ": " before its reason ("expression 2 of
  // 2: invalid dice term: 2d6k3k1 (...)"), or, when it has no spaces, runs
  // to the end. Only the operand is cut, never the reason.
  std::string shortened(message);
  if (const std::size_t colon = message.find(": "); colon != std::string_view::npos) {
    std::string_view rest = message.substr(colon + 2);
    std::size_t reason = reasonStart(rest);
    if (reason == std::string_view::npos && rest.find(' ') == std::string_view::npos) {
      reason = rest.size();
    }
    if (reason != std::string_view::npos) {
      std::size_t start = rest.substr(0, reason).rfind(": ");
      start = start == std::string_view::npos ? 0 : start + 2;
      shortened = std::string(message.substr(0, colon + 2 + start)) +
                  quotedPrefix(rest.substr(start, reason - start)) +
                  std::string(rest.substr(reason));
    }
  }
  // A long word elsewhere, such as the digits of a number out of range, is
  // cut the same way.
  std::string line;
  std::size_t word = 0;
  while (word < shortened.size()) {
    std::size_t end = shortened.find(' ', word);
    if (end == std::string::npos) end = shortened.size();
    line += quotedPrefix(std::string_view(shortened).substr(word, end - word));
    if (end < shortened.size()) line += ' ';
    word = end + 1;
  }
  return escaped(line);
}

}  // namespace kestrune
