#pragma once

#include <gmp.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "dice.h"

// The exact counts of one dice term with custom faces, a reroll, an
// explosion or a selector over such dice. Every function is written over the
// count type C: 64-bit unsigned counts that wrap, as the rest of the
// statistics keep them, or counts without a ceiling. Values are held in 128
// bits, so sums of faces are exact until they are written out.
namespace kestrune::dice {

__extension__ typedef __int128 Value;

// (value, cases) in ascending order of value, every count positive.
template <class C>
using Counts = std::vector<std::pair<Value, C>>;

// A run of counts for every value from `low` on, zeros included: the working
// form of the sums, whose values lie close together.
template <class C>
struct Dense {
  Value low = 0;
  std::vector<C> counts;
};

template <class C>
Counts<C> sparseOf(Dense<C>&& dense) {
  Counts<C> counts;
  for (std::size_t i = 0; i < dense.counts.size(); ++i) {
    if (dense.counts[i] != 0)
      counts.emplace_back(dense.low + static_cast<Value>(i), std::move(dense.counts[i]));
  }
  return counts;
}

// The same counts in a wider type.
template <class C, class Narrow>
Counts<C> widened(const Counts<Narrow>& counts) {
  Counts<C> wide;
  wide.reserve(counts.size());
  for (const auto& [value, count] : counts)
    wide.emplace_back(value, C(count));
  return wide;
}

template <class C>
Dense<C> denseOf(const Counts<C>& counts) {
  Dense<C> dense;
  if (counts.empty()) return dense;
  dense.low = counts.front().first;
  dense.counts = std::vector<C>(static_cast<std::size_t>(counts.back().first - dense.low + 1));
  for (const auto& [value, count] : counts)
    dense.counts[static_cast<std::size_t>(value - dense.low)] = count;
  return dense;
}

template <class C>
C power(C base, std::int64_t exponent) {
  C result(1);
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result *= base;
    base *= base;
  }
  return result;
}

template <class C>
C totalOf(const Counts<C>& counts) {
  C total(0);
  for (const auto& entry : counts)
    total += entry.second;
  return total;
}

// One case per face: a face written twice has two. The ranges are swept by
// their ends, so a long range costs one step per distinct face.
template <class C>
Counts<C> faceCounts(const Faces& faces) {
  std::vector<std::pair<Value, int>> ends;
  for (const FaceRange& range : faces.ranges) {
    ends.emplace_back(range.lo, 1);
    ends.emplace_back(Value{range.hi} + 1, -1);
  }
  std::ranges::sort(ends);
  Counts<C> counts;
  std::uint64_t depth = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    depth += static_cast<std::uint64_t>(static_cast<std::int64_t>(ends[i].second));
    if (i + 1 < ends.size() && ends[i + 1].first == ends[i].first) continue;
    if (depth == 0 || i + 1 == ends.size()) continue;
    for (Value v = ends[i].first; v < ends[i + 1].first; ++v)
      counts.emplace_back(v, C(depth));
  }
  return counts;
}

// The die after its reroll. Rerolling while a face matches is the die
// without those faces. Rerolling once takes two throws: a face that does not
// match stands whatever the second would have been, a matching one gives way
// to the second, so face f has count(f) * (total if f stands, else 0) +
// matched * count(f) of total^2 cases.
template <class C>
Counts<C> rerolledCounts(const Counts<C>& die, const Modifiers& m) {
  if (m.reroll.empty()) return die;
  auto matches = [&](Value v) { return matchesAny(m.reroll, static_cast<std::int64_t>(v)); };
  Counts<C> result;
  if (!m.rerollOnce) {
    for (const auto& entry : die) {
      if (!matches(entry.first)) result.push_back(entry);
    }
    return result;
  }
  C total = totalOf(die), matched(0);
  for (const auto& [value, count] : die) {
    if (matches(value)) matched += count;
  }
  for (const auto& [value, count] : die)
    result.emplace_back(value, count * (matches(value) ? matched : C(total + matched)));
  return result;
}

