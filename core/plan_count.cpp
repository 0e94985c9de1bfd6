#include "core/plan_count.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "core/algebra.h"
#include "core/bounds.h"
#include "core/cancel.h"
#include "core/groups.h"
#include "core/term_counts.h"

namespace kestrune {
namespace {

constexpr std::int64_t maxCases = std::numeric_limits<std::int64_t>::max();

// Counts of more than 64 bits: GMP's, or 128-bit ones where the plan's
// cases are known to fit them. Both are bounded alike, by the bits of the
// cases they count.
template <class Count>
constexpr bool wideCounts = std::is_same_v<Count, WideCount> || std::is_same_v<Count, UInt128>;

template <class Count>
constexpr bool doubleWord = std::is_same_v<Count, UInt128>;

// The bits of the largest count a distribution may hold, as bitsOf gives
// them: its total's.
std::int64_t totalBits(const WideDistribution& d) {
  return bitsOf(totalOf(d));
}
std::int64_t totalBits(const DistributionOf<UInt128>& d) {
  const UInt128 total = totalOf(d);
  return total <= 1 ? 1 : widthOf(total);
}

Int128 saturatingProduct(Int128 a, Int128 b) {
  if (a == 0 || b == 0) return 0;
  return a > (Int128{maxCases} + 1) / b ? Int128{maxCases} + 1 : a * b;
}

// One counting of a plan, and what it has spent of the bounds.
template <class Count>
struct PlanCounter {
  const ExpressionPlan& plan;
  std::int64_t steps = 0;          // work spent so far, in the units of `maxSteps`
  std::int64_t written = 0;        // writing out the widest distribution made
  std::int64_t writtenBefore = 0;  // writing out the expressions beside this one
  std::int64_t heldBytes = 0;      // the counts of the distributions held now
  bool boundWriting = true;        // every digit of the result is to be written out
  std::vector<ExplosionDepth> depths = {};
  std::vector<PoolChances> pools = {};

  std::expected<DistributionOf<Count>, Error> number(const PlanStep& step);
  std::expected<DistributionOf<Count>, Error> term(const PlanStep& step);
  std::expected<DistributionOf<Count>, Error> combine(const PlanStep& step,
                                                      const DistributionOf<Count>& left,
                                                      const DistributionOf<Count>& right);
  // The values bound by let, by slot, while their bodies are counted; a
  // body counted again for another value records no explosion again.
  std::vector<std::int64_t> slots = {};
  bool replaying = false;
  // A branch that reads no name counts alike for every value of a binding
  // around it, so it is counted once; at twice the index of its
  // conditional, and one more for the branch taken when the condition holds.
  std::vector<std::optional<DistributionOf<Count>>> fixedBranches = {};
  std::vector<std::int8_t> branchReadsNames = {};  // -1 not yet known, per conditional
  std::vector<DistributionOf<Count>> stack = {};

  std::expected<DistributionOf<Count>, Error> branch(std::uint32_t index, bool whenTrue,
                                                     std::size_t begin, std::size_t end);

