#include "terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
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
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) return fallback;
  return value;
}

}  // namespace

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

TerminalSize terminalSize(int fd) {
  TerminalSize size{sizeFromEnvironment("COLUMNS", 80), sizeFromEnvironment("LINES", 24)};
  winsize window{};
  if (isTerminal(fd) && ioctl(fd, TIOCGWINSZ, &window) == 0) {
    if (window.ws_col > 0) size.columns = window.ws_col;
    if (window.ws_row > 0) size.rows = window.ws_row;
  }
  size.columns = std::min(size.columns, maxTerminalSide);
  size.rows = std::min(size.rows, maxTerminalSide);
  return size;
}

}  // namespace kestrune
