#include "statistics.h"

#include <re2/re2.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "algebra.h"
#include "bounds.h"
#include "dice.h"
#include "dice_counts.h"
#include "text.h"

namespace kestrune {
namespace {

// Compiled once before any parse and only read afterwards, so parses on any
// thread share them without a lock. RE2's \d is ASCII only. A selector starts
// with k, dh or dl, never with a d alone, so 4d6d1 stays a product; an H or L
// after a selector is taken only to be refused. Faces may also be %, F or a
// braced list, and a reroll or an explosion may come before the selector; a
// minus sign belongs to a compare point only after its operator, so d6!-1
// subtracts.
const RE2 diceTokenPattern(
    R"(^([HL])?(\d*)d(\d+|%|F|\{[^}]*\}?)([HL])?)"
    R"((?:((?:(?:ro?|!!?p?|k[hl]?|d[hl])(?:(?:[<>]=?|=)-?\d*|\d*))+)([HL])?)?)"
    R"((?:((?:[<>]=?|=)-?\d*)?((?:[fc](?:(?:[<>]=?|=)-?\d*|\d*))+)?))");
const RE2 numberTokenPattern(R"(^(\d+(\.\d+)?))");

constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t maxCases = std::numeric_limits<std::int64_t>::max();

constexpr bool isWide(const std::int64_t*) {
  return false;
}
constexpr bool isWide(const WideCount*) {
  return true;
}
template <class Count>
constexpr bool wideCounts = isWide(static_cast<const Count*>(nullptr));

std::string_view groupText(const re2::StringPiece& group) {
  return group.data() == nullptr ? std::string_view()
                                 : std::string_view(group.data(), group.size());
}

std::expected<std::int64_t, Error> parseInteger(std::string_view digits) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(Error{"cannot convert \"" + std::string(digits) +
                                 "\" to a 64-bit integer: value out of range"});
  }
  return value;
}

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

// Counting in 64 bits, the parse stops where they no longer hold the
// cases; the message is never shown, since the analysis is made again.
Error needsWideCounts(std::string_view what) {
  return Error{"counts beyond 64 bits: " + std::string(what)};
}

// The text of an operation in the expression, without the spaces and tabs
// that the grammar skipped around it.
std::string_view spanText(std::string_view expr, std::int64_t start, std::int64_t end) {
  std::string_view text =
      expr.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// The texts of a dice term, as its pattern takes them from the start of a
// text; a group that took nothing is empty.
struct diceToken {
  std::string_view text;  // the whole term
  std::string_view prefixModifier;
  std::string_view count;
  std::string_view sides;
  std::string_view suffixModifier;
  // The modifiers after the sides ("kh3", "r1!", or a faulty run such as
  // "k3k2"), and an H or L written after them.
  std::string_view modifiers;
  std::string_view lateModifier;
  // A success point after all of them, and failure and double-success
  // points after it.
  std::string_view success;
  std::string_view tally;
};

std::optional<diceToken> matchDiceToken(std::string_view text) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[9];
  if (!diceTokenPattern.Match(input, 0, input.size(), RE2::ANCHOR_START, groups, 9))
    return std::nullopt;
  return diceToken{groupText(groups[0]), groupText(groups[1]), groupText(groups[2]),
                   groupText(groups[3]), groupText(groups[4]), groupText(groups[5]),
                   groupText(groups[6]), groupText(groups[7]), groupText(groups[8])};
}

