#pragma once

// The counts of the forms that combine whole rolls rather than dice: a group
// of members kept or dropped by their values, a count of successes over the
// kept members, the comparison of two totals, a conditional and a binding,
// each an exact mixture. Pure functions over distributions, written once
// over the count type: 64-bit counts wrap modulo 2^64, wide ones are exact.
//
// Every kernel tells what it will cost before it runs (its ...Cost
// function, in the units of maxSteps), so that a caller can refuse it
// within the bounds. While it runs it looks at stopRequested() (cancel.h);
// a kernel that sees a stop leaves at once, and what it gives is to be
// thrown away.
//
// A value that no case gives has no entry, and no entry has the count 0.
// Counting in 64 bits that is exact where the cases fit 64 bits, which is
// where an analysis counts in them.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "core/count.h"
#include "core/dice.h"
#include "core/distribution.h"
#include "core/error.h"
#include "core/selector.h"

namespace kestrune {

// One member of a group and how many independent copies of it the group
// holds: a repeat N#A is one member of N copies, and {d8, d8} may be written
// as two members or as one of two copies alike.
template <class C>
struct GroupMember {
  const DistributionOf<C>* outcomes = nullptr;
  std::int64_t copies = 1;
};

// What a kernel will cost, from its operands alone.
struct KernelCost {
  Int128 steps = 0;     // estimated work, in the units of maxSteps
  Int128 outcomes = 0;  // entries of the result, at most
  // The total of the result, exact: the product of the members' totals, or
  // the total a mixture is counted in. A binding knows it only once its
  // bodies are counted, and gives 0.
  WideCount cases = 0;
};

// The distribution of the sum of the selected members of a group. Its
// total is the product of the members' totals; a group with an empty member
// is empty. Identical members are counted by order statistics, mixed ones
// by fixing the value of the last member kept.
template <class C>
DistributionOf<C> groupOf(std::span<const GroupMember<C>> members, Selector selector);
template <class C>
KernelCost groupCost(std::span<const GroupMember<C>> members, Selector selector);

// The net count of successes of the selected members, each member counted
// by its value as one die of a dice term is: 1 where it meets
// `points.success`, 2 where it also meets `points.doubleOn`, less 1 where it
// meets `points.failOn` (dice::Modifiers::net). The members are selected by
// their values, as in groupOf.
template <class C>
DistributionOf<C> successesOf(std::span<const GroupMember<C>> members, Selector selector,
                              const dice::Modifiers& points);
template <class C>
KernelCost successesCost(std::span<const GroupMember<C>> members, Selector selector,
                         const dice::Modifiers& points);

// 1 in the cases of a and b where `a op b` holds, 0 in the rest, of
// total(a) * total(b) cases; a value that no pair gives has no entry, so a
// comparison that always holds is {1: total}.
template <class C>
DistributionOf<C> comparisonOf(const DistributionOf<C>& a, dice::Compare op,
                               const DistributionOf<C>& b);
template <class C>
KernelCost comparisonCost(const DistributionOf<C>& a, const DistributionOf<C>& b);

// `condition ? a : b` for independent operands: a in the cases where the
// condition is not 0, b in the rest. A branch is taken in w of the
// condition's cases (w > 0) and read only then, so a caller need not count
// a branch that is never taken (it may pass an empty distribution for it).
// Each case of the condition is taken with L cases of the branch, L the
// least common multiple of the totals of the branches taken: a branch of
// total t adds w * (L / t) times its counts, and the total is
// total(condition) * L. So a condition that always holds gives its branch
// times total(condition), and `c ? a : b` counts as `let x = c in x ? a :
// b` does. A branch taken that has no case (a quotient by 0) leaves its
// cases out, as a zero divisor does.
template <class C>
DistributionOf<C> conditionalOf(const DistributionOf<C>& condition, const DistributionOf<C>& a,
                                const DistributionOf<C>& b);
template <class C>
KernelCost conditionalCost(const DistributionOf<C>& condition, const DistributionOf<C>& a,
                           const DistributionOf<C>& b);

// The distribution of a binding's body for one value of its name.
template <class C>
using BodyOf = std::function<std::expected<DistributionOf<C>, Error>(std::int64_t value)>;

// `let x = bound in body`: the body counted once for each value of the
// bound roll, in ascending order, and weighted by that value's cases. As in
// a conditional, each case of the bound roll is taken with L cases of the
// body, L the least common multiple of the bodies' totals, and a value
// whose body has no case leaves its cases out. The first error of a body is
// given unchanged. Counting in 64 bits, a binding whose total would pass
// 2^63 - 1 gives wideCountsNeeded() instead, to be counted again in wide
// counts.
template <class C>
std::expected<DistributionOf<C>, Error> bindingOf(const DistributionOf<C>& bound,
                                                  const BodyOf<C>& body);
// The same of bodies counted already, one for each value of the bound roll
// in ascending order.
template <class C>
std::expected<DistributionOf<C>, Error> bindingOf(const DistributionOf<C>& bound,
                                                  std::span<const DistributionOf<C>> bodies);
// What combining the bodies costs, beyond counting them: `bodyOutcomes`
// entries at most for each value of the bound roll.
template <class C>
KernelCost bindingCost(const DistributionOf<C>& bound, Int128 bodyOutcomes);

// The error of a binding whose cases do not fit 64-bit counts.
Error wideCountsNeeded();
bool needsWideCounts(const Error& error);

extern template DistributionOf<std::int64_t> groupOf(std::span<const GroupMember<std::int64_t>>,
                                                     Selector);
extern template DistributionOf<WideCount> groupOf(std::span<const GroupMember<WideCount>>,
                                                  Selector);
extern template KernelCost groupCost(std::span<const GroupMember<std::int64_t>>, Selector);
extern template KernelCost groupCost(std::span<const GroupMember<WideCount>>, Selector);
extern template DistributionOf<std::int64_t> successesOf(std::span<const GroupMember<std::int64_t>>,
                                                         Selector, const dice::Modifiers&);
extern template DistributionOf<WideCount> successesOf(std::span<const GroupMember<WideCount>>,
                                                      Selector, const dice::Modifiers&);
extern template KernelCost successesCost(std::span<const GroupMember<std::int64_t>>, Selector,
                                         const dice::Modifiers&);
extern template KernelCost successesCost(std::span<const GroupMember<WideCount>>, Selector,
                                         const dice::Modifiers&);
extern template DistributionOf<std::int64_t> comparisonOf(const DistributionOf<std::int64_t>&,
                                                          dice::Compare,
                                                          const DistributionOf<std::int64_t>&);
extern template DistributionOf<WideCount> comparisonOf(const DistributionOf<WideCount>&,
                                                       dice::Compare,
                                                       const DistributionOf<WideCount>&);
extern template KernelCost comparisonCost(const DistributionOf<std::int64_t>&,
                                          const DistributionOf<std::int64_t>&);
extern template KernelCost comparisonCost(const DistributionOf<WideCount>&,
                                          const DistributionOf<WideCount>&);
extern template DistributionOf<std::int64_t> conditionalOf(const DistributionOf<std::int64_t>&,
                                                           const DistributionOf<std::int64_t>&,
                                                           const DistributionOf<std::int64_t>&);
extern template DistributionOf<WideCount> conditionalOf(const DistributionOf<WideCount>&,
                                                        const DistributionOf<WideCount>&,
                                                        const DistributionOf<WideCount>&);
extern template KernelCost conditionalCost(const DistributionOf<std::int64_t>&,
                                           const DistributionOf<std::int64_t>&,
                                           const DistributionOf<std::int64_t>&);
extern template KernelCost conditionalCost(const DistributionOf<WideCount>&,
                                           const DistributionOf<WideCount>&,
                                           const DistributionOf<WideCount>&);
extern template std::expected<DistributionOf<std::int64_t>, Error> bindingOf(
    const DistributionOf<std::int64_t>&, const BodyOf<std::int64_t>&);
extern template std::expected<DistributionOf<WideCount>, Error> bindingOf(
    const DistributionOf<WideCount>&, const BodyOf<WideCount>&);
extern template std::expected<DistributionOf<std::int64_t>, Error> bindingOf(
    const DistributionOf<std::int64_t>&, std::span<const DistributionOf<std::int64_t>>);
extern template std::expected<DistributionOf<WideCount>, Error> bindingOf(
    const DistributionOf<WideCount>&, std::span<const DistributionOf<WideCount>>);
extern template KernelCost bindingCost(const DistributionOf<std::int64_t>&, Int128);
extern template KernelCost bindingCost(const DistributionOf<WideCount>&, Int128);

}  // namespace kestrune
