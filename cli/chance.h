#pragma once

// One chance of a distribution, such as at least 15: a comparison with a
// value, as typed after --chance ('>=15', '<3', '=7').

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/odds.h"

namespace kestrune {

enum class Comparison { atLeast, atMost, moreThan, lessThan, exactly };

struct Chance {
  Comparison comparison = Comparison::atLeast;
  std::int64_t value = 0;
};

// ">=15", "<= 3", "=-2": one of >=, <=, >, <, = and a whole number in 64
// bits, with spaces allowed around both.
std::expected<Chance, Error> parseChance(std::string_view text);

// The comparison as typed in its shortest form: ">=15".
std::string chanceText(const Chance& chance);

// In words, for the text output: "At least 15".
std::string chanceWords(const Chance& chance);

// The cases of `odds` (ungrouped) that meet the chance.
template <class AnyCountOdds>
auto casesOf(const AnyCountOdds& odds, const Chance& chance) -> decltype(odds.total) {
  using Count = decltype(odds.total);
  const std::int64_t v = chance.value;
  switch (chance.comparison) {
    case Comparison::atLeast:
      return casesAtLeast(odds, v);
    case Comparison::atMost:
      return casesAtMost(odds, v);
    case Comparison::moreThan:
      return v == std::numeric_limits<std::int64_t>::max() ? Count{0} : casesAtLeast(odds, v + 1);
    case Comparison::lessThan:
      return v == std::numeric_limits<std::int64_t>::min() ? Count{0} : casesAtMost(odds, v - 1);
    case Comparison::exactly: {
      const std::size_t row = rowOf(odds, v);
      return row < odds.rows.size() ? odds.rows[row].cases : Count{0};
    }
  }
  return Count{0};
}

}  // namespace kestrune
