#pragma once

// Output for a locale that is not UTF-8: every character beyond ASCII
// written in ASCII, so that a terminal or a pipe set up for ASCII gets
// nothing it cannot show.

#include <streambuf>
#include <string>
#include <string_view>

namespace kestrune {

// `text` in ASCII: "×" as x, "−" as -, "…" as ..., a block of a bar as #,
// any other character as an escape of its code point (\u00ff, \U0001f600)
// and a byte that begins no UTF-8 character as \xff.
std::string asciiText(std::string_view text);

// Writes through to another buffer in asciiText. A character cut in two
// between writes is held back until the rest of it comes.
class AsciiOutput final : public std::streambuf {
 public:
  explicit AsciiOutput(std::streambuf* out) : out_(out) {}
  ~AsciiOutput() override;
  AsciiOutput(const AsciiOutput&) = delete;
  AsciiOutput& operator=(const AsciiOutput&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::streambuf* out_;
  std::string pending_;  // the start of a character not yet complete
};

}  // namespace kestrune
