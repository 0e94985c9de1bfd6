/*
 * Reads expressions as raw text, the whole of standard input or one line per call, and refuses
 * more than maxInputBytes; an argument other than "-" passes through unmeasured.
 */
#include "cli/input.h"

#include "core/text.h"

namespace kestrune {
namespace {

Error tooLong() {
  return Error{"expression too long (more than " + std::to_string(maxInputBytes) + " bytes)"};
}

}  // namespace

std::expected<std::string, Error> readExpression(const std::string& argument) {
  if (argument != "-") return argument;
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, stdin);
    text.append(buffer, read);
    if (text.size() > maxInputBytes) return std::unexpected(tooLong());
    if (read < sizeof buffer) break;
  }
  if (std::ferror(stdin)) return std::unexpected(Error{"cannot read standard input"});
  if (trimSpace(text).find_first_of("\n\r") != std::string_view::npos) {
    return std::unexpected(
        Error{"standard input holds more than one line (--lines reads one expression per line)"});
  }
  return text;
}

std::optional<InputLine> LineReader::next() {
  std::string text;
  bool overlong = false;
  int c = 0;
  while ((c = getc_unlocked(in_)) != EOF && c != '\n') {
    if (text.size() < maxInputBytes) {
      text += static_cast<char>(c);
    } else {
      // The rest of an overlong line is still read, though not stored, so that the next call
      // starts at the next line.
      overlong = true;
    }
  }
  // A last line without a line break still counts, and a blank line gives an empty text, since c
  // is then '\n'.
  if (c == EOF && text.empty() && !overlong) return std::nullopt;
  InputLine line{++number_, std::move(text)};
  if (overlong) line.text = std::unexpected(tooLong());
  return line;
}

}  // namespace kestrune
