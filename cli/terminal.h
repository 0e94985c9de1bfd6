#pragma once

// The screen that the text output is laid out for.

namespace kestrune {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

bool isTerminal(int fd);

// Whether the user's locale (LC_ALL, LC_CTYPE or LANG) writes UTF-8, so
// that block characters show; only the character type is taken from it.
bool localeIsUtf8();

// Largest size taken from anywhere, which bounds the text output at a few
// megabytes whatever a terminal or the environment claims.
inline constexpr int maxTerminalSide = 1000;

// The size of the terminal on `fd`; off a terminal, or where the terminal
// does not tell, COLUMNS and LINES, and failing those 80 by 24.
TerminalSize terminalSize(int fd);

}  // namespace kestrune
