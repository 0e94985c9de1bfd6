#pragma once

// Decimal digits of 64-bit numbers written backwards into a buffer of the
// caller's, eight at a time in 32-bit arithmetic: a table writes millions
// of counts and percentages, and a division of 64 bits for every pair of
// digits costs more than the rest of a row.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/count.h"

namespace kestrune::digits {

inline constexpr char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr std::array<std::uint64_t, 20> tens = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& ten : powers) {
    ten = power;
    power *= 10;
  }
  return powers;
}();

// How many digits `value` has, 1 for 0. The bits of a value give the
// logarithm to base ten to within one (1233 / 4096 is just below
// log10(2)), and a comparison settles it.
inline int countOf(std::uint64_t value) {
  if (value < 10) return 1;
  const auto guess = static_cast<int>((std::bit_width(value) * 1233) >> 12);
  return guess + (value >= tens[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The `count` digits of `value` (below 10^count), leading zeros and all,
// written backwards from `end`; returns where they begin.
inline char* writeBackwards(char* end, std::uint64_t value, int count) {
  for (; count >= 8; count -= 8) {
    const auto eight = static_cast<std::uint32_t>(value % 100'000'000);
    value /= 100'000'000;
    const std::uint32_t high = eight / 10000, low = eight % 10000;
    end -= 8;
    std::memcpy(end, pairs + std::size_t{2} * (high / 100), 2);
    std::memcpy(end + 2, pairs + std::size_t{2} * (high % 100), 2);
    std::memcpy(end + 4, pairs + std::size_t{2} * (low / 100), 2);
    std::memcpy(end + 6, pairs + std::size_t{2} * (low % 100), 2);
  }
  auto rest = static_cast<std::uint32_t>(value);
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, pairs + std::size_t{2} * (rest % 100), 2);
    rest /= 100;
  }
  if (count == 1) *--end = static_cast<char>('0' + rest);
  return end;
}

// Every digit of `value`.
inline char* writeBackwards(char* end, std::uint64_t value) {
  if (value < 10) {
    *--end = static_cast<char>('0' + value);
    return end;
  }
  return writeBackwards(end, value, countOf(value));
}

// Every digit of `value` of up to 128 bits, in pieces of 19 digits each
// written in 64 bits: the quotients by 10^19 are the only wide divisions,
// and below 2^83 even they are divisions of 64 bits, (value / 2^19) / 5^19.
inline char* writeBackwards(char* end, UInt128 value) {
  constexpr std::uint64_t nineteenDigits = 10'000'000'000'000'000'000u;
  constexpr std::uint64_t fiveToThe19 = 19'073'486'328'125u;
  while (value > ~std::uint64_t{0}) {
    const UInt128 high = (value >> 83) == 0
                             ? UInt128{static_cast<std::uint64_t>(value >> 19) / fiveToThe19}
                             : value / nineteenDigits;
    end = writeBackwards(end, static_cast<std::uint64_t>(value - high * nineteenDigits), 19);
    value = high;
  }
  return writeBackwards(end, static_cast<std::uint64_t>(value));
}

}  // namespace kestrune::digits
