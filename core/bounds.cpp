#include "bounds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "cancel.h"
#include "dice_counts.h"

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
  const Int128 powers = 4 * std::bit_width(static_cast<std::uint64_t>(count));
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
struct plainSumCost {
  Int128 windows = 0;
  Int128 power = 0;
  bool byPower = false;
};

plainSumCost plainSumCostOf(std::int64_t count, std::int64_t sides) {
  plainSumCost cost;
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
    plainSumCost sum = plainSumCostOf(count, sides);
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
             plan.blocks * (Int128{plan.runs} * stepsPerBlockRun + blockSlots * stepsPerSlot);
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

Error tooManyOutcomes(std::string_view what, std::string_view verb, Int128 outcomes,
                      std::int64_t ceiling) {
  return Error{"too many outcomes: " + quoted(what) + " " + std::string(verb) + " " +
               decimal(outcomes) + " possible results (at most " + std::to_string(ceiling) + ")"};
}

}  // namespace kestrune
