/*
 * Finds the size of the screen and whether it can show block characters, from the environment, the
 * terminal driver and the C locale.
 */
#include "cli/terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string_view>

namespace kestrune {
namespace {

// A positive size from the environment, or `fallback`.
int sizeFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const std::string_view digits(text);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be a number that fits an int: "80x24" stops at the x and gives the
  // fallback.
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) return fallback;
  return value;
}

}  // namespace

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

bool localeIsUtf8() {
  // Numbers are written by the program itself, so LC_NUMERIC stays "C".
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  // Describes the locale set just above; before that call it would still be "C".
  const std::string_view codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
}

TerminalSize terminalSize(int fd) {
  TerminalSize size{sizeFromEnvironment("COLUMNS", 80), sizeFromEnvironment("LINES", 24)};
  winsize window{};
  if (isTerminal(fd) && ioctl(fd, TIOCGWINSZ, &window) == 0) {
    // A side reported as 0 is unknown and keeps its earlier value.
    if (window.ws_col > 0) size.columns = window.ws_col;
    if (window.ws_row > 0) size.rows = window.ws_row;
  }
  // Clamped last, so that both sources are bounded: COLUMNS=5000 gives 1000.
  size.columns = std::min(size.columns, maxTerminalSide);
  size.rows = std::min(size.rows, maxTerminalSide);
  return size;
}

}  // namespace kestrune
