#pragma once

#include <string>

namespace kestrune {

// The one error value of the program: a message that starts with a small
// letter and has no closing full stop. Made where a fault is found and
// passed up unchanged.
struct Error {
  std::string message;
};

}  // namespace kestrune
