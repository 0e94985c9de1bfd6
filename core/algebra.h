#pragma once

// The distribution algebra behind the statistics, written once over the
// count type: the four ways of combining two distributions, sums of dice,
// the highest or lowest die and kept dice. Counting in 64 bits the counts
// wrap modulo 2^64; in WideCount they are exact, and so are they in 128
// bits, which an analysis counts in only where its cases are known to fit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/count.h"
#include "core/distribution.h"

namespace kestrune {

enum class Combiner { add, sub, mult, div, pow };

Combiner combinerOf(char op);

// The distribution of a op b over every pair of cases, values and counts
// wrapping modulo 2^64: a quotient truncates, a zero divisor gives no case,
// and a power truncates or, out of 64-bit range, gives -2^63.
Distribution addDist(const Distribution& a, const Distribution& b);
Distribution subDist(const Distribution& a, const Distribution& b);
Distribution multDist(const Distribution& a, const Distribution& b);
Distribution divDist(const Distribution& a, const Distribution& b);
Distribution powDist(const Distribution& a, const Distribution& b);

// `count` dice of `sides` faces summed, or with modifier "H" or "L" only the
// highest or lowest die kept.
Distribution getDiceOutcomes(std::int64_t count, std::int64_t sides, std::string_view modifier);

// `count` dice of `sides` faces with only the `kept` highest, or lowest,
// summed: keeping none gives 0 in every case, keeping `count` or more the
// plain sum.
Distribution getKeptDiceOutcomes(std::int64_t count, std::int64_t sides, std::int64_t kept,
                                 bool highest);

// The smallest and largest exact result of a combiner over the operands'
// entries, or nothing where the results follow no range worth computing.
struct Span {
  Int128 lo = 0;
  Int128 hi = -1;
  bool known = false;
  Int128 size() const { return known ? hi - lo + 1 : 0; }
};

// How a combination is carried out, chosen from its operands alone.
enum class Method {
  window,       // a sum or difference with an operand like a die: sliding sums
  multiplyAdd,  // a sum or difference of operands without gaps
  table,        // results close together: one flat table indexed by value
  blocked,      // products or quotients of values from 0 up: a table a block at a time
  mapped,       // one operand of one value: each entry of the other mapped
  tally,        // results far apart: the open-addressing tally
};

// Values a blocked table holds at once: with their marks, within the
// second-level cache.
inline constexpr std::int64_t blockSlots = std::int64_t{1} << 15;

struct Plan {
  Span span;
  std::int64_t pairs = 0;  // pairs of entries visited, at most 2^63 - 1
  Method method = Method::tally;
  // Of a blocked table: the blocks it may fill, at most, and the entries of
  // the operand whose runs it merges.
  Int128 blocks = 0;
  std::int64_t runs = 0;
};

// The cheapest method the operands allow.
template <class Count>
Plan planOf(Combiner op, const DistributionOf<Count>& a, const DistributionOf<Count>& b);

// The distribution of the plain double loop over the two maps, or nothing
// where it would hold more than `cap` entries. Wide counts below 2^countBits
// (0: not known) are counted in a fixed width where one holds them.
template <class Count>
std::optional<DistributionOf<Count>> combineBy(Combiner op, const DistributionOf<Count>& a,
                                               const DistributionOf<Count>& b, const Plan& plan,
                                               std::size_t cap, std::int64_t countBits = 0);

template <class Count>
DistributionOf<Count> diceOutcomes(std::int64_t count, std::int64_t sides,
                                   std::string_view modifier);

template <class Count>
DistributionOf<Count> keptDiceOutcomes(std::int64_t count, std::int64_t sides, std::int64_t kept,
                                       bool highest);

// Fresh memory costs a page fault for every 4 KiB, 3 to 4 us each here: most
// of the time of a million outcomes. Arrays of 2 MiB and more ask for huge
// pages before they are first written, which takes 512 times fewer faults.
// Only a hint: where the kernel gives none, the pages are ordinary ones.
void adviseHugePages(void* start, std::size_t bytes);

template <class Array>
inline void reserveLarge(Array& array, std::size_t size) {
  array.reserve(size);
  adviseHugePages(array.data(), size * sizeof(*array.data()));
}

// The sum of the counts, exact: 128 bits for 64-bit counts.
Int128 totalOf(const Distribution& d);
WideCount totalOf(const WideDistribution& d);
UInt128 totalOf(const DistributionOf<UInt128>& d);

}  // namespace kestrune
