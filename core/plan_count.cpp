#include "plan_count.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "algebra.h"
#include "bounds.h"
#include "cancel.h"
#include "term_counts.h"

namespace kestrune {
namespace {

constexpr std::int64_t maxCases = std::numeric_limits<std::int64_t>::max();

template <class Count>
constexpr bool wideCounts = std::is_same_v<Count, WideCount>;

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
};

template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::number(const PlanStep& step) {
  if (auto booked = bookTerm(steps, plan.textOf(step), stepsPerTerm); !booked)
    return std::unexpected(booked.error());
  DistributionOf<Count> single{{plan.numbers[step.index], Count(1)}};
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
  if (term.modifiers.explode) depths.push_back({std::string(term.text), term.depth});
  DistributionOf<Count> outcomes = outcomesOf<Count>(term);
  heldBytes += bytesOf(outcomes);
  if (term.modifiers.counted && !term.modifiers.failOn.empty())
    pools.push_back(chancesOf(term, outcomes));
  return outcomes;
}

// An operation applied to the distributions of its operands, once the
// bounds allow it.
template <class Count>
std::expected<DistributionOf<Count>, Error> PlanCounter<Count>::combine(
    const PlanStep& step, const DistributionOf<Count>& left, const DistributionOf<Count>& right) {
  std::string_view what = plan.textOf(step);
  std::int64_t countBits = 0;
  if constexpr (wideCounts<Count>) countBits = bitsOf(totalOf(left)) + bitsOf(totalOf(right));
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
  heldBytes += bytesOf(*result) - bytesOf(left) - bytesOf(right);
  return std::move(*result);
}

}  // namespace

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

bool countsWide(const ExpressionPlan& plan) {
  std::vector<std::optional<Int128>> termCases(plan.terms.size());
  std::vector<Int128> operands;
  for (const PlanStep& step : plan.steps) {
    Int128 cases = 1;
    if (step.kind == StepKind::dice) {
      std::optional<Int128>& known = termCases[step.index];
      if (!known) known = casesBound(plan.terms[step.index]);
      cases = *known;
    } else if (step.kind == StepKind::combine) {
      Int128 right = operands.back();
      operands.pop_back();
      cases = saturatingProduct(operands.back(), right);
      operands.pop_back();
    }
    if (cases > maxCases) return true;
    operands.push_back(cases);
  }
  return false;
}

template <class Count>
std::expected<CountedPlan<Count>, Error> countPlan(const ExpressionPlan& plan,
                                                   const PlanBudget& budget) {
  PlanCounter<Count> counter{plan};
  counter.heldBytes = budget.heldBytes;
  counter.writtenBefore = budget.writtenBefore;
  counter.boundWriting = budget.boundWriting;
  // The operands waiting for their operator, left to right.
  std::vector<DistributionOf<Count>> operands;
  for (const PlanStep& step : plan.steps) {
    std::expected<DistributionOf<Count>, Error> counted;
    if (step.kind == StepKind::number) {
      counted = counter.number(step);
    } else if (step.kind == StepKind::dice) {
      counted = counter.term(step);
    } else {
      DistributionOf<Count> right = std::move(operands.back());
      operands.pop_back();
      counted = counter.combine(step, operands.back(), right);
      operands.pop_back();
    }
    if (!counted) return std::unexpected(counted.error());
    // A kernel asked to stop leaves what it had counted, which is no answer.
    if (stopRequested()) return std::unexpected(cancelledError());
    operands.push_back(std::move(*counted));
  }
  return CountedPlan<Count>{std::move(operands.back()), counter.written, std::move(counter.depths),
                            std::move(counter.pools)};
}

template std::expected<CountedPlan<std::int64_t>, Error> countPlan(const ExpressionPlan&,
                                                                   const PlanBudget&);
template std::expected<CountedPlan<WideCount>, Error> countPlan(const ExpressionPlan&,
                                                                const PlanBudget&);
template std::int64_t bytesOf(const DistributionOf<std::int64_t>&);
template std::int64_t bytesOf(const DistributionOf<WideCount>&);

}  // namespace kestrune
