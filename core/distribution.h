#pragma once

// The distribution types every layer of an analysis shares, with no count
// type chosen: the kernels, the cost model, the counting of an expression
// and its summary all work on these.

#include <boost/container/flat_map.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/count.h"

namespace kestrune {

// Outcome value -> number of equally likely cases that give it, kept in
// ascending order of value in one contiguous array. An analysis counts in
// 64 bits where its cases fit them, in WideCount beyond.
template <class Count>
using DistributionOf = boost::container::flat_map<std::int64_t, Count>;
using Distribution = DistributionOf<std::int64_t>;
using WideDistribution = DistributionOf<WideCount>;

// An exploding term of an expression and the depth its explosions are
// followed to.
struct ExplosionDepth {
  std::string Term;
  std::int64_t Depth = 0;
};

// A count of successes with failures, and the cases of two events its
// distribution does not show: a botch (no success and a failure at least)
// and a net below zero, of all its cases.
struct PoolChances {
  std::string Term;
  WideCount Cases = 0;
  WideCount Botch = 0;
  WideCount BelowZero = 0;
};

}  // namespace kestrune