  std::expected<DistributionOf<Count>, Error> range(std::size_t begin, std::size_t end);
  std::expected<DistributionOf<Count>, Error> arithmetic();
  std::expected<void, Error> admit(std::string_view what, const KernelCost& cost);
  std::expected<DistributionOf<Count>, Error> group(const PlanStep& step,
                                                    std::span<const DistributionOf<Count>> members);
};

// The bounds a kernel's cost must meet before it runs: its work, its
// entries, their writing and their memory.
template <class Count>
std::expected<void, Error> PlanCounter<Count>::admit(std::string_view what,
                                                     const KernelCost& cost) {
  std::int64_t countBits = 0;
  if constexpr (wideCounts<Count>) countBits = bitsOf(cost.cases);
  if (std::int64_t ceiling = outcomeCeiling(countBits); cost.outcomes > ceiling)
    return std::unexpected(tooManyOutcomes(what, "has", cost.outcomes, ceiling));
  if (auto booked = bookTerm(steps, what, cost.steps); !booked)
    return std::unexpected(booked.error());
  if (boundWriting) {
    if (auto booked =
            bookWriting(written, writtenBefore, what, writingSteps(cost.outcomes, countBits));
        !booked)
      return std::unexpected(booked.error());
  }
  return bookMemory(heldBytes, what, countBytes(cost.outcomes, countBits));
}

template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::group(
    const PlanStep& step, std::span<const DistributionOf<Count>> members) {
  const PlanGroup& g = plan.groups[step.index];
  std::vector<GroupMember<Count>> parts;
  parts.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i)
    parts.push_back({&members[i], g.copies[i]});
  std::span<const GroupMember<Count>> all(parts);
  KernelCost cost =
      g.counted ? successesCost(all, g.selector, g.points) : groupCost(all, g.selector);
  if (auto admitted = admit(plan.textOf(step), cost); !admitted)
    return std::unexpected(admitted.error());
  return g.counted ? successesOf(all, g.selector, g.points) : groupOf(all, g.selector);
}

template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::number(const PlanStep& step) {
  if (auto booked = bookTerm(steps, plan.textOf(step), stepsPerTerm); !booked)
    return std::unexpected(booked.error());
  DistributionOf<Count> single;
  single.emplace_hint(single.end(), plan.numbers[step.index], Count(1));
  heldBytes += bytesOf(single);
  return single;
}

template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::term(const PlanStep& step) {
  SizedTerm term(plan.terms[step.index]);
  if (auto sized = sizeDiceTerm(term); !sized) return std::unexpected(sized.error());
  std::int64_t countBits = 0;
  if constexpr (wideCounts<Count>) countBits = caseBits(term);
  TermCost cost = costOf(term, countBits);
  // A count of successes has no more results than its nets can reach.
  const Int128 entries = term.weighted ? term.nets : cost.outcomes;
  if (std::int64_t ceiling = outcomeCeiling(countBits); entries > ceiling)
    return std::unexpected(tooManyOutcomes(term.text, "has", entries, ceiling));
  // Booked before the term is built: terms that wait for the operand to
  // their right, as in d1000000+(d1000000+(..., are held all at once. The
  // term may be the distribution written out in the end, so its writing
  // is bounded too.
  if (auto booked = bookTerm(steps, term.text, cost.steps); !booked)
    return std::unexpected(booked.error());
  if (boundWriting) {
    if (auto booked =
            bookWriting(written, writtenBefore, term.text, writingSteps(entries, countBits));
        !booked)
      return std::unexpected(booked.error());
  }
  if (auto held = bookMemory(heldBytes, term.text, countBytes(entries, countBits)); !held)
    return std::unexpected(held.error());
  if constexpr (doubleWord<Count>) {
    // Only plain dice are counted in 128 bits (countsIn128).
    DistributionOf<Count> outcomes = plainOutcomesOf<Count>(term);
    heldBytes += bytesOf(outcomes);
    return outcomes;
  } else {
    if (term.modifiers.explode && !replaying)
      depths.push_back({std::string(term.text), term.depth});
    DistributionOf<Count> outcomes = outcomesOf<Count>(term);
    heldBytes += bytesOf(outcomes);
    if (term.modifiers.counted && !term.modifiers.failOn.empty() && !replaying)
      pools.push_back(chancesOf(term, outcomes));
    return outcomes;
  }
}

// An operation applied to the distributions of its operands, once the
// bounds allow it.
template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::combine(
    const PlanStep& step, const DistributionOf<Count>& left, const DistributionOf<Count>& right) {
  std::string_view what = plan.textOf(step);
  std::int64_t countBits = 0;
  if constexpr (wideCounts<Count>) countBits = totalBits(left) + totalBits(right);
  auto admitted = admitCombination(steps, what, step.combiner(), left, right, countBits);
  if (!admitted) return std::unexpected(admitted.error());
  // The result may be what is written out in the end, and is held beside
  // its operands while it is made.
  const Plan& method = admitted->plan;
  const Int128 most = std::min<Int128>(
      method.span.known ? std::min<Int128>(method.pairs, method.span.size()) : method.pairs,
      static_cast<Int128>(admitted->maxEntries));
  if (boundWriting) {
    if (auto booked = bookWriting(written, writtenBefore, what, writingSteps(most, countBits));
        !booked)
      return std::unexpected(booked.error());
  }
  if (auto held = bookMemory(heldBytes, what, countBytes(most, countBits)); !held)
    return std::unexpected(held.error());
  auto result = combineBy(step.combiner(), left, right, method, admitted->maxEntries, countBits);
  std::optional<std::size_t> entries;
  if (result) entries = result->size();
  if (auto booked = bookResults(steps, what, *admitted, entries); !booked)
    return std::unexpected(booked.error());
  // bookResults refuses a result that was not made.
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
  auto made = std::move(*result);
  heldBytes += bytesOf(made) - bytesOf(left) - bytesOf(right);
  return made;
}

}  // namespace

