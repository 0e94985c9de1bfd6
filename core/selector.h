#pragma once

// The selector of a group: which of its members its value adds.

#include <cstdint>

namespace kestrune {

// Which members of a group its value adds: all of them, or the `n` highest
// or lowest kept, or the `n` highest or lowest dropped, by value. Members of
// equal value are alike to the count, whichever of them is kept.
enum class Selection { all, keepHighest, keepLowest, dropHighest, dropLowest };

struct Selector {
  Selection selection = Selection::all;
  std::int64_t n = 0;  // 0 or more; past the members, all of them
};

}  // namespace kestrune
