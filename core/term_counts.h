#pragma once

// One dice term of an analysis: what it will cost, known before any case of
// it is counted, and its distribution once the bounds admit it.

#include <cstdint>
#include <expected>
#include <string_view>

#include "bounds.h"
#include "dice.h"
#include "dice_term.h"
#include "distribution.h"
#include "error.h"

namespace kestrune {

// A dice term of an analysis, as read and then sized by the cost model
// before any case is counted.
struct SizedTerm {
  explicit SizedTerm(const DiceTerm& read);

  std::string_view text;
  std::int64_t count = 1;
  std::int64_t sides = 0;
  std::string_view modifier;
  // A selector keeps `kept` dice, the highest or the lowest.
  bool selected = false;
  std::int64_t kept = 0;
  bool keepHighest = true;
  // Faces other than 1 to sides, or a reroll or an explosion: counted die by
  // die by the weights of its faces, to `depth` explosions.
  bool weighted = false;
  const dice::Faces& faces;
  const dice::Modifiers& modifiers;
  std::int64_t depth = 0;
  // A weighted sum of dice whose faces run from `lowest` without gaps, one
  // case each: plain dice moved along.
  bool uniformSum = false;
  std::int64_t lowest = 1;
  std::int64_t width = 0;  // faces of such a die
  Int128 outcomes = 0;     // of a weighted term, at most
  Int128 nets = 0;         // of them, those a count of successes can have
  Int128 work = 0;         // multiply-adds of a weighted term beyond its entries
  Int128 sumWork = 0;      // of them, adding its dice one at a time
  Int128 powerSteps = 0;   // what the power of its die costs instead, in steps
  // A sum of dice of few values far apart, counted by how many dice show
  // each value, and what that costs instead.
  bool bySplits = false;
  Int128 splitWork = 0;
  bool dieFits = true;        // the cases of one die fit 64 bits
  bool casesFit = true;       // a weighted term's cases fit 63 bits
  std::int64_t caseBits = 1;  // and the bits they take

  bool single() const { return modifier == "H" || modifier == "L"; }
};

// Sizes a term for the cost model, or refuses one of too many results.
std::expected<void, Error> sizeDiceTerm(SizedTerm& term);

// Whether the cases of a sized term fit 63 bits, and the bits they take.
bool casesFit(const SizedTerm& term);
std::int64_t caseBits(const SizedTerm& term);

// The cases of a term as read, at most, saturating at 2^63: known without
// sizing it, so that the width of an analysis is chosen before it is counted.
Int128 casesBound(const DiceTerm& term);

// What counting a sized term costs in counts of `countBits` bits (0: 64-bit).
TermCost costOf(const SizedTerm& term, std::int64_t countBits);

// The term's distribution, and the chances of a count of successes with
// failures beside it.
template <class Count>
DistributionOf<Count> outcomesOf(const SizedTerm& term);
template <class Count>
PoolChances chancesOf(const SizedTerm& term, const DistributionOf<Count>& outcomes);

// A dice term's distribution, in 64-bit counts that wrap modulo 2^64 where
// its cases do not fit them.
std::expected<Distribution, Error> parseDiceToken(std::string_view token);

}  // namespace kestrune