// The same cases with each value replaced by what `contribute` makes of it,
// equal results added together.
template <class C, class Contribute>
Counts<C> mappedCounts(const Counts<C>& die, Contribute contribute) {
  Counts<C> mapped;
  for (const auto& [value, count] : die)
    mapped.emplace_back(contribute(value), count);
  std::ranges::sort(mapped, {}, [](const auto& entry) { return entry.first; });
  Counts<C> merged;
  for (auto& entry : mapped) {
    if (!merged.empty() && merged.back().first == entry.first) {
      merged.back().second += entry.second;
    } else {
      merged.push_back(std::move(entry));
    }
  }
  return merged;
}

inline constexpr auto asItStands = [](Value value) { return value; };

// A die that explodes, followed to `depth` explosions. With k explosions left
// a face that does not explode, or any face once none are left, stands for
// all total^k ways the dice not thrown could fall, and an exploding face adds
// the die with k - 1 left; a penetrating explosion takes 1 from every added
// die. So every case of depth + 1 throws is counted once. Each throw adds
// what `contribute` makes of its value: the value itself, or the successes
// of a die compared on its own.
template <class C, class Contribute = decltype(asItStands)>
Counts<C> explodedCounts(const Counts<C>& die, const Modifiers& m, std::int64_t depth,
                         Contribute contribute = asItStands) {
  if (!m.explode || die.empty() || depth == 0) return mappedCounts(die, contribute);
  auto explodes = [&](Value v) { return matchesAny(m.explodeOn, static_cast<std::int64_t>(v)); };
  C total = totalOf(die);
  Value penalty = m.penetrate ? 1 : 0;
  Value lowest = contribute(die.front().first - penalty), highest = lowest;
  for (const auto& entry : die) {
    for (Value taken : {Value{0}, penalty}) {
      lowest = std::min(lowest, contribute(entry.first - taken));
      highest = std::max(highest, contribute(entry.first - taken));
    }
  }
  // chain: the value of an added die and the dice after it, k explosions left.
  auto level = [&](const Dense<C>* next, const C& stands, Value taken) {
    Value low = lowest, high = highest;
    if (next != nullptr) {
      low = std::min(low, lowest + next->low);
      high = std::max(high, highest + next->low + static_cast<Value>(next->counts.size()) - 1);
    }
    Dense<C> result{low, std::vector<C>(static_cast<std::size_t>(high - low + 1))};
    for (const auto& [value, count] : die) {
      Value own = contribute(value - taken);
      if (next != nullptr && explodes(value)) {
        auto at = static_cast<std::size_t>(own + next->low - low);
        for (std::size_t i = 0; i < next->counts.size(); ++i) {
          if (next->counts[i] != 0) result.counts[at + i] += count * next->counts[i];
        }
      } else {
        result.counts[static_cast<std::size_t>(own - low)] += count * stands;
      }
    }
    return result;
  };
  Dense<C> chain = level(nullptr, C(1), penalty);
  C stands(1);
  for (std::int64_t k = 1; k < depth; ++k) {
    stands *= total;
    chain = level(&chain, stands, penalty);
  }
  stands *= total;
  return sparseOf(level(&chain, stands, 0));
}

// Counts without a ceiling, GMP's: their limbs can be read and written.
template <class C>
concept LimbCounts = requires(C c) {
  mpz_size(c.backend().data());
};