template <class Count>
std::int64_t bytesOf(const DistributionOf<Count>& d) {
  if constexpr (doubleWord<Count>) {
    // The limbs the same counts take in GMP's.
    std::int64_t limbs = 0;
    for (const auto& [value, count] : d)
      limbs += count >> 64 != 0 ? 2 : count != 0 ? 1 : 0;
    return static_cast<std::int64_t>(countBytes(std::ssize(d), 1)) + limbs * 8;
  } else if constexpr (wideCounts<Count>) {
    std::int64_t limbs = 0;
    for (const auto& [value, count] : d)
      limbs += static_cast<std::int64_t>(mpz_size(count.backend().data()));
    return static_cast<std::int64_t>(countBytes(std::ssize(d), 1)) + limbs * 8;
  } else {
    return static_cast<std::int64_t>(countBytes(std::ssize(d), 0));
  }
}

namespace {

// A bound on the cases of the steps from `begin` to `end`, a name counted as
// one case: every total a body or a branch is counted in divides it, so
// the least common multiple of the bodies' totals does too.
Int128 casesOf(const ExpressionPlan& plan, std::size_t begin, std::size_t end,
               std::vector<std::optional<Int128>>& termCases, bool& wide) {
  std::vector<Int128> operands;
  auto pop = [&] {
    Int128 top = operands.back();
    operands.pop_back();
    return top;
  };
  for (std::size_t i = begin; i < end; ++i) {
    const PlanStep& step = plan.steps[i];
    Int128 cases = 1;
    switch (step.kind) {
      case StepKind::number:
      case StepKind::name:
        break;
      case StepKind::dice: {
        std::optional<Int128>& known = termCases[step.index];
        if (!known) known = casesBound(plan.terms[step.index]);
        cases = *known;
        break;
      }
      case StepKind::combine:
      case StepKind::compare: {
        Int128 right = pop();
        cases = saturatingProduct(pop(), right);
        break;
      }
      case StepKind::group: {
        const PlanGroup& g = plan.groups[step.index];
        std::vector<Int128> members(g.copies.size());
        for (std::size_t m = members.size(); m-- > 0;)
          members[m] = pop();
        for (std::size_t m = 0; m < members.size(); ++m) {
          for (std::int64_t c = 0; c < g.copies[m] && cases <= maxCases; ++c)
            cases = saturatingProduct(cases, members[m]);
        }
        break;
      }
      case StepKind::conditional: {
        const PlanBranches& b = plan.branches[step.index];
        Int128 a = casesOf(plan, i + 1, i + 1 + b.whenTrue, termCases, wide);
        Int128 c =
            casesOf(plan, i + 1 + b.whenTrue, i + 1 + b.whenTrue + b.whenFalse, termCases, wide);
        cases = saturatingProduct(saturatingProduct(pop(), a), c);
        i += b.whenTrue + b.whenFalse;
        break;
      }
      case StepKind::bind: {
        const PlanBinding& b = plan.bindings[step.index];
        Int128 body = casesOf(plan, i + 1, i + 1 + b.body, termCases, wide);
        cases = saturatingProduct(pop(), body);
        i += b.body;
        break;
      }
    }
    if (cases > maxCases) wide = true;
    operands.push_back(cases);
  }
  return operands.empty() ? 1 : operands.back();
}

}  // namespace

bool countsWide(const ExpressionPlan& plan) {
  std::vector<std::optional<Int128>> termCases(plan.terms.size());
  bool wide = false;
  casesOf(plan, 0, plan.steps.size(), termCases, wide);
  return wide;
}

namespace {

// The cases of a term of plain dice, sides^count, where they are below
// 2^128.
std::optional<UInt128> plainCases(const DiceTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  if (!term.numbered || !m.reroll.empty() || m.explode || m.counted) return std::nullopt;
  UInt128 cases = 1;
  if (term.count <= 0 || term.sides <= 1) return cases;
  // Two sides or more pass 2^128 within 128 dice.
  for (std::int64_t die = 0; die < term.count; ++die) {
    if (__builtin_mul_overflow(cases, static_cast<UInt128>(term.sides), &cases))
      return std::nullopt;
  }
  return cases;
}

}  // namespace

