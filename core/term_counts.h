#pragma once

// One dice term of an analysis counted, once the bounds admit it.

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/bounds.h"
#include "core/dice.h"
#include "core/dice_term.h"
#include "core/distribution.h"
#include "core/error.h"

namespace kestrune {

// The term's distribution, and the chances of a count of successes with
// failures beside it.
template <class Count>
DistributionOf<Count> outcomesOf(const SizedTerm& term);
template <class Count>
PoolChances chancesOf(const SizedTerm& term, const DistributionOf<Count>& outcomes);

// The distribution of a term that is not weighted: plain dice summed, the
// highest or lowest of them, or some kept. 128-bit counts, exact where the
// term's cases fit them, count only these.
template <class Count>
DistributionOf<Count> plainOutcomesOf(const SizedTerm& term);

// A dice term's distribution, in 64-bit counts that wrap modulo 2^64 where
// its cases do not fit them.
std::expected<Distribution, Error> parseDiceToken(std::string_view token);

}  // namespace kestrune
