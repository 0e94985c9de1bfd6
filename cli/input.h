#pragma once

// Expressions as the terminal program reads them: one from an argument or
// the whole of standard input, or one per line of standard input.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>

#include "core/error.h"

namespace kestrune {

// Largest expression read from standard input, whole or on one line: far
// beyond anything the statistics accept, small enough to hold without a
// thought; one Linux argument holds at most 128 KiB.
inline constexpr std::size_t maxInputBytes = std::size_t{4} << 20;

// The argument itself, or with "-" everything on standard input, which must
// then be one line: a line break inside it is refused, since lines are
// what --lines reads.
std::expected<std::string, Error> readExpression(const std::string& argument);

// One line of the input, numbered from 1, without its line break; a line
// longer than maxInputBytes comes with an error and none of its text.
struct InputLine {
  std::int64_t number = 0;
  std::expected<std::string, Error> text;
};

// Reads `in` a line at a time, holding no more than one line, so that an
// endless input is answered as it comes.
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in) {}

  // The next line, or nothing at the end of the input; a read error ends
  // the input and is reported by failed().
  std::optional<InputLine> next();
  bool failed() const { return std::ferror(in_) != 0; }

 private:
  std::FILE* in_;
  std::int64_t number_ = 0;
};

}  // namespace kestrune
