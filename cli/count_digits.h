#pragma once

// Every decimal digit of a count, appended to a text in place: a table of a
// million results writes three million counts, and a string made for each
// one would cost more than the digits.

#include <cstdint>
#include <string>

#include "core/count.h"

namespace kestrune {

void appendCount(std::string& out, std::int64_t count);
void appendCount(std::string& out, UInt128 count);
void appendCount(std::string& out, const WideCount& count);

}  // namespace kestrune
