#pragma once

// The cost model and bounds of an analysis: what each dice term and each
// combination is estimated to cost before it is done, and the refusals
// when an analysis would go past its bounds.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "core/algebra.h"
#include "core/dice_term.h"
#include "core/error.h"

namespace kestrune {

// Bounds of one analysis, which let every accepted expression answer within
// about half a second. The work is estimated before it is done; a sum or
// difference is refused on the most values it can have, a product, quotient
// or power once its values are counted. The values of one distribution are
// bounded by the memory they take: with their percentages, cumulative
// counts and readouts about 80 bytes each in 64-bit counts, within 160 MiB;
// wide counts take more each, their limbs three times over (outcomeCeiling), and
// are held within three times the bytes of one distribution's counts.
inline constexpr std::int64_t maxResultBytes = std::int64_t{160} << 20;
inline constexpr std::int64_t bytesPerOutcome = 80;
inline constexpr std::int64_t maxOutcomes = maxResultBytes / bytesPerOutcome;  // 2097152
inline constexpr std::int64_t maxSteps = 400'000'000;  // estimated work of one analysis
// Bytes of the counts of one distribution, and of all those held at once.
// The readers of the result (its odds, at least and at most, the window's
// figures) hold a few times its counts, and the whole analysis stays within
// half a gigabyte.
inline constexpr std::int64_t maxBytes = 128'000'000;
inline constexpr std::int64_t maxHeldBytes = 320'000'000;
inline constexpr std::int64_t maxWideResultBytes = 3 * maxBytes;
// Estimated work of writing out every digit of the result, as a table or
// the terminal's output does, beside the work of counting it: wide counts
// of thousands of digits take longer to write than to count.
inline constexpr std::int64_t maxWritingSteps = 600'000'000;

// Bits of the largest count a distribution of `cases` cases can hold, and
// of a dice term's sides^count cases (an upper bound). 64-bit counts are
// charged as 0 bits: they cost what they always did.
std::int64_t bitsOf(const WideCount& cases);
std::int64_t caseBits(std::int64_t count, std::int64_t sides);

// The most values one distribution of counts of `countBits` bits (0: 64-bit
// counts) may have: maxOutcomes for 64-bit ones, fewer for wide ones, whose
// counts each take their limbs three times over (the count, and the cases
// at least and at most it).
std::int64_t outcomeCeiling(std::int64_t countBits);

// What building a dice term costs, known before it is built.
struct TermCost {
  Int128 outcomes = 0;  // entries of its distribution
  Int128 steps = 0;
};

// `count` dice of `sides` faces; summed, the highest or lowest die alone
// (`single`), or `kept` of them when `selected`. `countBits` is 0 for 64-bit
// counts.
TermCost diceTermCost(std::int64_t count, std::int64_t sides, bool single, bool selected,
                      std::int64_t kept, std::int64_t countBits);

// Whether a wide sum of `count` plain dice of `sides` faces is counted as
// the power of one die rather than a window per die: where its counts pass
// 128 bits and the power costs less.
bool sumsByPower(std::int64_t count, std::int64_t sides);

// A dice term counted die by die (faces of its own, a reroll or an
// explosion): its entries and `work` multiply-adds beyond them.
TermCost weightedTermCost(Int128 outcomes, Int128 work, std::int64_t countBits);

// Every number and dice term costs this much beyond its entries: matching
// it and making its distribution.
inline constexpr std::int64_t stepsPerTerm = 300;

// What one face of a die costs a count of successes, in which every face is
// mapped to what it counts.
inline constexpr std::int64_t stepsPerCountedFace = 270;

// Books the steps of a dice term or number on `steps`, or refuses it.
std::expected<void, Error> bookTerm(std::int64_t& steps, std::string_view what, Int128 cost);

// The estimated work of carrying out `plan` by its method, in steps of
// 64-bit counts, beyond writing its results; the tally's results are booked
// as they are counted. planOf chooses by it.
Int128 methodWork(Combiner op, const Plan& plan);

// A combination the bounds let start: how it is done, and the most result
// entries it may make, within `ceiling`. The tally's results are booked once they are
// counted, since a million pairs may give only 63 of them (2^d1000000).
struct Admission {
  Plan plan;
  std::size_t maxEntries = 0;
  std::int64_t ceiling = maxOutcomes;
  Int128 stepsPerEntry = 0;  // booked by bookResults; 0 where booked up front
  Int128 booked = 0;         // what admitCombination booked
};

// Decides, from the operands alone, whether combining them stays within the
// bounds, books its work on `steps` and says how it is to be done. `what`
// is the text of the operation.
template <class Count>
std::expected<Admission, Error> admitCombination(std::int64_t& steps, std::string_view what,
                                                 Combiner op, const DistributionOf<Count>& a,
                                                 const DistributionOf<Count>& b,
                                                 std::int64_t countBits);

// Books the results of an admitted combination, or, where it had more than
// `maxEntries` (`entries` is then unknown), refuses it.
std::expected<void, Error> bookResults(std::int64_t& steps, std::string_view what,
                                       const Admission& admitted,
                                       std::optional<std::size_t> entries);

Error tooManyOutcomes(std::string_view what, std::string_view verb, Int128 outcomes,
                      std::int64_t ceiling = maxOutcomes);

// The steps of writing out every digit of a distribution of `entries` wide
// counts below 2^countBits, as a table or the terminal's output does: the
// cases, at least and at most of each result. 64-bit counts (countBits 0)
// are written within the cost of their entries.
Int128 writingSteps(Int128 entries, std::int64_t countBits);

// A distribution that may be the one written out: an analysis may make
// one whose writing stays within `maxWritingSteps`, beside its work, with
// `before` spent on the expressions written beside it. `written` is the
// writing of the widest it made so far.
std::expected<void, Error> bookWriting(std::int64_t& written, std::int64_t before,
                                       std::string_view what, Int128 writing);

// The memory a distribution of `entries` counts below 2^countBits takes
// (0: 64-bit counts).
Int128 countBytes(Int128 entries, std::int64_t countBits);

// Refuses a distribution of more than `maxBytes` bytes, or one that would
// not fit beside the `held` bytes of the distributions it is made beside.
std::expected<void, Error> bookMemory(std::int64_t held, std::string_view what, Int128 bytes);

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

}  // namespace kestrune
