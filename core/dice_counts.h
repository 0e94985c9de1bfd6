#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/count.h"
#include "core/dice.h"

// The exact counts of one dice term with custom faces, a reroll, an
// explosion or a selector over such dice. Every function is written over the
// count type C and instantiated in dice_counts.cpp for 64-bit unsigned
// counts that wrap, as the rest of the statistics keep them, 128-bit ones
// and counts without a ceiling. Values are held in 128 bits, so sums of
// faces are exact until they are written out.
namespace kestrune::dice {

// (value, cases) in ascending order of value, every count positive.
template <class C>
using Counts = std::vector<std::pair<Int128, C>>;

// A run of counts for every value from `low` on, zeros included: the working
// form of the sums, whose values lie close together.
template <class C>
struct Dense {
  Int128 low = 0;
  std::vector<C> counts;
};

// Cases by value, and for each value its cases by what the die adds to a
// count: a die whose chain is kept by its value, and counts its successes.
template <class C>
using JointCounts = std::vector<std::pair<Int128, Dense<C>>>;

// What a die adds to the term for one value: the value itself, its
// successes, or whether it matches.
using Contribute = std::function<Int128(Int128)>;
Int128 asItStands(Int128 value);

// Whether any case is counted: counts that never wrap, for reading which
// results a die can have before counting them.
struct Reached {
  bool any = false;
  Reached() = default;
  Reached(std::uint64_t cases) : any(cases != 0) {}
  Reached& operator+=(Reached other) {
    any = any || other.any;
    return *this;
  }
  Reached& operator-=(Reached) { return *this; }
  Reached& operator*=(Reached other) {
    any = any && other.any;
    return *this;
  }
  friend Reached operator+(Reached a, Reached b) { return a += b; }
  friend Reached operator*(Reached a, Reached b) { return a *= b; }
  friend bool operator==(Reached a, int cases) { return a.any == (cases != 0); }
};

// Counts without a ceiling, GMP's: their limbs can be read and written.
template <class C>
concept LimbCounts = requires(C c) {
  mpz_size(c.backend().data());
};

template <class C>
C power(C base, std::int64_t exponent);
template <class C>
C totalOf(const Counts<C>& counts);
template <class C>
C weightOf(const Dense<C>& dense);

// The same counts in a wider type.
template <class C, class Narrow>
Counts<C> widened(const Counts<Narrow>& counts);
template <class C, class Narrow>
JointCounts<C> widened(const JointCounts<Narrow>& joint);

// One case per face: a face written twice has two.
template <class C>
Counts<C> faceCounts(const Faces& faces);

// The die after its reroll.
template <class C>
Counts<C> rerolledCounts(const Counts<C>& die, const Modifiers& m);

// The same cases with each value replaced by what `contribute` makes of it,
// equal results added together.
template <class C>
Counts<C> mappedCounts(const Counts<C>& die, const Contribute& contribute);

// One die's cases by what `contribute` makes of each throw, summed over the
// explosion's chain followed to `depth` explosions: the value itself, or the
// successes of a die compared on its own.
template <class C>
Counts<C> explodedCounts(const Counts<C>& die, const Modifiers& m, std::int64_t depth,
                         const Contribute& contribute = asItStands);

// Each value adds what `contribute` makes of it, in all its cases.
template <class C>
JointCounts<C> jointOf(const Counts<C>& die, const Contribute& contribute);

// A die that explodes, by the value of its chain, and by what `contribute`
// makes of each throw summed over it.
template <class C>
JointCounts<C> explodedJointCounts(const Counts<C>& die, const Modifiers& m, std::int64_t depth,
                                   const Contribute& contribute);

// The cases by what the die adds, whatever its value.
template <class C>
Counts<C> contributionsOf(const JointCounts<C>& joint);

// The sum of `count` dice, one die added at a time.
template <class C>
Counts<C> summedCounts(const Counts<C>& die, std::int64_t count);

// The counts of die^count, `count` > 0, for a die whose counts fit 64 bits:
// packed into one integer and raised by GMP, by the recurrence for the power
// of a polynomial, or by whichever of the two costs less.
template <LimbCounts C>
Counts<C> packedPower(const Counts<std::uint64_t>& die, std::int64_t count);
template <LimbCounts C>
Counts<C> recurredPower(const Counts<std::uint64_t>& die, std::int64_t count);
template <LimbCounts C>
Counts<C> poweredCounts(const Counts<std::uint64_t>& die, std::int64_t count);

// What each way of raising a die to a power costs, in steps of about a
// nanosecond: `count` dice whose values span `span` (highest less lowest),
// `entries` of them with cases, `totalBits` the bits of one die's cases.
struct PowerCost {
  Int128 recurrence = 0;
  Int128 packed = 0;
  Int128 least() const { return recurrence < packed ? recurrence : packed; }
};
PowerCost powerCost(std::int64_t count, Int128 span, Int128 entries, std::int64_t totalBits);

// The sum of `count` dice by how many show each run of the die's values.
// The binomials are divided exactly, so C is an unbounded count, or one
// wide enough for every count of the term.
template <class C>
Counts<C> splitCounts(const Counts<C>& die, std::int64_t count);

// The ways to split `count` dice among `values` values, C(count + values -
// 1, values - 1), or more than `cap` where they pass it.
Int128 splitsOf(std::int64_t count, Int128 values, Int128 cap);

// The widths (highest less lowest) of the runs of a die's faces without
// gaps: {1..10,1000000} has runs of widths 9 and 0.
std::vector<Int128> runWidths(const Faces& faces);

// The multiply-adds of splitCounts for `count` dice over runs of these
// widths, or more than `cap`.
Int128 splitWork(std::int64_t count, const std::vector<Int128>& widths, Int128 cap);

// The highest or lowest of `count` dice.
template <class C>
Counts<C> extremeCounts(const Counts<C>& die, std::int64_t count, bool highest);

// The sum of what the `kept` highest (or lowest) of `count` dice add, by
// order statistics; a die that adds what `contribute` makes of its value.
template <class C>
Counts<C> keptCounts(const JointCounts<C>& die, std::int64_t count, std::int64_t kept,
                     bool highest);
template <class C>
Counts<C> keptCounts(const Counts<C>& die, std::int64_t count, std::int64_t kept, bool highest,
                     const Contribute& contribute = asItStands);

}  // namespace kestrune::dice
