#include "term_counts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra.h"
#include "dice_counts.h"

namespace kestrune {
namespace {

constexpr std::int64_t maxCases = std::numeric_limits<std::int64_t>::max();

template <class Count>
constexpr bool wideCounts = std::is_same_v<Count, WideCount>;

// Whether the sides^count cases of a dice term fit in 2^63 - 1.
bool casesFit(std::int64_t count, std::int64_t sides) {
  if (count == 0 || sides <= 1) return true;
  Int128 cases = 1;
  for (std::int64_t die = 0; die < count; ++die) {
    cases *= sides;
    if (cases > maxCases) return false;
  }
  return true;
}

// Some but not all of the chains of dice compared one by one are kept, by
// their values: they are counted by their values and their nets at once.
bool keptChains(const SizedTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  return term.selected && m.counted && m.explode && !m.compound && term.kept > 0 &&
         term.kept < term.count;
}

// A multiply-add of splitting dice among runs of faces, with its share of
// the binomials, of sorting the sums and of the tables' memory.
constexpr Int128 stepsPerSplitProduct = 3;

// Each value of such a die is a run of nets of its own, an allocation.
constexpr Int128 stepsPerJointValue = 150;

// Counting a die whose chains are read by value and by net, to depth D:
// each of its faces adds one case a level, and each that explodes adds the
// grid of the dice after it, once for the distribution and twice more for
// the chance of a botch.
Int128 keptChainsWork(const SizedTerm& term, const dice::Faces& settled, Int128 faces, Int128 span,
                      Int128 nets) {
  const dice::Modifiers& m = term.modifiers;
  Int128 exploding = std::min(faces, Int128{dice::matchingWeight(settled, m.explodeOn)});
  Int128 grids = Int128{term.depth} * (faces + (exploding + 1) * span * nets);
  return (grids + span * stepsPerJointValue) * (m.failOn.empty() ? 1 : 3);
}

// A weighted sum of dice whose die fits 64 bits: in wide counts, the power of
// that die.
bool summedAsPower(const SizedTerm& term) {
  return term.dieFits && term.count > 1 && !term.uniformSum && term.modifier.empty() &&
         !term.selected;
}

Int128 saturatingProduct(Int128 a, Int128 b) {
  if (a == 0 || b == 0) return 0;
  return a > (Int128{maxCases} + 1) / b ? Int128{maxCases} + 1 : a * b;
}

// The cases, outcomes and work of a weighted term. One die has total^(D+1)
// cases for an explosion followed to depth D (total^2 per throw for a reroll
// once); its values span at most D + 1 faces' worth. The dice are then
// summed one at a time, or kept by order statistics over the die's values.
std::expected<void, Error> sizeWeightedTerm(SizedTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  dice::Faces settled = dice::settledFaces(term.faces, m);
  if (term.count == 0 || settled.total() == 0) {
    term.outcomes = term.count == 0 ? 1 : 0;
    term.nets = term.outcomes;
    return {};
  }
  term.depth = dice::explosionDepth(term.faces, m);
  Int128 faces = dice::distinctFaces(settled);
  Int128 spread = Int128{settled.highest()} - settled.lowest() + 1;
  Int128 span = m.explode ? (Int128{term.depth} + 1) * (spread + 1) : spread;
  Int128 dice = term.selected ? term.kept : term.modifier.empty() ? term.count : 1;
  bool single = dice == 1 && !m.explode && !m.counted;
  // A count of successes nets -1 to 2 a throw, over a chain of dice compared
  // one by one, or for a die or a compound chain as a whole.
  Int128 compared = m.explode && !m.compound ? Int128{term.depth} + 1 : 1;
  Int128 sums = m.counted ? 3 * compared + 1 : span;  // values a die can add up to
  term.outcomes = single ? faces : dice * (sums - 1) + 1;
  Int128 values = std::min(span, faces * (Int128{term.depth} + 1));
  // A plain sum has at most as many results as ways to split its dice
  // among the die's values: 26 for 25d{1,1000}.
  Int128 splits = 0;
  bool plainSum = term.count > 1 && !term.selected && term.modifier.empty();
  if (plainSum) {
    splits = dice::splitsOf(term.count, m.counted ? sums : values, maxSteps);
    term.outcomes = std::min(term.outcomes, splits);
  }
  // A throw nets 0 or 1, less 1 with failures, 2 with doubles.
  const Int128 netSpan = compared * ((m.doubleOn.empty() ? 1 : 2) + (m.failOn.empty() ? 0 : 1));
  term.nets = m.counted ? std::min(term.outcomes, dice * netSpan + 1) : term.outcomes;
  if (term.outcomes > maxOutcomes) {
    return std::unexpected(
        tooManyOutcomes(term.text, single ? "has" : "can have up to", term.outcomes));
  }
  term.uniformSum = !m.explode && !m.rerollOnce && !term.selected && term.modifier.empty() &&
                    !m.counted && faces == spread && faces == settled.total();
  term.lowest = settled.lowest();
  term.width = static_cast<std::int64_t>(faces);
  // Every distinct face is counted once, and a count of successes may have
  // far more faces than results.
  term.work += faces * 4;
  // A count of successes maps every face of the die on its own, once for the
  // distribution and twice more for the chance of a botch: a few hundred
  // steps a face, measured.
  if (m.counted) term.work += faces * stepsPerCountedFace * (m.failOn.empty() ? 1 : 3);
  // Kept chains of dice compared one by one are counted by their values and
  // their successes at once: a throw nets 0 or 1, less 1 with failures, 2
  // with doubles.
  bool byThrow = m.counted && m.explode && !m.compound;
  Int128 nets = compared * ((m.doubleOn.empty() ? 1 : 2) + (m.failOn.empty() ? 0 : 1)) + 1;
  if (keptChains(term)) {
    term.work += keptChainsWork(term, settled, faces, span, nets);
  } else if (m.explode) {
    Int128 grid = !byThrow ? span : sums;
    term.work += Int128{term.depth} * (faces + 1) * grid;
  }
  if (!term.modifier.empty())
    term.work += faces * 64;
  else if (term.selected && term.kept > 0 && term.kept < term.count) {
    // Of the products the placings could make, a third or fewer are made,
    // measured on dice of 6 to 100 faces and compound chains of d10 (the
    // rest meet a count of 0 and are skipped).
    term.work += values * (dice * dice * dice * sums / 6 + term.count) + term.count * dice;
    // Each placing closes on a sum over the dice that are left.
    term.work += values * dice * (term.count - dice + 1) * 4;
  } else if (term.count > 1 && !term.uniformSum)
    term.sumWork = Int128{term.count} * term.count * sums * sums / 2;

  Int128 throwCases =
      m.rerollOnce ? Int128{term.faces.total()} * term.faces.total() : settled.total();
  Int128 throws = (Int128{term.depth} + 1) * term.count;
  constexpr Int128 limbMax = std::numeric_limits<std::uint64_t>::max();
  term.dieFits = throwCases <= limbMax;
  Int128 dieCases = throwCases;
  for (Int128 i = 0, die = 1; term.dieFits && throwCases > 1 && i <= term.depth; ++i) {
    term.dieFits = die <= limbMax / throwCases;
    die *= throwCases;
    dieCases = die;
  }
  if (summedAsPower(term)) {
    // Booked for the widest die the term can have. A count of successes nets
    // -1 to 2 a throw, as its failures and double successes allow.
    Int128 most = m.doubleOn.empty() ? 1 : 2, least = m.failOn.empty() ? 0 : -1;
    Int128 width = m.counted ? compared * (most - least) : span - 1;
    Int128 entries = m.counted ? width + 1 : std::min(width + 1, values);
    term.powerSteps = dice::powerCost(term.count, width, entries,
                                      std::bit_width(static_cast<std::uint64_t>(dieCases)))
                          .least();
  }
  // A die whose values are its faces may be split among its runs of faces.
  if (plainSum && !term.uniformSum && !m.explode && !m.counted) {
    term.splitWork =
        dice::splitWork(term.count, dice::runWidths(settled), maxSteps) * stepsPerSplitProduct;
    Int128 otherwise = term.sumWork;
    if (summedAsPower(term)) otherwise = std::min(otherwise, term.powerSteps);
    term.bySplits = term.splitWork < otherwise;
  }
  Int128 cases = 1;
  for (Int128 i = 0; throwCases > 1 && i < throws && cases <= maxCases; ++i)
    cases = saturatingProduct(cases, throwCases);
  term.casesFit = cases <= maxCases;
  term.caseBits = static_cast<std::int64_t>(std::min(
      std::ceil(static_cast<double>(throws) * std::log2(static_cast<double>(throwCases))) + 1,
      1e15));
  return {};
}

Int128 keptNetsWork(const SizedTerm& term);

// What a value of a die counts under a count of successes.
auto netOf(const dice::Modifiers& m) {
  return [&m](dice::Value v) { return dice::Value{m.net(static_cast<std::int64_t>(v))}; };
}

// One die of a weighted term, its reroll and its explosion, in C, by the
// value of each die or chain, or by what `contribute` makes of each die
// compared on its own (a count of successes of dice exploding one by one).
template <class C, class Contribute>
dice::Counts<C> dieOf(const SizedTerm& term, Contribute contribute) {
  const dice::Modifiers& m = term.modifiers;
  dice::Counts<C> die = dice::faceCounts<C>(term.faces);
  die = dice::rerolledCounts(die, m);
  if (m.counted && m.explode && !m.compound)
    return dice::explodedCounts(die, m, term.depth, contribute);
  return dice::explodedCounts(die, m, term.depth);
}

// One die as the term adds it: by its value, or by its net successes. Under
// a selector a die keeps its value, by which the dice are chosen.
template <class C>
dice::Counts<C> dieOf(const SizedTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  dice::Counts<C> die = dieOf<C>(term, netOf(m));
  if (m.counted && !(m.explode && !m.compound) && !term.selected)
    die = dice::mappedCounts(die, netOf(m));
  return die;
}

// One die of a count of successes under a selector: by the value of its
// chain, by which the dice are chosen, and by what `contribute` makes of each
// die compared on its own, or of the chain as a whole for !!.
template <class C, class Contribute>
dice::JointCounts<C> jointDieOf(const SizedTerm& term, Contribute contribute) {
  const dice::Modifiers& m = term.modifiers;
  dice::Counts<C> die = dice::rerolledCounts(dice::faceCounts<C>(term.faces), m);
  if (m.explode && !m.compound) return dice::explodedJointCounts(die, m, term.depth, contribute);
  return dice::jointOf(dice::explodedCounts(die, m, term.depth), contribute);
}

// The same die in C, counted in 64 bits where its cases fit them.
template <class C, class Contribute>
dice::JointCounts<C> jointDieIn(const SizedTerm& term, Contribute contribute) {
  if constexpr (!std::is_same_v<C, std::uint64_t>) {
    if (term.dieFits) return dice::widened<C>(jointDieOf<std::uint64_t>(term, contribute));
  }
  return jointDieOf<C>(term, contribute);
}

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

// The multiply-adds by which kept chains of dice compared one by one spread
// each placing of the kept dice over the successes a value may carry,
// beyond what a die of one count a value costs. They are read off the die
// itself where it is quick to count: at each value whose successes run over
// r results, a placing of j of the k kept dice (its sums spread over s
// results) moves on over c(r - 1) + 1 of them for each c < k - j dice more,
// and closes over (k - j)(r - 1) + 1. Otherwise every value is taken to run
// over all of them.
Int128 keptNetsWork(const SizedTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  if (!keptChains(term) || term.outcomes == 0) return 0;
  Int128 k = term.kept;
  Int128 throws = Int128{term.depth} + 1;
  Int128 nets = throws * ((m.doubleOn.empty() ? 1 : 2) + (m.failOn.empty() ? 0 : 1)) + 1;
  dice::Faces settled = dice::settledFaces(term.faces, m);
  Int128 faces = dice::distinctFaces(settled);
  Int128 span = throws * (Int128{settled.highest()} - settled.lowest() + 2);
  // Reading the die costs what counting it does, booked already.
  if (keptChainsWork(term, settled, faces, span, nets) > maxSteps / 8) {
    Int128 values = std::min(span, faces * throws);
    return values * nets * nets * k * k * (k * k / 12 + k / 2 + 1);
  }
  dice::JointCounts<Reached> die = jointDieOf<Reached>(term, netOf(m));
  if (die.empty()) return 0;
  dice::Value low = die.front().second.low, high = low;
  Int128 spread = 0, squares = 0;
  for (const auto& [value, adds] : die) {
    low = std::min(low, adds.low);
    high = std::max(high, adds.low + static_cast<dice::Value>(adds.counts.size()) - 1);
    auto r = static_cast<Int128>(adds.counts.size());
    spread += r - 1;
    squares += r * r;
  }
  Int128 reach = high - low;
  // Over the placings: p sums the moves and the close per unit of r - 1.
  Int128 p = 0;
  for (Int128 j = 0; j < k; ++j) {
    Int128 t = k - j;
    p += (j * reach + 1) * (t + t * (t - 1) / 2);
  }
  // Wide counts of many limbs multiply in more than linear time.
  return (spread * p + squares * k * k / 2) * (1 + term.caseBits / 1024) +
         Int128{std::ssize(die)} * k;
}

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
  auto indicator = [&](dice::Value v) { return dice::Value{test(v) ? 1 : 0}; };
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

SizedTerm::SizedTerm(const DiceTerm& read)
    : text(read.text),
      count(read.count),
      sides(read.sides),
      modifier(read.highLow == 'H'   ? "H"
               : read.highLow == 'L' ? "L"
                                     : ""),
      selected(read.modifiers.selected),
      kept(read.modifiers.kept),
      keepHighest(read.modifiers.keepHighest),
      weighted(!read.numbered || !read.modifiers.reroll.empty() || read.modifiers.explode ||
               read.modifiers.counted),
      faces(read.faces),
      modifiers(read.modifiers) {}

std::expected<void, Error> sizeDiceTerm(SizedTerm& term) {
  if (!term.weighted) return {};
  if (auto sized = sizeWeightedTerm(term); !sized) return std::unexpected(sized.error());
  term.work += keptNetsWork(term);
  return {};
}

bool casesFit(const SizedTerm& term) {
  return term.weighted ? term.casesFit : casesFit(term.count, term.sides);
}

std::int64_t caseBits(const SizedTerm& term) {
  return term.weighted ? term.caseBits : kestrune::caseBits(term.count, term.sides);
}

TermCost costOf(const SizedTerm& term, std::int64_t countBits) {
  if (term.uniformSum) {
    // Counted as the plain dice they are moved from, and so costed.
    TermCost cost = diceTermCost(term.count, term.width, false, false, 0, countBits);
    cost.steps += term.work;
    return cost;
  }
  if (term.bySplits) return weightedTermCost(term.outcomes, term.work + term.splitWork, countBits);
  if (term.weighted && countBits > 0 && summedAsPower(term)) {
    TermCost cost = weightedTermCost(term.outcomes, term.work, countBits);
    cost.steps += term.powerSteps;
    return cost;
  }
  if (term.weighted) return weightedTermCost(term.outcomes, term.work + term.sumWork, countBits);
  return diceTermCost(term.count, term.sides, term.single(), term.selected, term.kept, countBits);
}

// A pool with failures: a botch is no success and a failure at least; the
// net below zero is read off the term's own distribution.
template <class Count>
PoolChances chancesOf(const SizedTerm& term, const DistributionOf<Count>& outcomes) {
  using C = std::conditional_t<wideCounts<Count>, WideCount, std::uint64_t>;
  const dice::Modifiers& m = term.modifiers;
  auto succeeds = [&](dice::Value v) { return m.success.matches(static_cast<std::int64_t>(v)); };
  auto either = [&](dice::Value v) { return succeeds(v) || m.fails(static_cast<std::int64_t>(v)); };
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

// The term's distribution, once the bounds admitted it.
template <class Count>
DistributionOf<Count> outcomesOf(const SizedTerm& term) {
  if (term.weighted) return weightedOutcomes<Count>(term);
  if (term.selected)
    return keptDiceOutcomes<Count>(term.count, term.sides, term.kept, term.keepHighest);
  return diceOutcomes<Count>(term.count, term.sides, term.modifier);
}

Int128 casesBound(const DiceTerm& term) {
  const bool weighted = !term.numbered || !term.modifiers.reroll.empty() ||
                        term.modifiers.explode || term.modifiers.counted;
  Int128 throwCases = term.sides, throws = term.count;
  if (weighted) {
    const dice::Modifiers& m = term.modifiers;
    dice::Faces settled = dice::settledFaces(term.faces, m);
    if (term.count == 0 || settled.total() == 0) return 1;
    throwCases = m.rerollOnce ? Int128{term.faces.total()} * term.faces.total() : settled.total();
    throws = (Int128{dice::explosionDepth(term.faces, m)} + 1) * term.count;
  }
  Int128 cases = 1;
  for (Int128 i = 0; throwCases > 1 && i < throws && cases <= maxCases; ++i)
    cases = saturatingProduct(cases, throwCases);
  return cases;
}

std::expected<Distribution, Error> parseDiceToken(std::string_view token) {
  std::size_t pos = 0;
  auto read = readDiceTerm(token, pos, Dialect::statistics);
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::unexpected(Error{"invalid dice term: " + std::string(token)});
  SizedTerm term(**read);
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
template PoolChances chancesOf(const SizedTerm&, const DistributionOf<std::int64_t>&);
template PoolChances chancesOf(const SizedTerm&, const DistributionOf<WideCount>&);

}  // namespace kestrune