// The counts of die^count as one integer power, for a die whose counts fit
// 64 bits: the counts packed `bits` apart into one number, so far apart that
// no count of the sum (each at most total^count) reaches into the next,
// raised by GMP's multiplication and unpacked.
template <LimbCounts C>
Counts<C> packedPower(const Counts<std::uint64_t>& die, std::int64_t count) {
  static_assert(GMP_NUMB_BITS == 64 && GMP_NAIL_BITS == 0);
  std::uint64_t total = 0;
  for (const auto& entry : die)
    total += entry.second;
  auto n = static_cast<std::size_t>(count);
  C base, power;
  mpz_ui_pow_ui(power.backend().data(), total, static_cast<unsigned long>(count));
  std::size_t bits = mpz_sizeinbase(power.backend().data(), 2);
  auto low = die.front().first;
  auto span = static_cast<std::size_t>(die.back().first - low) + 1;
  std::vector<mp_limb_t> packed((span * bits) / 64 + 2, 0);
  for (const auto& [value, c] : die) {
    std::size_t at = static_cast<std::size_t>(value - low) * bits;
    packed[at / 64] |= c << (at % 64);
    if (at % 64 != 0) packed[at / 64 + 1] |= c >> (64 - at % 64);
  }
  mpz_import(base.backend().data(), packed.size(), -1, sizeof(mp_limb_t), 0, 0, packed.data());
  mpz_pow_ui(power.backend().data(), base.backend().data(), static_cast<unsigned long>(count));
  const mp_limb_t* all = mpz_limbs_read(power.backend().data());
  std::size_t size = mpz_size(power.backend().data());
  auto limbAt = [&](std::size_t i) { return i < size ? all[i] : mp_limb_t{0}; };
  std::size_t words = (bits + 63) / 64;
  std::vector<mp_limb_t> piece(words);
  Counts<C> sums;
  sums.reserve((span - 1) * n + 1);
  for (std::size_t k = 0; k < (span - 1) * n + 1; ++k) {
    std::size_t at = k * bits, first = at / 64, shift = at % 64;
    for (std::size_t w = 0; w < words; ++w) {
      piece[w] = limbAt(first + w) >> shift;
      if (shift != 0) piece[w] |= limbAt(first + w + 1) << (64 - shift);
    }
    if (bits % 64 != 0) piece[words - 1] &= (mp_limb_t{1} << (bits % 64)) - 1;
    C sum;
    mpz_import(sum.backend().data(), words, -1, sizeof(mp_limb_t), 0, 0, piece.data());
    if (sum != 0) sums.emplace_back(low * count + static_cast<Value>(k), std::move(sum));
  }
  return sums;
}

// The counts of die^count by the recurrence for the power of a polynomial:
// with g the die's counts from its lowest value on (g_0 > 0), d its span and
// p those of the power, p_0 = g_0^count and for k >= 1
//   k g_0 p_k = sum over i = 1 to min(k, d) of ((count + 1) i - k) g_i p_(k-i),
// a division that is exact. Each count costs one multiply-add by a limb for
// every value of the die, on numbers of a few limbs: far less than the
// packed power for dice of few values. Only the last d + 1 counts are read,
// so they are kept in a ring whose numbers keep the room they have grown.
template <LimbCounts C>
Counts<C> recurredPower(const Counts<std::uint64_t>& die, std::int64_t count) {
  static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
  __extension__ typedef unsigned __int128 Wide;
  auto n = static_cast<std::size_t>(count);
  Value low = die.front().first;
  auto d = static_cast<std::size_t>(die.back().first - low);
  std::vector<std::uint64_t> g(d + 1, 0);
  for (const auto& [value, c] : die)
    g[static_cast<std::size_t>(value - low)] = c;
  std::vector<std::size_t> terms;  // the i >= 1 with g_i > 0
  for (std::size_t i = 1; i <= d; ++i) {
    if (g[i] != 0) terms.push_back(i);
  }
  std::vector<C> ring(d + 1);
  C scaled;
  Counts<C> sums;
  sums.reserve(n * d + 1);
  mpz_ui_pow_ui(ring[0].backend().data(), g[0], static_cast<unsigned long>(count));
  sums.emplace_back(low * count, ring[0]);
  for (std::size_t k = 1, slot = 1; k <= n * d; ++k, slot = slot == d ? 0 : slot + 1) {
    mpz_ptr sum = ring[slot].backend().data();
    mpz_set_ui(sum, 0);
    for (std::size_t i : terms) {
      if (i > k) break;
      auto factor = static_cast<std::int64_t>((n + 1) * i) - static_cast<std::int64_t>(k);
      mpz_srcptr p = ring[slot >= i ? slot - i : slot + d + 1 - i].backend().data();
      if (factor == 0 || mpz_sgn(p) == 0) continue;
      auto magnitude = static_cast<std::uint64_t>(factor < 0 ? -factor : factor);
      Wide product = Wide{magnitude} * g[i];
      auto by = static_cast<std::uint64_t>(product);
      if (product >> 64 != 0) {  // the factor and g_i one at a time
        mpz_mul_ui(scaled.backend().data(), p, g[i]);
        p = scaled.backend().data();
        by = magnitude;
      }
      if (factor > 0) {
        mpz_addmul_ui(sum, p, by);
      } else {
        mpz_submul_ui(sum, p, by);
      }
    }
    if (Wide divisor = Wide{k} * g[0]; divisor >> 64 == 0) {
      mpz_divexact_ui(sum, sum, static_cast<unsigned long>(divisor));
    } else {
      mpz_divexact_ui(sum, sum, g[0]);
      mpz_divexact_ui(sum, sum, k);
    }
    if (mpz_sgn(sum) != 0) sums.emplace_back(low * count + static_cast<Value>(k), ring[slot]);
  }
  return sums;
}

