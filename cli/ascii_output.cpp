#include "cli/ascii_output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace kestrune {
namespace {

// The length of the UTF-8 sequence that `lead` begins, or 0 for a byte that
// begins none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The character of `length` bytes at the start of `text`, or nothing where
// they are no well-formed sequence (an overlong form, a surrogate, past
// U+10FFFF).
std::optional<char32_t> decoded(std::string_view text, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  char32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!isContinuation(byte)) return std::nullopt;
    code = (code << 6) | (byte & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return code;
}

void appendAscii(std::string& out, char32_t code) {
  switch (code) {
    case U'\u00D7':
      out += 'x';
      return;
    case U'\u2212':
      out += '-';
      return;
    case U'\u2026':
      out += "...";
      return;
    default:
      break;
  }
  if (code >= 0x2580 && code <= 0x259F) {
    out += '#';
    return;
  }
  char escape[12];
  std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08x" : "\\u%04x",
                static_cast<unsigned>(code));
  out += escape;
}

// Appends what `text` holds in ASCII and gives the number of bytes taken: all
// of them but a last character that `complete` says may still be cut short.
std::size_t appendAsciiOf(std::string& out, std::string_view text, bool complete) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t plain = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
      ++i;
    out.append(text.substr(plain, i - plain));
    if (i == text.size()) break;
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
    if (length != 0 && i + length > text.size() && !complete) {
      // The rest of a character may follow in the next write.
      bool prefix = true;
      for (std::size_t j = i + 1; j < text.size(); ++j)
        prefix = prefix && isContinuation(static_cast<unsigned char>(text[j]));
      if (prefix) return i;
    }
    const auto code =
        length != 0 && i + length <= text.size() ? decoded(text.substr(i), length) : std::nullopt;
    if (code) {
      appendAscii(out, *code);
      i += length;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += escape;
      ++i;
    }
  }
  return text.size();
}

}  // namespace

std::string asciiText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendAsciiOf(out, text, true);
  return out;
}

AsciiOutput::~AsciiOutput() {
  if (!pending_.empty()) {
    const std::string rest = asciiText(pending_);
    out_->sputn(rest.data(), static_cast<std::streamsize>(rest.size()));
  }
}

AsciiOutput::int_type AsciiOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize AsciiOutput::xsputn(const char* s, std::streamsize n) {
  const std::string_view given(s, static_cast<std::size_t>(n));
  if (pending_.empty() &&
      std::ranges::all_of(given, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return out_->sputn(s, n);
  }
  std::string text = std::move(pending_);
  text.append(s, static_cast<std::size_t>(n));
  std::string out;
  out.reserve(text.size());
  const std::size_t taken = appendAsciiOf(out, text, false);
  pending_ = text.substr(taken);
  const auto size = static_cast<std::streamsize>(out.size());
  return out_->sputn(out.data(), size) == size ? n : 0;
}

int AsciiOutput::sync() {
  return out_->pubsync();
}

}  // namespace kestrune
