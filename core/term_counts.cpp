#include "core/term_counts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/algebra.h"
#include "core/dice_counts.h"
#include "core/term_dice.h"

namespace kestrune {
namespace {

template <class Count>
constexpr bool wideCounts = std::is_same_v<Count, WideCount>;

using termdice::dieOf;
using termdice::jointDieIn;
using termdice::keptChains;
using termdice::netOf;
using termdice::summedAsPower;

// A sum of dice by its splits, which divide binomials exactly: where the
// term's cases fit 64 bits, in 128 bits, which hold every product on the
// way; wider, in unbounded counts, whose low limbs are the 64-bit counts
// that wrap.
template <class C>
dice::Counts<C> splitCountsIn(const SizedTerm& term) {
  if constexpr (std::is_same_v<C, std::uint64_t>) {
    if (term.casesFit) {
      dice::Counts<std::uint64_t> narrow;
      for (const auto& [value, count] :
           dice::splitCounts(dice::widened<UInt128>(dieOf<std::uint64_t>(term)), term.count))
        narrow.emplace_back(value, static_cast<std::uint64_t>(count));
      return narrow;
    }
  }
  dice::Counts<WideCount> die;
  if (term.dieFits) {
    die = dice::widened<WideCount>(dieOf<std::uint64_t>(term));
  } else {
    die = dieOf<WideCount>(term);
  }
  dice::Counts<WideCount> sums = dice::splitCounts(die, term.count);
  if constexpr (std::is_same_v<C, WideCount>) {
    return sums;
  } else {
    dice::Counts<C> narrow;
    narrow.reserve(sums.size());
    for (const auto& [value, count] : sums)
      narrow.emplace_back(value, mpz_getlimbn(count.backend().data(), 0));
    return narrow;
  }
}

// The counts of a weighted term, in C. A die whose cases fit 64 bits is
// counted in them, quicker than in wide counts; a sum of such dice in wide
// counts is the power of its die (summedAsPower).
template <class C>
dice::Counts<C> weightedCounts(const SizedTerm& term) {
  if (term.count == 0) return {{0, C(1)}};
  // All of the chains or none kept are counted as a sum, below.
  bool summed = term.modifiers.explode && !term.modifiers.compound && !keptChains(term);
  if (term.selected && term.modifiers.counted && !summed) {
    return dice::keptCounts(jointDieIn<C>(term, netOf(term.modifiers)), term.count, term.kept,
                            term.keepHighest);
  }
  if (term.bySplits) return splitCountsIn<C>(term);
  dice::Counts<C> die;
  if (term.dieFits) {
    dice::Counts<std::uint64_t> narrow = dieOf<std::uint64_t>(term);
    if constexpr (dice::LimbCounts<C>) {
      if (summedAsPower(term) && !narrow.empty()) return dice::poweredCounts<C>(narrow, term.count);
    }
    die = dice::widened<C>(narrow);
  } else {
    die = dieOf<C>(term);
  }
  if (!term.modifier.empty()) return dice::extremeCounts(die, term.count, term.modifier == "H");
  if (term.selected) return dice::keptCounts(die, term.count, term.kept, term.keepHighest);
  if (term.count == 1) return die;
  return dice::summedCounts(die, term.count);
}

// The cases of a count of successes in which every die the term counts has
// `test` false: each die alike, or the kept dice by order statistics.
template <class C, class Test>
C casesWithout(const SizedTerm& term, Test test) {
  if (term.count == 0) return C(1);
  auto indicator = [&](Int128 v) { return Int128{test(v) ? 1 : 0}; };
  // Chains compared one by one are counted as a sum where all are kept, and
  // where none is every case has no match.
  bool byThrow = term.modifiers.explode && !term.modifiers.compound;
  if (term.selected && byThrow && term.kept <= 0)
    return dice::power(dice::totalOf(dieOf<C>(term, indicator)), term.count);
  if (term.selected && (!byThrow || keptChains(term))) {
    // Only whether a kept die has any matching throw counts.
    dice::JointCounts<C> die = jointDieIn<C>(term, indicator);
    for (auto& [value, matches] : die) {
      C some = dice::weightOf(matches) - (matches.low == 0 ? matches.counts[0] : C(0));
      matches = {0, {matches.low == 0 ? matches.counts[0] : C(0), std::move(some)}};
    }
    for (auto& [sum, count] : dice::keptCounts(die, term.count, term.kept, term.keepHighest)) {
      if (sum == 0) return std::move(count);
    }
    return C(0);
  }
  dice::Counts<C> die = dieOf<C>(term, indicator);
  if (!(term.modifiers.explode && !term.modifiers.compound))
    die = dice::mappedCounts(die, indicator);
  C none(0);
  for (const auto& [sum, count] : die) {
    if (sum == 0) none += count;
  }
  return dice::power(none, term.count);
}

// Values past either end of the 64-bit range wrap, as every value does, and
// the entries are put back in order.
template <class Count>
DistributionOf<Count> sortedOf(typename DistributionOf<Count>::sequence_type&& entries) {
  auto byValue = [](const auto& entry) { return entry.first; };
  if (!std::ranges::is_sorted(entries, {}, byValue)) std::ranges::sort(entries, {}, byValue);
  DistributionOf<Count> d;
  d.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
  return d;
}

std::int64_t wrappedValue(Int128 value) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(value));
}