// A dice term as read, before any case is counted.
struct diceTerm {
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
  dice::Faces faces;
  dice::Modifiers modifiers;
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

// Some but not all of the chains of dice compared one by one are kept, by
// their values: they are counted by their values and their nets at once.
bool keptChains(const diceTerm& term) {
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
Int128 keptChainsWork(const diceTerm& term, const dice::Faces& settled, Int128 faces, Int128 span,
                      Int128 nets) {
  const dice::Modifiers& m = term.modifiers;
  Int128 exploding = std::min(faces, Int128{dice::matchingWeight(settled, m.explodeOn)});
  Int128 grids = Int128{term.depth} * (faces + (exploding + 1) * span * nets);
  return (grids + span * stepsPerJointValue) * (m.failOn.empty() ? 1 : 3);
}

// A weighted sum of dice whose die fits 64 bits: in wide counts, the power of
// that die.
bool summedAsPower(const diceTerm& term) {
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
std::expected<void, Error> sizeWeightedTerm(diceTerm& term) {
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

Int128 keptNetsWork(const diceTerm& term);

std::expected<diceTerm, Error> readDiceTerm(const diceToken& token) {
  diceTerm term;
  term.text = token.text;
  if (!token.count.empty()) {
    auto parsed = parseInteger(token.count);
    if (!parsed) return std::unexpected(parsed.error());
    term.count = *parsed;
  }
  if (token.sides[0] >= '0' && token.sides[0] <= '9') {
    auto sides = parseInteger(token.sides);
    if (!sides) return std::unexpected(sides.error());
    term.sides = *sides;
    if (term.sides >= 1) term.faces = dice::numberedFaces(term.sides);
  } else {
    auto faces = dice::readFaces(token.sides, term.text);
    if (!faces) return std::unexpected(faces.error());
    term.faces = std::move(*faces);
    term.weighted = true;
  }
  term.modifier = token.suffixModifier.empty() ? token.prefixModifier : token.suffixModifier;
  if (!token.modifiers.empty()) {
    bool withModifier = !term.modifier.empty() || !token.lateModifier.empty();
    auto modifiers =
        dice::readModifiers(token.modifiers, term.faces, term.count, withModifier, term.text);
    if (!modifiers) return std::unexpected(modifiers.error());
    term.modifiers = std::move(*modifiers);
    term.selected = term.modifiers.selected;
    term.kept = term.modifiers.kept;
    term.keepHighest = term.modifiers.keepHighest;
    term.weighted = term.weighted || !term.modifiers.reroll.empty() || term.modifiers.explode;
  }
  if (!token.success.empty() || !token.tally.empty()) {
    bool withModifier = !term.modifier.empty() || !token.lateModifier.empty();
    if (auto read = dice::readSuccesses(token.success, token.tally, withModifier, term.text,
                                        term.modifiers);
        !read)
      return std::unexpected(read.error());
    term.weighted = true;
  }
  return term;
}

// What a term read by readDiceTerm will cost, known before any case of it
// is counted.
std::expected<void, Error> sizeDiceTerm(diceTerm& term) {
  if (!term.weighted) return {};
  if (auto sized = sizeWeightedTerm(term); !sized) return std::unexpected(sized.error());
  term.work += keptNetsWork(term);
  return {};
}

bool casesFit(const diceTerm& term) {
  return term.weighted ? term.casesFit : casesFit(term.count, term.sides);
}

std::int64_t caseBits(const diceTerm& term) {
  return term.weighted ? term.caseBits : kestrune::caseBits(term.count, term.sides);
}

termCost costOf(const diceTerm& term, std::int64_t countBits) {
  if (term.uniformSum) {
    // Counted as the plain dice they are moved from, and so costed.
    termCost cost = diceTermCost(term.count, term.width, false, false, 0, countBits);
    cost.steps += term.work;
    return cost;
  }
  if (term.bySplits) return weightedTermCost(term.outcomes, term.work + term.splitWork, countBits);
  if (term.weighted && countBits > 0 && summedAsPower(term)) {
    termCost cost = weightedTermCost(term.outcomes, term.work, countBits);
    cost.steps += term.powerSteps;
    return cost;
  }
  if (term.weighted) return weightedTermCost(term.outcomes, term.work + term.sumWork, countBits);
  return diceTermCost(term.count, term.sides, term.single(), term.selected, term.kept, countBits);
}

// What a value of a die counts under a count of successes.
auto netOf(const dice::Modifiers& m) {
  return [&m](Int128 v) { return Int128{m.net(static_cast<std::int64_t>(v))}; };
}

// One die of a weighted term, its reroll and its explosion, in C, by the
// value of each die or chain, or by what `contribute` makes of each die
// compared on its own (a count of successes of dice exploding one by one).
template <class C, class Contribute>
dice::Counts<C> dieOf(const diceTerm& term, Contribute contribute) {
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
dice::Counts<C> dieOf(const diceTerm& term) {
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
dice::JointCounts<C> jointDieOf(const diceTerm& term, Contribute contribute) {
  const dice::Modifiers& m = term.modifiers;
  dice::Counts<C> die = dice::rerolledCounts(dice::faceCounts<C>(term.faces), m);
  if (m.explode && !m.compound) return dice::explodedJointCounts(die, m, term.depth, contribute);
  return dice::jointOf(dice::explodedCounts(die, m, term.depth), contribute);
}

// The same die in C, counted in 64 bits where its cases fit them.
template <class C, class Contribute>
dice::JointCounts<C> jointDieIn(const diceTerm& term, Contribute contribute) {
  if constexpr (!std::is_same_v<C, std::uint64_t>) {
    if (term.dieFits) return dice::widened<C>(jointDieOf<std::uint64_t>(term, contribute));
  }
  return jointDieOf<C>(term, contribute);
}

// The multiply-adds by which kept chains of dice compared one by one spread
// each placing of the kept dice over the successes a value may carry,
// beyond what a die of one count a value costs. They are read off the die
// itself where it is quick to count: at each value whose successes run over
// r results, a placing of j of the k kept dice (its sums spread over s
// results) moves on over c(r - 1) + 1 of them for each c < k - j dice more,
// and closes over (k - j)(r - 1) + 1. Otherwise every value is taken to run
// over all of them.
Int128 keptNetsWork(const diceTerm& term) {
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
  dice::JointCounts<dice::Reached> die = jointDieOf<dice::Reached>(term, netOf(m));
  if (die.empty()) return 0;
  Int128 low = die.front().second.low, high = low;
  Int128 spread = 0, squares = 0;
  for (const auto& [value, adds] : die) {
    low = std::min(low, adds.low);
    high = std::max(high, adds.low + static_cast<Int128>(adds.counts.size()) - 1);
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
dice::Counts<C> splitCountsIn(const diceTerm& term) {
  __extension__ typedef unsigned __int128 UInt128;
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
dice::Counts<C> weightedCounts(const diceTerm& term) {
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
C casesWithout(const diceTerm& term, Test test) {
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

// A pool with failures: a botch is no success and a failure at least; the
// net below zero is read off the term's own distribution.
template <class Count>
PoolChances chancesOf(const diceTerm& term, const DistributionOf<Count>& outcomes) {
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
DistributionOf<Count> weightedOutcomes(const diceTerm& term) {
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

// The term's distribution, once the bounds admitted it.
template <class Count>
DistributionOf<Count> outcomesOf(const diceTerm& term) {
  if (term.weighted) return weightedOutcomes<Count>(term);
  if (term.selected)
    return keptDiceOutcomes<Count>(term.count, term.sides, term.kept, term.keepHighest);
  return diceOutcomes<Count>(term.count, term.sides, term.modifier);
}

// The memory the counts of a distribution take, as countBytes reckons it.
template <class Count>
std::int64_t bytesOf(const DistributionOf<Count>& d) {
  if constexpr (wideCounts<Count>) {
    std::int64_t limbs = 0;
    for (const auto& [value, count] : d)
      limbs += static_cast<std::int64_t>(mpz_size(count.backend().data()));
    return static_cast<std::int64_t>(countBytes(std::ssize(d), 1)) + limbs * 8;
  } else {
    return static_cast<std::int64_t>(countBytes(std::ssize(d), 0));
  }
}

// The cases a combination counts, at most: the product of the operands'
// totals (a quotient leaves out those with a zero divisor).
Int128 casesOf(Combiner op, const Distribution& a, const Distribution& b) {
  Int128 right = totalOf(b);
  if (auto zero = b.find(0); op == Combiner::div && zero != b.end()) right -= zero->second;
  Int128 left = totalOf(a);
  if (left == 0 || right == 0) return 0;
  // Both below 2^63: the product may pass 2^127, so it is compared first.
  if (left > maxCases / right) return Int128{maxCases} + 1;
  return left * right;
}

// One step of a level's loop: the operator `op` applied to the running
// `left` and the operand just read, once the bounds allow it.
template <class Count>
std::expected<DistributionOf<Count>, Error> combineChecked(basicStatParser<Count>& parser, char op,
                                                           const DistributionOf<Count>& left,
                                                           const DistributionOf<Count>& right,
                                                           std::int64_t start) {
  Combiner combiner = combinerOf(op);
  std::string_view what = spanText(parser.expr, start, parser.pos);
  std::int64_t countBits = 0;
  if constexpr (wideCounts<Count>) {
    countBits = bitsOf(totalOf(left)) + bitsOf(totalOf(right));
  } else if (casesOf(combiner, left, right) > maxCases) {
    parser.needsWideCounts = true;
    return std::unexpected(needsWideCounts(what));
  }
  auto admitted = admitCombination(parser.steps, what, combiner, left, right, countBits);
  if (!admitted) return std::unexpected(admitted.error());
  // The result may be what is written out in the end, and is held beside
  // its operands while it is made.
  const Plan& plan = admitted->plan;
  const Int128 most = std::min<Int128>(
      plan.span.known ? std::min<Int128>(plan.pairs, plan.span.size()) : plan.pairs,
      static_cast<Int128>(admitted->maxEntries));
  if (parser.boundWriting) {
    if (auto booked =
            bookWriting(parser.written, parser.writtenBefore, what, writingSteps(most, countBits));
        !booked)
      return std::unexpected(booked.error());
  }
  if (auto held = bookMemory(parser.heldBytes, what, countBytes(most, countBits)); !held)
    return std::unexpected(held.error());
  auto result = combineBy(combiner, left, right, admitted->plan, admitted->maxEntries, countBits);
  std::optional<std::size_t> entries;
  if (result) entries = result->size();
  if (auto booked = bookResults(parser.steps, what, *admitted, entries); !booked)
    return std::unexpected(booked.error());
  parser.heldBytes += bytesOf(*result) - bytesOf(left) - bytesOf(right);
  return std::move(*result);
}

}  // namespace

template <class Count>
void basicStatParser<Count>::skipWhitespace() {
  while (pos < std::ssize(expr) && (expr[pos] == ' ' || expr[pos] == '\t'))
    ++pos;
}

template <class Count>
std::expected<DistributionOf<Count>, Error> basicStatParser<Count>::parseExpression() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parseTerm();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return left;
    char op = expr[pos];
    if (op != '+' && op != '-') return left;
    ++pos;
    auto right = parseTerm();
    if (!right) return right;
    if (syntaxOnly) continue;
    left = combineChecked(*this, op, *left, *right, start);
    if (!left) return left;
  }
}

template <class Count>
std::expected<DistributionOf<Count>, Error> basicStatParser<Count>::parseTerm() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parsePower();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return left;
    char c = expr[pos];
    char op = '*';
    if (c == '*' || c == '/') {
      op = c;
      ++pos;
    } else if (!(c == '(' || isDigit(c) || c == 'd' || c == 'H' || c == 'L')) {
      return left;
    }
    auto right = parsePower();
    if (!right) return right;
    if (syntaxOnly) continue;
    left = combineChecked(*this, op, *left, *right, start);
    if (!left) return left;
  }
}

template <class Count>
std::expected<DistributionOf<Count>, Error> basicStatParser<Count>::parsePower() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parseFactor();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr) || expr[pos] != '^') return left;
    ++pos;
    auto right = parseFactor();
    if (!right) return right;
    if (syntaxOnly) continue;
    left = combineChecked(*this, '^', *left, *right, start);
    if (!left) return left;
  }
}

template <class Count>
std::expected<DistributionOf<Count>, Error> basicStatParser<Count>::parseFactor() {
  skipWhitespace();
  if (pos >= std::ssize(expr)) return std::unexpected(Error{"unexpected end of expression"});
  if (expr[pos] == '(') {
    // The grammar recurses once for each parenthesis; the bound keeps the
    // stack safe whatever the text.
    if (depth >= maxNesting) {
      return std::unexpected(
          Error{"too many nested parentheses (at most " + std::to_string(maxNesting) + ")"});
    }
    ++pos;
    ++depth;
    auto dist = parseExpression();
    --depth;
    if (!dist) return dist;
    skipWhitespace();
    if (pos < std::ssize(expr) && expr[pos] == ')') {
      ++pos;
      return dist;
    }
    return std::unexpected(Error{"missing closing parenthesis"});
  }
  std::string_view remaining = expr.substr(static_cast<std::size_t>(pos));
  if (auto token = matchDiceToken(remaining)) {
    pos += std::ssize(token->text);
    auto term = readDiceTerm(*token);
    if (!term) return std::unexpected(term.error());
    if (syntaxOnly) return DistributionOf<Count>{};
    if (auto sized = sizeDiceTerm(*term); !sized) return std::unexpected(sized.error());
    std::int64_t countBits = 0;
    if constexpr (wideCounts<Count>) {
      countBits = caseBits(*term);
    } else if (!casesFit(*term)) {
      needsWideCounts = true;
      return std::unexpected(kestrune::needsWideCounts(term->text));
    }
    termCost cost = costOf(*term, countBits);
    // A count of successes has no more results than its nets can reach.
    const Int128 entries = term->weighted ? term->nets : cost.outcomes;
    if (std::int64_t ceiling = outcomeCeiling(countBits); entries > ceiling)
      return std::unexpected(tooManyOutcomes(term->text, "has", entries, ceiling));
    // Booked before the term is built: terms that wait for the operand to
    // their right, as in d1000000+(d1000000+(..., are held all at once. The
    // term may be the distribution written out in the end, so its writing
    // is bounded too.
    if (auto booked = bookTerm(steps, term->text, cost.steps); !booked)
      return std::unexpected(booked.error());
    if (boundWriting) {
      if (auto booked =
              bookWriting(written, writtenBefore, term->text, writingSteps(entries, countBits));
          !booked)
        return std::unexpected(booked.error());
    }
    if (auto held = bookMemory(heldBytes, term->text, countBytes(entries, countBits)); !held)
      return std::unexpected(held.error());
    if (term->modifiers.explode) depths.push_back({std::string(term->text), term->depth});
    DistributionOf<Count> outcomes = outcomesOf<Count>(*term);
    heldBytes += bytesOf(outcomes);
    if (term->modifiers.counted && !term->modifiers.failOn.empty())
      pools.push_back(chancesOf(*term, outcomes));
    return outcomes;
  }
  re2::StringPiece input(remaining.data(), remaining.size());
  re2::StringPiece match;
  if (numberTokenPattern.Match(input, 0, input.size(), RE2::ANCHOR_START, &match, 1)) {
    pos += std::ssize(match);
    std::string_view number = groupText(match);
    if (auto booked = bookTerm(steps, number, stepsPerTerm); !booked)
      return std::unexpected(booked.error());
    double valFloat = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), valFloat);
    if (ec == std::errc::result_out_of_range) {
      // Only overflow is an error: a number below the smallest double is
      // nearest to 0, which is what it truncates to anyway.
      std::string_view whole = number.substr(0, number.find('.'));
      if (whole.find_first_not_of('0') != std::string_view::npos)
        return std::unexpected(Error{"invalid number: " + std::string(number)});
      valFloat = 0;
    } else if (ec != std::errc() || end != number.data() + number.size()) {
      return std::unexpected(Error{"invalid number: " + std::string(number)});
    }
    std::int64_t n = valFloat >= 0x1p63 ? minValue : static_cast<std::int64_t>(valFloat);
    DistributionOf<Count> single{{n, Count(1)}};
    heldBytes += bytesOf(single);
    return single;
  }
  return std::unexpected(
      Error{"unexpected character: " + byteAsCharacter(static_cast<unsigned char>(expr[pos]))});
}

template struct basicStatParser<std::int64_t>;
template struct basicStatParser<WideCount>;

std::expected<Distribution, Error> parseDiceToken(std::string_view token) {
  auto match = matchDiceToken(token);
  if (!match) return std::unexpected(Error{"invalid dice term: " + std::string(token)});
  auto term = readDiceTerm(*match);
  if (!term) return std::unexpected(term.error());
  if (auto sized = sizeDiceTerm(*term); !sized) return std::unexpected(sized.error());
  termCost cost = costOf(*term, 0);
  if (cost.outcomes > maxOutcomes)
    return std::unexpected(tooManyOutcomes(term->text, "has", cost.outcomes));
  std::int64_t steps = 0;
  if (auto booked = bookTerm(steps, term->text, cost.steps); !booked)
    return std::unexpected(booked.error());
  return outcomesOf<std::int64_t>(*term);
}

std::vector<std::int64_t> DiceStatistics::GetSortedOutcomes() const {
  std::vector<std::int64_t> values;
  values.reserve(Percentages.size());
  for (const auto& entry : Percentages)
    values.push_back(entry.first);
  return values;
}

double DiceStatistics::GetMaxPercentage() const {
  double maxPercentage = 0;
  for (const auto& entry : Percentages) {
    if (entry.second > maxPercentage) maxPercentage = entry.second;
  }
  return maxPercentage;
}

namespace {

// The mean of `d`, from the exact sum of value x count rounded once, and
// its most common value.
template <class Count>
void averageAndMostCommon(const DistributionOf<Count>& d, double& average,
                          std::int64_t& mostCommon) {
  average = 0;
  mostCommon = 0;
  if (d.empty()) return;
  WideCount sum = 0;
  WideCount total = 0;
  Count maxCount = 0;
  // Values come in ascending order, so the first of the largest counts is
  // the smallest value that has it.
  for (const auto& [value, count] : d) {
    sum += count * value;
    total += count;
    if (count > maxCount) {
      mostCommon = value;
      maxCount = count;
    }
  }
  // The nearest double to a mean within the range may lie just outside it
  // (9223372036854775807d1): it is then the nearer end.
  average = std::clamp(quotientOf(sum, total), static_cast<double>(d.begin()->first),
                       static_cast<double>(d.rbegin()->first));
}

// The 64-bit sums fit 128 bits, which is several times quicker than GMP.
template <>
void averageAndMostCommon<std::int64_t>(const Distribution& d, double& average,
                                        std::int64_t& mostCommon) {
  average = 0;
  mostCommon = 0;
  if (d.empty()) return;
  __extension__ typedef unsigned __int128 UInt128;
  UInt128 sum = 0;
  std::uint64_t total = 0;
  std::int64_t maxCount = 0;
  for (auto [value, count] : d) {
    sum += static_cast<UInt128>(Int128{value} * count);
    total += static_cast<std::uint64_t>(count);
    if (count > maxCount) {
      mostCommon = value;
      maxCount = count;
    }
  }
  double mean = static_cast<double>(static_cast<Int128>(sum)) /
                static_cast<double>(static_cast<std::int64_t>(total));
  // Rounding the sum to a double and then the quotient can carry the mean
  // past the smallest or largest value (12345678901234567+0*d7), or lose its
  // low bits where the sum is near 2^65; the exact quotient, rounded once,
  // is taken where the sum's double is not exact.
  // The 128-bit sum is exact, so only it is made wide.
  const auto exactSum = static_cast<Int128>(sum);
  if (exactSum >= Int128{1} << 53 || exactSum <= -(Int128{1} << 53)) {
    const UInt128 magnitude = exactSum < 0 ? -sum : sum;
    WideCount wide = wideOf(magnitude);
    if (exactSum < 0) wide = -wide;
    mean = quotientOf(wide, WideCount(total));
  }
  average = std::clamp(mean, static_cast<double>(d.begin()->first),
                       static_cast<double>(d.rbegin()->first));
}

// A wide count's percentage of the total, from the leading bits of both:
// within a few units of the last place of the exact quotient, which a bar
// needs; the texts of the odds come from the exact counts.
double percentOfTotal(const WideCount& count, double totalMantissa, long totalExponent) {
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, count.backend().data());
  return std::ldexp(mantissa / totalMantissa, static_cast<int>(exponent - totalExponent)) * 100;
}

template <class Count>
DiceStatistics summaryOf(DistributionOf<Count>&& outcomes) {
  DiceStatistics stats;
  stats.MinValue = outcomes.begin()->first;
  stats.MaxValue = outcomes.rbegin()->first;
  typename decltype(stats.Percentages)::sequence_type percentages;
  reserveLarge(percentages, outcomes.size());
  if constexpr (wideCounts<Count>) {
    WideCount total = totalOf(outcomes);
    long totalExponent = 0;
    const double totalMantissa = mpz_get_d_2exp(&totalExponent, total.backend().data());
    for (const auto& [value, count] : outcomes)
      percentages.emplace_back(value, percentOfTotal(count, totalMantissa, totalExponent));
    stats.WideTotal = std::move(total);
  } else {
    std::uint64_t totalCount = 0;
    for (auto [value, count] : outcomes)
      totalCount += static_cast<std::uint64_t>(count);
    stats.Total = static_cast<std::int64_t>(totalCount);
    for (auto [value, count] : outcomes)
      percentages.emplace_back(value,
                               static_cast<double>(count) / static_cast<double>(stats.Total) * 100);
  }
  stats.Percentages.adopt_sequence(boost::container::ordered_unique_range, std::move(percentages));
  if constexpr (wideCounts<Count>) {
    stats.WideResults = std::move(outcomes);
  } else {
    stats.Results = std::move(outcomes);
  }
  stats.calculateAverageAndMedian();
  return stats;
}

}  // namespace

void DiceStatistics::calculateAverageAndMedian() {
  if (IsWide()) {
    averageAndMostCommon<WideCount>(WideResults, Average, MostCommon);
  } else {
    averageAndMostCommon<std::int64_t>(Results, Average, MostCommon);
  }
}

namespace {

// The text left after a parse that took what the grammar allows: nothing
// but spaces and tabs.
template <class Parser>
std::optional<Error> leftOver(Parser& parser) {
  std::string_view text = parser.expr;
  parser.skipWhitespace();
  if (parser.pos < std::ssize(text) && std::string_view("<>=").contains(text[parser.pos])) {
    return Error{
        "a compare point counts the dice of one term, as in 10d10>=8; the chance of a "
        "total is the statistics window's At least view"};
  }
  if (parser.pos < std::ssize(text)) {
    return Error{"unexpected character at position " + std::to_string(parser.pos) + ": '" +
                 byteAsCharacter(static_cast<unsigned char>(text[parser.pos])) + "'"};
  }
  return std::nullopt;
}

}  // namespace

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression) {
  AnalysisBudget spent;
  return CalculateDiceStatistics(expression, spent);
}