bool countsIn128(const ExpressionPlan& plan) {
  std::vector<UInt128> operands;
  for (const PlanStep& step : plan.steps) {
    switch (step.kind) {
      case StepKind::number:
        operands.push_back(1);
        break;
      case StepKind::dice: {
        std::optional<UInt128> cases = plainCases(plan.terms[step.index]);
        if (!cases) return false;
        operands.push_back(*cases);
        break;
      }
      case StepKind::combine: {
        const UInt128 right = operands.back();
        operands.pop_back();
        if (__builtin_mul_overflow(operands.back(), right, &operands.back())) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::branch(std::uint32_t index,
                                                                       bool whenTrue,
                                                                       std::size_t begin,
                                                                       std::size_t end) {
  if (branchReadsNames.empty()) branchReadsNames.assign(plan.branches.size(), -1);
  std::int8_t& reads = branchReadsNames[index];
  if (reads < 0) {
    // Both branches together: a name in either counts the two again.
    const PlanBranches& b = plan.branches[index];
    const std::size_t from = whenTrue ? begin : begin - b.whenTrue;
    const auto first = plan.steps.begin() + static_cast<std::ptrdiff_t>(from);
    reads = std::any_of(first, first + b.whenTrue + b.whenFalse,
                        [](const PlanStep& step) { return step.kind == StepKind::name; })
                ? 1
                : 0;
  }
  if (reads == 1) return range(begin, end);
  // Sized once, so that the place stays put while the branch is counted.
  if (fixedBranches.empty()) fixedBranches.resize(2 * plan.branches.size());
  std::optional<DistributionOf<Count>>& known = fixedBranches[2 * index + (whenTrue ? 1 : 0)];
  if (known) return *known;
  auto counted = range(begin, end);
  if (counted) known = *counted;
  return counted;
}

template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::range(std::size_t begin,
                                                                      std::size_t end) {
  // The operands waiting for their operator, left to right, above those of
  // the ranges this one is counted within.
  std::vector<DistributionOf<Count>>& operands = stack;
  const std::size_t base = operands.size();
  auto pop = [&] {
    DistributionOf<Count> top = std::move(operands.back());
    operands.pop_back();
    return top;
  };
  for (std::size_t i = begin; i < end; ++i) {
    const PlanStep& step = plan.steps[i];
    std::expected<DistributionOf<Count>, Error> counted;
    switch (step.kind) {
      case StepKind::number:
        counted = number(step);
        break;
      case StepKind::dice:
        counted = term(step);
        break;
      case StepKind::name: {
        // One value in one case, put in place rather than sorted in.
        DistributionOf<Count> point;
        point.emplace_hint(point.end(), slots[step.index], Count(1));
        counted = std::move(point);
        break;
      }
      case StepKind::combine: {
        DistributionOf<Count> right = pop();
        counted = combine(step, operands.back(), right);
        operands.pop_back();
        break;
      }
      case StepKind::compare: {
        DistributionOf<Count> right = pop();
        DistributionOf<Count> left = pop();
        if (auto admitted = admit(plan.textOf(step), comparisonCost(left, right)); !admitted)
          return std::unexpected(admitted.error());
        counted = comparisonOf(left, static_cast<dice::Compare>(step.op), right);
        break;
      }
      case StepKind::group: {
        const std::size_t n = plan.groups[step.index].copies.size();
        std::span<const DistributionOf<Count>> members(operands.data() + operands.size() - n, n);
        counted = group(step, members);
        operands.resize(operands.size() - n);
        break;
      }
      case StepKind::conditional: {
        DistributionOf<Count> condition = pop();
        const PlanBranches& b = plan.branches[step.index];
        const std::size_t first = i + 1;
        const std::size_t second = first + b.whenTrue;
        bool taken = false;
        bool passed = false;
        for (const auto& [value, cases] : condition)
          (value != 0 ? taken : passed) = true;
        DistributionOf<Count> whenTrue;
        DistributionOf<Count> whenFalse;
        if (taken) {
          auto a = branch(step.index, true, first, second);
          if (!a) return std::unexpected(a.error());
          whenTrue = std::move(*a);
        }
        if (passed) {
          auto c = branch(step.index, false, second, second + b.whenFalse);
          if (!c) return std::unexpected(c.error());
          whenFalse = std::move(*c);
        }
        i += b.whenTrue + b.whenFalse;
        // A condition of one case, as one that reads only bound names is,
        // takes its branch as it is: the mixture would scale it by 1.
        if (condition.size() == 1 && condition.begin()->second == 1) {
          counted = std::move(taken ? whenTrue : whenFalse);
          break;
        }
        if (auto admitted =
                admit(plan.textOf(step), conditionalCost(condition, whenTrue, whenFalse));
            !admitted)
          return std::unexpected(admitted.error());
        counted = conditionalOf(condition, whenTrue, whenFalse);
        break;
      }
      case StepKind::bind: {
        DistributionOf<Count> bound = pop();
        const PlanBinding& b = plan.bindings[step.index];
        const std::size_t first = i + 1;
        const bool replayingBefore = replaying;
        // The body once for each value of the bound roll, ascending; a body
        // counted again for another value records no explosion again.
        std::vector<DistributionOf<Count>> bodies;
        bodies.reserve(bound.size());
        for (const auto& entry : bound) {
          if (stopRequested()) return std::unexpected(cancelledError());
          slots[b.slot] = entry.first;
          auto body = range(first, first + b.body);
          replaying = true;
          if (!body) {
            replaying = replayingBefore;
            return std::unexpected(body.error());
          }
          bodies.push_back(std::move(*body));
        }
        replaying = replayingBefore;
        counted = bindingOf(bound, std::span<const DistributionOf<Count>>(bodies));
        i += b.body;
        break;
      }
    }
    if (!counted) return std::unexpected(counted.error());
    // A kernel asked to stop leaves what it had counted, which is no answer.
    if (stopRequested()) return std::unexpected(cancelledError());
    operands.push_back(std::move(*counted));
  }
  DistributionOf<Count> result = std::move(operands.back());
  operands.resize(base);
  return result;
}

// The steps of a plan of numbers, plain dice and the operations on them,
// in order.
template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::arithmetic() {
  std::vector<DistributionOf<Count>>& operands = stack;
  for (const PlanStep& step : plan.steps) {
    std::expected<DistributionOf<Count>, Error> counted;
    if (step.kind == StepKind::number) {
      counted = number(step);
    } else if (step.kind == StepKind::dice) {
      counted = term(step);
    } else {
      DistributionOf<Count> right = std::move(operands.back());
      operands.pop_back();
      counted = combine(step, operands.back(), right);
      operands.pop_back();
    }
    if (!counted) return std::unexpected(counted.error());
    if (stopRequested()) return std::unexpected(cancelledError());
    operands.push_back(std::move(*counted));
  }
  return std::move(operands.back());
}

template <class Count>
std::expected<CountedPlan<Count>, Error> countPlan(const ExpressionPlan& plan,
                                                   const PlanBudget& budget) {
  PlanCounter<Count> counter{plan};
  counter.heldBytes = budget.heldBytes;
  counter.writtenBefore = budget.writtenBefore;
  counter.boundWriting = budget.boundWriting;
  counter.slots.resize(plan.bindings.size());
  std::expected<DistributionOf<Count>, Error> outcomes;
  if constexpr (doubleWord<Count>) {
    outcomes = counter.arithmetic();
  } else {
    outcomes = counter.range(0, plan.steps.size());
  }
  if (!outcomes) return std::unexpected(outcomes.error());
  return CountedPlan<Count>{std::move(*outcomes), counter.written, std::move(counter.depths),
                            std::move(counter.pools)};
}

template std::expected<CountedPlan<std::int64_t>, Error> countPlan(const ExpressionPlan&,
                                                                   const PlanBudget&);
template std::expected<CountedPlan<WideCount>, Error> countPlan(const ExpressionPlan&,
                                                                const PlanBudget&);
template std::expected<CountedPlan<UInt128>, Error> countPlan(const ExpressionPlan&,
                                                              const PlanBudget&);
template std::int64_t bytesOf(const DistributionOf<std::int64_t>&);
template std::int64_t bytesOf(const DistributionOf<WideCount>&);
template std::int64_t bytesOf(const DistributionOf<UInt128>&);

}  // namespace kestrune