template <class Count>
DistributionOf<Count> weightedOutcomes(const SizedTerm& term) {
  typename DistributionOf<Count>::sequence_type entries;
  if (term.uniformSum) {
    // Faces lowest to lowest + width - 1 are faces 1 to width moved along.
    std::int64_t width = term.width;
    Int128 shift = Int128{term.count} * (Int128{term.lowest} - 1);
    for (auto& [value, count] : diceOutcomes<Count>(term.count, width, ""))
      entries.emplace_back(wrappedValue(value + shift), std::move(count));
    return sortedOf<Count>(std::move(entries));
  }
  if constexpr (wideCounts<Count>) {
    for (auto& [value, count] : weightedCounts<WideCount>(term))
      entries.emplace_back(wrappedValue(value), std::move(count));
  } else {
    // 64-bit counts wrap, so they are worked out on unsigned bits.
    for (const auto& [value, count] : weightedCounts<std::uint64_t>(term))
      entries.emplace_back(wrappedValue(value), static_cast<std::int64_t>(count));
  }
  return sortedOf<Count>(std::move(entries));
}

}  // namespace

// A pool with failures: a botch is no success and a failure at least; the
// net below zero is read off the term's own distribution.
template <class Count>
PoolChances chancesOf(const SizedTerm& term, const DistributionOf<Count>& outcomes) {
  using C = std::conditional_t<wideCounts<Count>, WideCount, std::uint64_t>;
  const dice::Modifiers& m = term.modifiers;
  auto succeeds = [&](Int128 v) { return m.success.matches(static_cast<std::int64_t>(v)); };
  auto either = [&](Int128 v) { return succeeds(v) || m.fails(static_cast<std::int64_t>(v)); };
  PoolChances chances;
  chances.Term = std::string(term.text);
  C botch = casesWithout<C>(term, succeeds) - casesWithout<C>(term, either);
  for (const auto& [value, count] : outcomes) {
    chances.Cases += WideCount(count);
    if (value < 0) chances.BelowZero += WideCount(count);
  }
  chances.Botch = WideCount(botch);
  return chances;
}

template <class Count>
DistributionOf<Count> plainOutcomesOf(const SizedTerm& term) {
  if (term.selected)
    return keptDiceOutcomes<Count>(term.count, term.sides, term.kept, term.keepHighest);
  return diceOutcomes<Count>(term.count, term.sides, term.modifier);
}

// The term's distribution, once the bounds admitted it.
template <class Count>
DistributionOf<Count> outcomesOf(const SizedTerm& term) {
  if (term.weighted) return weightedOutcomes<Count>(term);
  return plainOutcomesOf<Count>(term);
}

std::expected<Distribution, Error> parseDiceToken(std::string_view token) {
  std::size_t pos = 0;
  auto read = readDiceTerm(token, pos, Dialect::statistics);
  if (!read) return std::unexpected(read.error());
  const std::optional<DiceTerm>& found = *read;
  if (!found) return std::unexpected(Error{"invalid dice term: " + std::string(token)});
  SizedTerm term(*found);
  if (auto sized = sizeDiceTerm(term); !sized) return std::unexpected(sized.error());
  TermCost cost = costOf(term, 0);
  if (cost.outcomes > maxOutcomes)
    return std::unexpected(tooManyOutcomes(term.text, "has", cost.outcomes));
  std::int64_t steps = 0;
  if (auto booked = bookTerm(steps, term.text, cost.steps); !booked)
    return std::unexpected(booked.error());
  return outcomesOf<std::int64_t>(term);
}

template DistributionOf<std::int64_t> outcomesOf(const SizedTerm&);
template DistributionOf<WideCount> outcomesOf(const SizedTerm&);
template DistributionOf<UInt128> plainOutcomesOf(const SizedTerm&);
template PoolChances chancesOf(const SizedTerm&, const DistributionOf<std::int64_t>&);
template PoolChances chancesOf(const SizedTerm&, const DistributionOf<WideCount>&);

}  // namespace kestrune
