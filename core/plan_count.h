#pragma once

// Counting a plan: the width of its counts chosen once from a bound on its
// cases, then every step counted in that width within the bounds.

#include <cstdint>
#include <expected>
#include <vector>

#include "core/distribution.h"
#include "core/error.h"
#include "core/expression_plan.h"

namespace kestrune {

// What analyses shown beside this one have spent, and whether every digit
// of its counts is to be written out.
struct PlanBudget {
  std::int64_t heldBytes = 0;
  std::int64_t writtenBefore = 0;
  bool boundWriting = true;
};

template <class Count>
struct CountedPlan {
  DistributionOf<Count> outcomes;
  std::int64_t written = 0;            // writing out the widest distribution made
  std::vector<ExplosionDepth> depths;  // of the exploding terms, in order
  std::vector<PoolChances> pools;      // of the counts of successes with failures
};

// Whether some step of `plan` may count more than 2^63 - 1 cases, so that it
// is counted in wide counts: each term's cases, and the product of the
// operands' cases for each operation. A quotient may count fewer, which a
// bound does not know; counting it wide gives the same figures.
bool countsWide(const ExpressionPlan& plan);

// Whether `plan` is numbers, plain dice (no faces of their own, reroll,
// explosion or success) and the operations on them, with fewer than 2^128
// cases at every step: each count is then exact in UInt128, which costs
// far less than GMP's, and `countPlan<UInt128>` counts it.
bool countsIn128(const ExpressionPlan& plan);

// Every step of `plan` counted in `Count`, or the first bound it passes; in
// UInt128 only where countsIn128(plan). Wide counts of either kind are
// bounded alike.
template <class Count>
std::expected<CountedPlan<Count>, Error> countPlan(const ExpressionPlan& plan,
                                                   const PlanBudget& budget);

// The memory the counts of a distribution take, as countBytes reckons it.
template <class Count>
std::int64_t bytesOf(const DistributionOf<Count>& d);

}  // namespace kestrune