std::expected<void, Error> checkExpression(std::string_view expression) {
  std::string_view text = trimSpace(expression);
  if (text.empty()) return std::unexpected(Error{"empty expression"});
  statParser syntax{text};
  syntax.syntaxOnly = true;
  if (auto read = syntax.parseExpression(); !read) return std::unexpected(read.error());
  if (auto rest = leftOver(syntax)) return std::unexpected(*rest);
  return {};
}

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression,
                                                             AnalysisBudget& spent) {
  // The grammar is read whole before anything is counted: a text that is
  // not an expression is refused at once, whatever its terms would cost.
  if (auto checked = checkExpression(expression); !checked) return std::unexpected(checked.error());
  std::string_view text = trimSpace(expression);
  auto finish = [&](auto& parser, auto&& outcomes) -> std::expected<DiceStatistics, Error> {
    // A kernel asked to stop leaves what it had counted, which is no answer.
    if (stopRequested()) return std::unexpected(cancelledError());
    if (!outcomes) return std::unexpected(outcomes.error());
    if (auto rest = leftOver(parser)) return std::unexpected(*rest);
    if (outcomes->empty()) return std::unexpected(Error{"no valid outcomes for expression"});
    spent.written += parser.written;
    spent.bytes += bytesOf(*outcomes);
    DiceStatistics stats = summaryOf(std::move(*outcomes));
    stats.ExplosionDepths = std::move(parser.depths);
    stats.Pools = std::move(parser.pools);
    return stats;
  };
  // The count type is chosen here, once: 64 bits while every total fits
  // them, wide counts for the whole analysis when one does not. The work
  // already spent counts against the bound of the second parse; the counts
  // of the first are gone by then.
  statParser narrow{text};
  narrow.heldBytes = spent.bytes;
  narrow.writtenBefore = spent.written;
  narrow.boundWriting = spent.countsWritten;
  auto outcomes = narrow.parseExpression();
  if (!narrow.needsWideCounts || stopRequested()) return finish(narrow, outcomes);
  basicStatParser<WideCount> wide{text};
  wide.steps = narrow.steps;
  wide.heldBytes = spent.bytes;
  wide.writtenBefore = spent.written;
  wide.boundWriting = spent.countsWritten;
  auto wideOutcomes = wide.parseExpression();
  return finish(wide, wideOutcomes);
}

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression,
                                                             const AnalysisControl& control) {
  AnalysisScope scope(control);
  return CalculateDiceStatistics(expression);
}

}  // namespace kestrune