// What each way of raising a die to a power costs, in steps of about a
// nanosecond: `count` dice whose values span `span` (highest less lowest),
// `entries` of them with cases, `totalBits` the bits of one die's cases.
// Measured on dice of 2 to 140 values (d{1..100}, d20!, d6!, d10!10>=8,
// d6>=5f1, dF) raised to 3 to 10000: the recurrence takes about 0.75 ns a
// limb of each multiply-add, with 16 limbs' worth more per call, and a
// division of 3 limbs' worth a limb; the packed power X (1 + 0.3 log2(X /
// 10^4)) ns for a packed power of X bits, at least 1 ns a bit. Either is
// rounded up here, to a step a limb.
struct PowerCost {
  Value recurrence = 0;
  Value packed = 0;
  Value least() const { return std::min(recurrence, packed); }
};

inline PowerCost powerCost(std::int64_t count, Value span, Value entries, std::int64_t totalBits) {
  Value n = count;
  Value sums = n * span + 1;
  Value limbs = n * totalBits / 64 + 1;
  // A factor and a count that do not fit one limb together take two calls.
  std::int64_t factorBits =
      std::bit_width(static_cast<std::uint64_t>((n + 1) * std::max(span, Value{1})));
  Value calls = sums * std::max(entries - 1, Value{0}) * (factorBits + totalBits > 64 ? 2 : 1);
  PowerCost cost;
  cost.recurrence = calls * (limbs + 16) + 3 * sums * limbs;
  Value packedLimbs = sums * (n * totalBits) / 64 + 1;
  Value perLimb = 20 * std::bit_width(static_cast<std::uint64_t>(packedLimbs)) - 80;
  cost.packed = packedLimbs * std::max(Value{64}, perLimb);
  return cost;
}

// The counts of die^count, `count` > 0, for a die whose counts fit 64 bits,
// by whichever way costs less.
template <LimbCounts C>
Counts<C> poweredCounts(const Counts<std::uint64_t>& die, std::int64_t count) {
  std::uint64_t total = 0;
  for (const auto& entry : die)
    total += entry.second;
  PowerCost cost = powerCost(count, die.back().first - die.front().first, std::ssize(die),
                             std::bit_width(total));
  if (cost.recurrence <= cost.packed) return recurredPower<C>(die, count);
  return packedPower<C>(die, count);
}

// The sum of `count` dice, one die added at a time.
template <class C>
Counts<C> summedCounts(const Counts<C>& die, std::int64_t count) {
  if (count == 0) return {{0, C(1)}};
  if (die.empty()) return {};
  Dense<C> one = denseOf(die);
  Dense<C> sums = one;
  for (std::int64_t n = 1; n < count; ++n) {
    Dense<C> next{sums.low + one.low,
                  std::vector<C>(sums.counts.size() + one.counts.size() - 1, C(0))};
    for (std::size_t i = 0; i < sums.counts.size(); ++i) {
      if (sums.counts[i] == 0) continue;
      for (std::size_t j = 0; j < one.counts.size(); ++j) {
        if (one.counts[j] != 0) next.counts[i + j] += sums.counts[i] * one.counts[j];
      }
    }
    sums = std::move(next);
  }
  return sparseOf(std::move(sums));
}

// The highest or lowest of `count` dice: at most v in atMost(v)^count cases.
template <class C>
Counts<C> extremeCounts(const Counts<C>& die, std::int64_t count, bool highest) {
  if (count == 0) return {};
  Counts<C> result;
  C total = totalOf(die), below(0);
  for (const auto& [value, weight] : die) {
    below += weight;
    C reach = highest ? below : C(total - below + weight);
    C beyond = highest ? C(below - weight) : C(total - below);
    result.emplace_back(value, C(power(reach, count) - power(beyond, count)));
  }
  return result;
}

