#pragma once

// The count of equally likely cases. An analysis whose cases fit 64 bits
// counts in std::int64_t; beyond that every count is a WideCount of GMP,
// exact at any size.

#include <bit>
#include <boost/multiprecision/gmp.hpp>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune {

using WideCount = boost::multiprecision::mpz_int;

// The one pair of 128-bit integers of the core: spans, exact sums of 64-bit
// counts and the fixed-width paths work in them.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

template <class C>
concept OddsCount = std::same_as<C, std::int64_t> || std::same_as<C, WideCount>;

// Every decimal digit: "36", "13367494538843734067838845976576".
std::string countText(std::int64_t count);
std::string countText(const WideCount& count);

// Four significant digits and the power of ten, rounded half up:
// "6.533 × 10^77".
std::string roundedCountText(const WideCount& count);

// Every digit while there are at most `maxDigits` of them, the rounded form
// beyond.
std::string countTextWithin(const WideCount& count, std::size_t maxDigits);
std::string countTextWithin(std::int64_t count, std::size_t maxDigits);

// num / den (den > 0) as the nearest double: the exact quotient rounded
// once, at any size. A quotient too small for a double gives 0.
double quotientOf(const WideCount& num, const WideCount& den);

// A count of up to 128 bits made wide, and a wide count below 2^128 made
// narrow, limb by limb.
inline WideCount wideOf(UInt128 count) {
  // The limbs written in place: one allocation, no arithmetic.
  WideCount wide;
  auto* raw = wide.backend().data();
  const auto low = static_cast<mp_limb_t>(count);
  const auto high = static_cast<mp_limb_t>(count >> 64);
  mp_limb_t* limbs = mpz_limbs_write(raw, 2);
  limbs[0] = low;
  limbs[1] = high;
  mpz_limbs_finish(raw, high != 0 ? 2 : low != 0 ? 1 : 0);
  return wide;
}
// A count wide already, for code of either accumulator.
inline const WideCount& wideOf(const WideCount& count) {
  return count;
}
// The bits a count of up to 128 bits takes: 0 for 0.
inline int widthOf(UInt128 count) {
  const auto high = static_cast<std::uint64_t>(count >> 64);
  return high != 0 ? 64 + static_cast<int>(std::bit_width(high))
                   : static_cast<int>(std::bit_width(static_cast<std::uint64_t>(count)));
}
inline UInt128 narrowOf(const WideCount& count) {
  const auto* raw = count.backend().data();
  return (static_cast<UInt128>(mpz_getlimbn(raw, 1)) << 64) | mpz_getlimbn(raw, 0);
}

// Sums and differences of counts; 64-bit ones in unsigned bits, so that a
// record whose counts wrapped gives wrong figures rather than undefined
// behaviour.
inline std::int64_t countPlus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t countMinus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline WideCount countPlus(const WideCount& a, const WideCount& b) {
  return a + b;
}
inline WideCount countMinus(const WideCount& a, const WideCount& b) {
  return a - b;
}

}  // namespace kestrune
