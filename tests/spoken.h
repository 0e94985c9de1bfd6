#pragma once

// What the GUI tests measure of the program's speech.

#include <cstddef>
#include <string>

namespace kestrune {

// Words as a screen reader says them: each sign it names aloud is a word.
inline std::size_t wordsSaid(const std::string& text) {
  std::size_t words = 0;
  bool inWord = false;
  for (const char c : text) {
    if (c == '%') {
      ++words;  // "percent"
      inWord = false;
    } else if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      ++words;
      inWord = true;
    }
  }
  return words;
}

}  // namespace kestrune