// The sum of the `kept` highest of `count` dice (0 < kept < count) by order
// statistics: faces are taken from the top down, and at each face some c of
// the m dice not yet placed show it, in C(m, c) weight^c ways. While fewer
// than `kept` dice are placed all are kept; ways[j] counts the placings of j
// dice above the current face by their sum. The die that completes the kept
// ones ends the story: the rest only need a face at most this one, which m
// dice do, with at least t showing it, in
// (weight + below)^m - sum over c < t of C(m, c) weight^c below^(m - c) ways.
// The lowest dice are taken the same way from the bottom up. A kept die adds
// what `contribute` makes of its value: the value itself, or its successes.
template <class C, class Contribute = decltype(asItStands)>
Counts<C> keptCounts(const Counts<C>& die, std::int64_t count, std::int64_t kept, bool highest,
                     Contribute contribute = asItStands) {
  if (count == 0) return {{0, C(1)}};
  if (die.empty()) return {};
  if (kept <= 0) return {{0, power(totalOf(die), count)}};
  if (kept >= count) return summedCounts(mappedCounts(die, contribute), count);
  // (contribution, weight) of each face, the first to be kept first.
  std::vector<std::pair<Value, const C*>> order;
  for (const auto& [value, weight] : die)
    order.emplace_back(contribute(value), &weight);
  if (highest) std::ranges::reverse(order);
  auto n = static_cast<std::size_t>(count), k = static_cast<std::size_t>(kept);
  Value low = order.front().first, high = low;
  for (const auto& entry : order) {
    low = std::min(low, entry.first);
    high = std::max(high, entry.first);
  }
  Value span = high - low;
  std::vector<std::vector<C>> choose(n + 1);
  for (auto& row : choose)
    row = std::vector<C>(k);
  for (std::size_t m = 0; m <= n; ++m) {
    choose[m][0] = C(1);
    for (std::size_t c = 1; c < k && c <= m; ++c)
      choose[m][c] = choose[m - 1][c - 1] + (c < m ? choose[m - 1][c] : C(0));
  }
  // ways[j][s]: the j dice add up to j * low + s.
  std::vector<std::vector<C>> ways(k);
  for (std::size_t j = 0; j < k; ++j)
    ways[j] = std::vector<C>(static_cast<std::size_t>(Value(j) * span + 1));
  ways[0][0] = C(1);
  std::vector<C> sums(static_cast<std::size_t>(Value(k) * span + 1));
  C below = totalOf(die);
  std::vector<C> belowPower(n + 1), weightPower(k);
  for (std::size_t f = 0; f < order.size(); ++f) {
    const C& weight = *order[f].second;
    auto offset = static_cast<std::size_t>(order[f].first - low);
    bool last = f + 1 == order.size();
    C reach = below;
    below -= weight;
    belowPower[0] = C(1);
    for (std::size_t e = 1; e <= n; ++e)
      belowPower[e] = belowPower[e - 1] * below;
    weightPower[0] = C(1);
    for (std::size_t c = 1; c < k; ++c)
      weightPower[c] = weightPower[c - 1] * weight;
    for (std::size_t j = k; j-- > 0;) {
      std::size_t m = n - j, t = k - j;
      C closed = power(reach, static_cast<std::int64_t>(m));
      for (std::size_t c = 0; c < t; ++c)
        closed -= choose[m][c] * weightPower[c] * belowPower[m - c];
      std::vector<C> moves(t);
      for (std::size_t c = 1; c < t; ++c)
        moves[c] = choose[m][c] * weightPower[c];
      for (std::size_t s = 0; s < ways[j].size(); ++s) {
        if (ways[j][s] == 0) continue;
        const C& w = ways[j][s];
        sums[s + offset * t] += w * closed;
        if (last) continue;  // no face is left below for dice still unplaced
        for (std::size_t c = 1; c < t; ++c)
          ways[j + c][s + offset * c] += w * moves[c];
      }
    }
  }
  Counts<C> result;
  for (std::size_t s = 0; s < sums.size(); ++s) {
    if (sums[s] != 0)
      result.emplace_back(Value(k) * low + static_cast<Value>(s), std::move(sums[s]));
  }
  return result;
}

}  // namespace kestrune::dice
