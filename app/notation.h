#pragma once

// The sheet that F1 opens in the main window: the dice language in short,
// as the README's table has it.

#include <string>

namespace kestrune {

// The notation, and on top why the last roll or analysis failed, as it was
// said, when `failure` is not empty.
std::string notationText(const std::string& failure);

}  // namespace kestrune
