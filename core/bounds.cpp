#include "core/bounds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/cancel.h"
#include "core/dice_counts.h"
#include "core/term_dice.h"

namespace kestrune {
namespace {

// Estimated cost of the parts of an analysis, in steps of about a
// nanosecond each, measured with statistics_bench on the slowest operands of
// each kind on the machine the bounds were set on, and rounded up.
constexpr std::int64_t stepsPerResultEntry = 20;  // written, summed, given a percentage
constexpr std::int64_t stepsPerOperandEntry = 2;
constexpr std::int64_t stepsPerOperation = 250;      // planning, allocating, the parser's loop
constexpr std::int64_t stepsPerMultiplyAdd = 1;      // operands without gaps
constexpr std::int64_t stepsPerAddPair = 2;          // dense table, neighbouring slots
constexpr std::int64_t stepsPerMultPair = 25;        // dense table, scattered slots
constexpr std::int64_t stepsPerDivPair = 6;          // dense table, one hardware division
constexpr std::int64_t stepsPerSlot = 2;             // clearing and reading a dense table
constexpr std::int64_t stepsPerBlockedPair = 3;      // a block's table, within the cache
constexpr std::int64_t stepsPerBlockedQuotient = 8;  // and one hardware division
constexpr std::int64_t stepsPerBlockRun = 4;         // a run's next result, at each block
constexpr std::int64_t stepsPerMappedPair = 4;       // one operand of one value
constexpr std::int64_t stepsPerSortStep = 2;         // a comparison of a sort
constexpr std::int64_t stepsPerTallyPair = 75;       // scattered over the tally
constexpr std::int64_t stepsPerTallyEntry = 120;     // taken out of the tally in key order
constexpr std::int64_t stepsPerPowerPair = 60;       // one floating-point power more
constexpr std::int64_t stepsPerKeptStep = 1;         // one multiply-add or window sum of kept dice

// Wide counts cost more per count touched: a call into GMP, and a loop over
// 64-bit limbs. Measured on multiply-adds and window steps of 2 to 41 limbs
// (100d6kh50, 10d1000kh5, 1000d6): about 11 ns, and a quarter of a
// nanosecond per limb of the largest count.
constexpr std::int64_t wideStepsPerCount = 11;
constexpr std::int64_t limbsPerWideStep = 4;
// A wide sum of dice also books its windows: each die passes over the
// table of the dice before it, three wide additions per entry.
constexpr std::int64_t wideStepsPerWindowEntry = 3;

std::int64_t countFactor(std::int64_t countBits) {
  if (countBits == 0) return 1;
  const std::int64_t limbs = (countBits + 63) / 64;
  return wideStepsPerCount + (limbs + limbsPerWideStep - 1) / limbsPerWideStep;
}

std::string decimal(Int128 value) {
  if (value == 0) return "0";
  bool negative = value < 0;
  UInt128 magnitude = negative ? -static_cast<UInt128>(value) : static_cast<UInt128>(value);
  std::string digits;
  for (; magnitude != 0; magnitude /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
  return negative ? "-" + digits : digits;
}

// An operation is quoted whole up to this many bytes, and beyond by its
// start: a chain of a million terms is refused without quoting megabytes.
constexpr std::size_t maxQuoted = 60;

std::string quoted(std::string_view what) {
  if (what.size() <= maxQuoted) return std::string(what);
  return std::string(what.substr(0, maxQuoted)) + "\u2026";
}

// The refusal names the operation that would pass the bound, with its own
// cost, and the running total where other parts spent steps before it.
Error tooMuchWork(std::string_view what, Int128 own, Int128 total) {
  std::string message =
      "too much work: " + quoted(what) + " would take about " + decimal(own) + " steps";
  if (total != own) message += ", " + decimal(total) + " with the rest of the expression";
  return Error{message + " to analyse (at most " + std::to_string(maxSteps) + ")"};
}

// Every piece of work is booked before it is done, so this is where an
// analysis asked to stop stops.
std::expected<void, Error> book(std::int64_t& steps, std::string_view what, Int128 cost) {
  if (stopRequested()) return std::unexpected(cancelledError());
  Int128 total = Int128{steps} + cost;
  if (total > maxSteps) return std::unexpected(tooMuchWork(what, cost, total));
  steps = static_cast<std::int64_t>(total);
  reportSteps(steps);
  return {};
}

// The steps of keptHighestSums: Pascal's triangle up to row count, kept
// entries each; at each face two powers, and a few products for each of the
// kept placings; and Horner's windows, which at face f write (s - f) (kept - j)
// sums for each j from kept - 1 down. 64-bit and 128-bit counts are the
// machine's own (a window sum measured at 1 and 1.2 ns); wider ones cost
// three wide additions a sum, as in a sum of dice.
Int128 keptSteps(std::int64_t count, std::int64_t sides, std::int64_t kept,
                 std::int64_t countBits) {
  if (kept == 0 || kept == count || sides <= 1) return 0;
  const Int128 k = kept, s = sides;
  const Int128 powers = Int128{4} * std::bit_width(static_cast<std::uint64_t>(count));
  const Int128 products = (Int128{count} + 1) * k + s * (4 * k + powers);
  const Int128 sums = s * (s - 1) / 2 * (k * (k - 1) / 2);
  if (countBits <= 128) return (products + sums) * (countBits == 0 ? 1 : 2) * stepsPerKeptStep;
  return (products + sums * wideStepsPerWindowEntry) * countFactor(countBits) * stepsPerKeptStep;
}

// The entries of an operand, each read once by a combination: a zero
// divisor too, which gives no case but is read to be passed over.
template <class Count>
std::int64_t entriesOf(const DistributionOf<Count>& d) {
  return std::ssize(d);
}

// A wide sum of plain dice: each die passes a window over the table of the
// dice before it, about half the final table, three wide additions an
// entry; or the power of one die, as dice::powerCost books it.
struct PlainSumCost {
  Int128 windows = 0;
  Int128 power = 0;
  bool byPower = false;
};

PlainSumCost plainSumCostOf(std::int64_t count, std::int64_t sides) {
  PlainSumCost cost;
  if (count <= 1 || sides <= 1) return cost;
  const std::int64_t bits = caseBits(count, sides);
  const Int128 outcomes = Int128{count} * (sides - 1) + 1;
  cost.windows = Int128{count} * outcomes / 2 * wideStepsPerWindowEntry * countFactor(bits);
  cost.power =
      dice::powerCost(count, sides - 1, sides, std::bit_width(static_cast<std::uint64_t>(sides)))
          .least();
  // Up to 128 bits a window sum is the machine's own addition.
  cost.byPower = bits > 128 && cost.power <= cost.windows;
  return cost;
}

constexpr std::int64_t maxCases = std::numeric_limits<std::int64_t>::max();

using termdice::keptChains;
using termdice::summedAsPower;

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
  dice::JointCounts<dice::Reached> die =
      termdice::jointDieOf<dice::Reached>(term, termdice::netOf(m));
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

}  // namespace

bool sumsByPower(std::int64_t count, std::int64_t sides) {
  return plainSumCostOf(count, sides).byPower;
}

std::int64_t outcomeCeiling(std::int64_t countBits) {
  if (countBits == 0) return maxOutcomes;
  // The limbs of the count, in a block of their own with its header, and of
  // the cases at least and at most it, side by side.
  const std::int64_t limbs = (countBits + 63) / 64;
  // One result is never too many: a count too wide to hold is refused for
  // its memory.
  return std::max<std::int64_t>(1, maxWideResultBytes / (bytesPerOutcome + 24 * (limbs + 1)));
}

std::int64_t bitsOf(const WideCount& cases) {
  return cases <= 1 ? 1 : static_cast<std::int64_t>(msb(cases)) + 1;
}

std::int64_t caseBits(std::int64_t count, std::int64_t sides) {
  if (count <= 0 || sides <= 1) return 1;
  return static_cast<std::int64_t>(std::min(
      std::ceil(static_cast<double>(count) * std::log2(static_cast<double>(sides))) + 1, 1e15));
}

TermCost diceTermCost(std::int64_t count, std::int64_t sides, bool single, bool selected,
                      std::int64_t kept, std::int64_t countBits) {
  TermCost cost;
  std::int64_t summed = selected ? kept : count;
  cost.outcomes = count == 0  ? 1
                  : sides < 1 ? 0
                  : single    ? Int128{sides}
                              : Int128{summed} * (sides - 1) + 1;
  if (cost.outcomes > outcomeCeiling(countBits)) return cost;
  Int128 work = 0;
  // The highest or lowest die of wide counts raises every face to the count,
  // a multiplication or two for each bit of it.
  if (countBits > 0 && single && count > 1)
    work += cost.outcomes * 2 * std::bit_width(static_cast<std::uint64_t>(count));
  // A sum of wide counts books the windows of all its dice, about half the
  // final table each.
  bool windows = countBits > 0 && !single && count > 1 && sides > 1 && (!selected || kept == count);
  cost.steps = stepsPerTerm + (cost.outcomes * stepsPerResultEntry + work) * countFactor(countBits);
  if (windows) {
    PlainSumCost sum = plainSumCostOf(count, sides);
    cost.steps += sum.byPower ? sum.power : sum.windows;
  }
  if (selected) cost.steps += keptSteps(count, sides, kept, countBits);
  return cost;
}

TermCost weightedTermCost(Int128 outcomes, Int128 work, std::int64_t countBits) {
  return {outcomes,
          stepsPerTerm + (outcomes * stepsPerResultEntry + work) * countFactor(countBits)};
}

std::expected<void, Error> bookTerm(std::int64_t& steps, std::string_view what, Int128 cost) {
  return book(steps, what, cost);
}

Int128 methodWork(Combiner op, const Plan& plan) {
  const Int128 pairs = plan.pairs;
  const std::int64_t power = op == Combiner::pow ? stepsPerPowerPair : 0;
  switch (plan.method) {
    case Method::window:
      return 0;
    case Method::multiplyAdd:
      return pairs * stepsPerMultiplyAdd;
    case Method::table: {
      std::int64_t perPair = op == Combiner::mult  ? stepsPerMultPair
                             : op == Combiner::div ? stepsPerDivPair
                                                   : stepsPerAddPair;
      return pairs * perPair + plan.span.size() * stepsPerSlot;
    }
    case Method::blocked:
      return pairs * (op == Combiner::div ? stepsPerBlockedQuotient : stepsPerBlockedPair) +
             plan.blocks *
                 (Int128{plan.runs} * stepsPerBlockRun + Int128{blockSlots} * stepsPerSlot);
    case Method::mapped:
      // Sorted where the results come out of order.
      return pairs * (stepsPerMappedPair + power) +
             pairs * std::bit_width(static_cast<std::uint64_t>(plan.pairs)) * stepsPerSortStep;
    case Method::tally:
      return pairs * (stepsPerTallyPair + power);
  }
  return 0;
}

template <class Count>
std::expected<Admission, Error> admitCombination(std::int64_t& steps, std::string_view what,
                                                 Combiner op, const DistributionOf<Count>& a,
                                                 const DistributionOf<Count>& b,
                                                 std::int64_t countBits) {
  Admission admitted;
  admitted.plan = planOf(op, a, b);
  const Plan& plan = admitted.plan;
  admitted.ceiling = outcomeCeiling(countBits);
  const std::int64_t ceiling = admitted.ceiling;
  admitted.maxEntries = static_cast<std::size_t>(ceiling);
  const std::int64_t factor = countFactor(countBits);
  Int128 cost = stepsPerOperation + Int128{entriesOf(a) + entriesOf(b)} * stepsPerOperandEntry;
  if (plan.pairs == 0) {
    if (auto booked = book(steps, what, cost); !booked) return std::unexpected(booked.error());
    admitted.booked = cost;
    return admitted;
  }
  Int128 pairs = plan.pairs;
  Int128 outcomes = plan.span.known ? std::min(pairs, plan.span.size()) : pairs;
  bool additive = op == Combiner::add || op == Combiner::sub;
  if (additive && outcomes > ceiling)
    return std::unexpected(tooManyOutcomes(what, "can have up to", outcomes, ceiling));
  Int128 entries = std::min<Int128>(outcomes, ceiling);
  Int128 work = methodWork(op, plan);
  if (plan.method == Method::tally) {
    admitted.stepsPerEntry = Int128{stepsPerTallyEntry + stepsPerResultEntry} * factor;
  } else {
    work += entries * stepsPerResultEntry;
  }
  cost += work * factor;
  if (auto booked = book(steps, what, cost); !booked) return std::unexpected(booked.error());
  admitted.booked = cost;
  if (admitted.stepsPerEntry > 0) {
    // The entries the rest of the budget pays for, at most the bound's.
    Int128 affordable = (Int128{maxSteps} - steps) / admitted.stepsPerEntry;
    admitted.maxEntries = static_cast<std::size_t>(std::min<Int128>(affordable, ceiling));
  }
  return admitted;
}

std::expected<void, Error> bookResults(std::int64_t& steps, std::string_view what,
                                       const Admission& admitted,
                                       std::optional<std::size_t> entries) {
  // A combination that was stopped made no more than it had when it stopped.
  if (stopRequested()) return std::unexpected(cancelledError());
  if (!entries) {
    if (admitted.maxEntries >= static_cast<std::size_t>(admitted.ceiling))
      return std::unexpected(
          tooManyOutcomes(what, "has more than", admitted.ceiling, admitted.ceiling));
    // More entries than the budget pays for: at least one more than that.
    Int128 more = Int128{admitted.maxEntries + 1} * admitted.stepsPerEntry;
    return std::unexpected(tooMuchWork(what, admitted.booked + more, Int128{steps} + more));
  }
  Int128 cost = Int128{*entries} * admitted.stepsPerEntry;
  if (cost == 0) return {};
  // Within maxEntries, so within the bound.
  steps = static_cast<std::int64_t>(Int128{steps} + cost);
  reportSteps(steps);
  return {};
}

Int128 writingSteps(Int128 entries, std::int64_t countBits) {
  if (countBits == 0 || entries <= 0) return 0;
  // GMP writes a number of L limbs in about L (40 + 5.5 sqrt(L)) ns up to
  // 10^4 limbs, and beyond in about L (600 + 400 log2(L / 10^4)): measured
  // from 1 to 1.6 * 10^7 limbs, and rounded up.
  const std::int64_t limbs = (countBits + 63) / 64;
  const double perLimb = limbs <= 10'000
                             ? 40 + 5.5 * std::sqrt(static_cast<double>(limbs))
                             : 600 + 400 * std::log2(static_cast<double>(limbs) / 10'000);
  constexpr int countsPerEntry = 3;  // cases, at least and at most
  return entries * countsPerEntry * limbs * static_cast<std::int64_t>(std::ceil(perLimb));
}

std::expected<void, Error> bookWriting(std::int64_t& written, std::int64_t before,
                                       std::string_view what, Int128 writing) {
  const Int128 total = Int128{before} + writing;
  if (total > maxWritingSteps) {
    std::string message =
        "too much work: " + quoted(what) + " would take about " + decimal(writing) + " steps";
    if (before > 0) message += ", " + decimal(total) + " with the other expressions";
    return std::unexpected(
        Error{message + " to write out (at most " + std::to_string(maxWritingSteps) + ")"});
  }
  written = static_cast<std::int64_t>(std::max<Int128>(written, writing));
  return {};
}

Int128 countBytes(Int128 entries, std::int64_t countBits) {
  // An entry of 64-bit counts is its value and its count; a wide one holds
  // GMP's record of its count and the limbs, which the allocator keeps with
  // a header of its own.
  if (countBits == 0) return entries * 16;
  return entries * (40 + 8 * ((Int128{countBits} + 63) / 64));
}

std::expected<void, Error> bookMemory(std::int64_t held, std::string_view what, Int128 bytes) {
  const Int128 total = Int128{held} + bytes;
  if (bytes <= maxBytes && total <= maxHeldBytes) return {};
  std::string message = "too much memory: " + quoted(what) + " would hold about " + decimal(bytes) +
                        " bytes of counts";
  if (bytes > maxBytes)
    return std::unexpected(Error{message + " (at most " + std::to_string(maxBytes) + ")"});
  return std::unexpected(Error{message + ", " + decimal(total) +
                               " with the rest of the expression (at most " +
                               std::to_string(maxHeldBytes) + ")"});
}

template std::expected<Admission, Error> admitCombination(std::int64_t&, std::string_view, Combiner,
                                                          const Distribution&, const Distribution&,
                                                          std::int64_t);
template std::expected<Admission, Error> admitCombination(std::int64_t&, std::string_view, Combiner,
                                                          const WideDistribution&,
                                                          const WideDistribution&, std::int64_t);
template std::expected<Admission, Error> admitCombination(std::int64_t&, std::string_view, Combiner,
                                                          const DistributionOf<UInt128>&,
                                                          const DistributionOf<UInt128>&,
                                                          std::int64_t);

Error tooManyOutcomes(std::string_view what, std::string_view verb, Int128 outcomes,
                      std::int64_t ceiling) {
  return Error{"too many outcomes: " + quoted(what) + " " + std::string(verb) + " " +
               decimal(outcomes) + " possible results (at most " + std::to_string(ceiling) + ")"};
}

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

}  // namespace kestrune
