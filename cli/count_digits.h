#pragma once

// Every decimal digit of a count, appended to a text in place: a table of a
// million results writes three million counts, and a string made for each
// one would cost more than the digits.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/count.h"

namespace kestrune {

void appendCount(std::string& out, std::int64_t count);
void appendCount(std::string& out, UInt128 count);
void appendCount(std::string& out, const WideCount& count);

// A count that is not negative, kept in decimal in limbs of 18 digits. The
// cases at least and at most each result of a table differ from the last
// row's by its cases: a sum of decimal limbs is far cheaper than writing a
// count of hundreds of digits anew.
class DecimalCount {
 public:
  // The count whose digits are `digits`, without sign or leading zeros.
  void assign(std::string_view digits);
  // a + b, and a - b for a at least b; neither may be this count.
  void assignSum(const DecimalCount& a, const DecimalCount& b);
  void assignDifference(const DecimalCount& a, const DecimalCount& b);
  void append(std::string& out) const;
  std::size_t size() const { return limbs_.size(); }

 private:
  static constexpr std::uint64_t base = 1'000'000'000'000'000'000u;  // 10^18
  static constexpr int baseDigits = 18;
  std::vector<std::uint64_t> limbs_;  // the lowest first, none of them a leading zero
};

}  // namespace kestrune
