#include "core/dice_counts.h"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/dice.h"
#include "core/fixed_count.h"

namespace kestrune::dice {

Int128 asItStands(Int128 value) {
  return value;
}

namespace {

Int128 nothing(Int128) {
  return 0;
}

template <class C>
Counts<C> sparseOf(Dense<C>&& dense) {
  Counts<C> counts;
  for (std::size_t i = 0; i < dense.counts.size(); ++i) {
    if (dense.counts[i] != 0)
      counts.emplace_back(dense.low + static_cast<Int128>(i), std::move(dense.counts[i]));
  }
  return counts;
}

}  // namespace

// The same counts in a wider type.
template <class C, class Narrow>
Counts<C> widened(const Counts<Narrow>& counts) {
  Counts<C> wide;
  wide.reserve(counts.size());
  for (const auto& [value, count] : counts)
    wide.emplace_back(value, C(count));
  return wide;
}

namespace {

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

}  // namespace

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
  std::vector<std::pair<Int128, int>> ends;
  for (const FaceRange& range : faces.ranges) {
    ends.emplace_back(range.lo, 1);
    ends.emplace_back(Int128{range.hi} + 1, -1);
  }
  std::ranges::sort(ends);
  Counts<C> counts;
  std::uint64_t depth = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    depth += static_cast<std::uint64_t>(static_cast<std::int64_t>(ends[i].second));
    if (i + 1 < ends.size() && ends[i + 1].first == ends[i].first) continue;
    if (depth == 0 || i + 1 == ends.size()) continue;
    for (Int128 v = ends[i].first; v < ends[i + 1].first; ++v)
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
  auto matches = [&](Int128 v) { return matchesAny(m.reroll, static_cast<std::int64_t>(v)); };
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

// `entries` in ascending order of their values, the cases of equal values
// added together.
template <class C>
Counts<C> sortedByValue(Counts<C> entries) {
  std::ranges::sort(entries, {}, [](const auto& entry) { return entry.first; });
  Counts<C> merged;
  for (auto& entry : entries) {
    if (!merged.empty() && merged.back().first == entry.first) {
      merged.back().second += entry.second;
    } else {
      merged.push_back(std::move(entry));
    }
  }
  return merged;
}

// The same cases with each value replaced by what `contribute` makes of it,
// equal results added together.
template <class C>
Counts<C> mappedCounts(const Counts<C>& die, const Contribute& contribute) {
  Counts<C> mapped;
  for (const auto& [value, count] : die)
    mapped.emplace_back(contribute(value), count);
  return sortedByValue(std::move(mapped));
}

namespace {

// Cases by two figures at once: counts[row * columns + column] for the
// figures (rowLow + row, columnLow + column).
template <class C>
struct Grid {
  Int128 rowLow = 0;
  Int128 columnLow = 0;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<C> counts;
};

// A die that explodes, followed to `depth` explosions. With k explosions left
// a face that does not explode, or any face once none are left, stands for
// all total^k ways the dice not thrown could fall, and an exploding face adds
// the die with k - 1 left; a penetrating explosion takes 1 from every added
// die. So every case of depth + 1 throws is counted once. The chain is
// counted by two sums at once, of what `row` and `column` make of each
// throw's value: its value and its successes, or only one of them.
template <class C>
Grid<C> explodedGrid(const Counts<C>& die, const Modifiers& m, std::int64_t depth,
                     const Contribute& row, const Contribute& column) {
  auto explodes = [&](Int128 v) { return matchesAny(m.explodeOn, static_cast<std::int64_t>(v)); };
  C total = totalOf(die);
  Int128 penalty = m.penetrate ? 1 : 0;
  // What each value makes of a throw, worked out once for all the levels:
  // [0] for the first throw, [1] for an added one, less the penalty.
  struct Throw {
    std::array<Int128, 2> row, column;
    bool explodes;
  };
  std::vector<Throw> throws;
  throws.reserve(die.size());
  for (const auto& entry : die) {
    Int128 added = entry.first - penalty;
    throws.push_back({{row(entry.first), row(added)},
                      {column(entry.first), column(added)},
                      explodes(entry.first)});
  }
  Int128 rowLowest = throws.front().row[0], rowHighest = rowLowest;
  Int128 columnLowest = throws.front().column[0], columnHighest = columnLowest;
  for (const Throw& thrown : throws) {
    for (std::size_t added : {0, 1}) {
      rowLowest = std::min(rowLowest, thrown.row[added]);
      rowHighest = std::max(rowHighest, thrown.row[added]);
      columnLowest = std::min(columnLowest, thrown.column[added]);
      columnHighest = std::max(columnHighest, thrown.column[added]);
    }
  }
  // chain: the sums of an added die and the dice after it, k explosions left.
  auto level = [&](const Grid<C>* next, const C& stands, std::size_t added) {
    Int128 rowLow = rowLowest, rowHigh = rowHighest;
    Int128 columnLow = columnLowest, columnHigh = columnHighest;
    if (next != nullptr) {
      rowLow = std::min(rowLow, rowLowest + next->rowLow);
      rowHigh = std::max(rowHigh, rowHighest + next->rowLow + static_cast<Int128>(next->rows) - 1);
      columnLow = std::min(columnLow, columnLowest + next->columnLow);
      columnHigh = std::max(
          columnHigh, columnHighest + next->columnLow + static_cast<Int128>(next->columns) - 1);
    }
    auto rows = static_cast<std::size_t>(rowHigh - rowLow + 1);
    auto columns = static_cast<std::size_t>(columnHigh - columnLow + 1);
    Grid<C> result{rowLow, columnLow, rows, columns, std::vector<C>(rows * columns)};
    for (std::size_t e = 0; e < die.size(); ++e) {
      const C& count = die[e].second;
      Int128 r = throws[e].row[added] - rowLow, c = throws[e].column[added] - columnLow;
      if (next != nullptr && throws[e].explodes) {
        auto atRow = static_cast<std::size_t>(r + next->rowLow);
        auto atColumn = static_cast<std::size_t>(c + next->columnLow);
        for (std::size_t i = 0; i < next->rows; ++i) {
          C* to = &result.counts[(atRow + i) * columns + atColumn];
          const C* from = &next->counts[i * next->columns];
          for (std::size_t j = 0; j < next->columns; ++j) {
            if (from[j] != 0) to[j] += count * from[j];
          }
        }
      } else {
        result.counts[static_cast<std::size_t>(r) * columns + static_cast<std::size_t>(c)] +=
            count * stands;
      }
    }
    return result;
  };
  Grid<C> chain = level(nullptr, C(1), 1);
  C stands(1);
  for (std::int64_t k = 1; k < depth && !stopRequested(); ++k) {
    stands *= total;
    chain = level(&chain, stands, 1);
  }
  stands *= total;
  return level(&chain, stands, 0);
}

}  // namespace

// One die's cases by what `contribute` makes of each throw, summed over
// the explosion's chain: the value itself, or the successes of a die
// compared on its own.
template <class C>
Counts<C> explodedCounts(const Counts<C>& die, const Modifiers& m, std::int64_t depth,
                         const Contribute& contribute) {
  if (!m.explode || die.empty() || depth == 0) return mappedCounts(die, contribute);
  Grid<C> grid = explodedGrid(die, m, depth, nothing, contribute);
  return sparseOf(Dense<C>{grid.columnLow, std::move(grid.counts)});
}

// Each value adds what `contribute` makes of it, in all its cases.
template <class C>
JointCounts<C> jointOf(const Counts<C>& die, const Contribute& contribute) {
  JointCounts<C> joint;
  joint.reserve(die.size());
  for (const auto& [value, count] : die)
    joint.emplace_back(value, Dense<C>{contribute(value), {count}});
  return joint;
}

// A die that explodes, by the value of its chain, and by what `contribute`
// makes of each throw summed over it.
template <class C>
JointCounts<C> explodedJointCounts(const Counts<C>& die, const Modifiers& m, std::int64_t depth,
                                   const Contribute& contribute) {
  if (!m.explode || die.empty() || depth == 0) return jointOf(die, contribute);
  Grid<C> grid = explodedGrid(die, m, depth, asItStands, contribute);
  JointCounts<C> joint;
  for (std::size_t i = 0; i < grid.rows; ++i) {
    auto row = grid.counts.begin() + static_cast<std::ptrdiff_t>(i * grid.columns);
    auto first = std::find_if(row, row + static_cast<std::ptrdiff_t>(grid.columns),
                              [](const C& c) { return c != 0; });
    if (first == row + static_cast<std::ptrdiff_t>(grid.columns)) continue;
    auto last =
        std::find_if(std::make_reverse_iterator(row + static_cast<std::ptrdiff_t>(grid.columns)),
                     std::make_reverse_iterator(first), [](const C& c) { return c != 0; })
            .base();
    joint.emplace_back(
        grid.rowLow + static_cast<Int128>(i),
        Dense<C>{grid.columnLow + static_cast<Int128>(first - row),
                 std::vector<C>(std::make_move_iterator(first), std::make_move_iterator(last))});
  }
  return joint;
}

// The same counts in a wider type.
template <class C, class Narrow>
JointCounts<C> widened(const JointCounts<Narrow>& joint) {
  JointCounts<C> wide;
  wide.reserve(joint.size());
  for (const auto& [value, dense] : joint) {
    Dense<C> counts{dense.low, {}};
    counts.counts.reserve(dense.counts.size());
    for (const Narrow& count : dense.counts)
      counts.counts.emplace_back(count);
    wide.emplace_back(value, std::move(counts));
  }
  return wide;
}

// The cases by what the die adds, whatever its value.
template <class C>
Counts<C> contributionsOf(const JointCounts<C>& joint) {
  if (joint.empty()) return {};
  Int128 low = joint.front().second.low, high = low;
  for (const auto& [value, dense] : joint) {
    low = std::min(low, dense.low);
    high = std::max(high, dense.low + static_cast<Int128>(dense.counts.size()) - 1);
  }
  Dense<C> sums{low, std::vector<C>(static_cast<std::size_t>(high - low + 1))};
  for (const auto& [value, dense] : joint) {
    for (std::size_t i = 0; i < dense.counts.size(); ++i)
      sums.counts[static_cast<std::size_t>(dense.low - low) + i] += dense.counts[i];
  }
  return sparseOf(std::move(sums));
}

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
    if (k % stopCheckInterval == 0 && stopRequested()) break;
    std::size_t at = k * bits, first = at / 64, shift = at % 64;
    for (std::size_t w = 0; w < words; ++w) {
      piece[w] = limbAt(first + w) >> shift;
      if (shift != 0) piece[w] |= limbAt(first + w + 1) << (64 - shift);
    }
    if (bits % 64 != 0) piece[words - 1] &= (mp_limb_t{1} << (bits % 64)) - 1;
    C sum;
    mpz_import(sum.backend().data(), words, -1, sizeof(mp_limb_t), 0, 0, piece.data());
    if (sum != 0) sums.emplace_back(low * count + static_cast<Int128>(k), std::move(sum));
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
  __extension__ typedef unsigned __int128 UInt128;
  auto n = static_cast<std::size_t>(count);
  Int128 low = die.front().first;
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
    if (k % stopCheckInterval == 0 && stopRequested()) break;
    mpz_ptr sum = ring[slot].backend().data();
    mpz_set_ui(sum, 0);
    for (std::size_t i : terms) {
      if (i > k) break;
      auto factor = static_cast<std::int64_t>((n + 1) * i) - static_cast<std::int64_t>(k);
      mpz_srcptr p = ring[slot >= i ? slot - i : slot + d + 1 - i].backend().data();
      if (factor == 0 || mpz_sgn(p) == 0) continue;
      auto magnitude = static_cast<std::uint64_t>(factor < 0 ? -factor : factor);
      UInt128 product = UInt128{magnitude} * g[i];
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
    if (UInt128 divisor = UInt128{k} * g[0]; divisor >> 64 == 0) {
      mpz_divexact_ui(sum, sum, static_cast<unsigned long>(divisor));
    } else {
      mpz_divexact_ui(sum, sum, g[0]);
      mpz_divexact_ui(sum, sum, k);
    }
    if (mpz_sgn(sum) != 0) sums.emplace_back(low * count + static_cast<Int128>(k), ring[slot]);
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
PowerCost powerCost(std::int64_t count, Int128 span, Int128 entries, std::int64_t totalBits) {
  Int128 n = count;
  Int128 sums = n * span + 1;
  Int128 limbs = n * totalBits / 64 + 1;
  // A factor and a count that do not fit one limb together take two calls.
  std::int64_t factorBits =
      std::bit_width(static_cast<std::uint64_t>((n + 1) * std::max(span, Int128{1})));
  Int128 calls = sums * std::max(entries - 1, Int128{0}) * (factorBits + totalBits > 64 ? 2 : 1);
  PowerCost cost;
  cost.recurrence = calls * (limbs + 16) + 3 * sums * limbs;
  Int128 packedLimbs = sums * (n * totalBits) / 64 + 1;
  Int128 perLimb = 20 * std::bit_width(static_cast<std::uint64_t>(packedLimbs)) - 80;
  cost.packed = packedLimbs * std::max(Int128{64}, perLimb);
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
  for (std::int64_t n = 1; n < count && !stopRequested(); ++n) {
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

// The ways to split `count` dice among `values` values, C(count + values -
// 1, values - 1), or more than `cap` where they pass it.
Int128 splitsOf(std::int64_t count, Int128 values, Int128 cap) {
  Int128 splits = 1;
  for (Int128 i = 1; i < values; ++i) {
    splits = splits * (count + i) / i;  // C(count - 1 + i, i), exact
    if (splits > cap) return cap + 1;
  }
  return splits;
}

// The widths (highest less lowest) of the runs of a die's faces without
// gaps: {1..10,1000000} has runs of widths 9 and 0.
std::vector<Int128> runWidths(const Faces& faces) {
  std::vector<FaceRange> ranges = faces.ranges;
  std::ranges::sort(ranges, {}, [](const FaceRange& range) { return range.lo; });
  std::vector<Int128> widths;
  Int128 lo = 0, hi = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0 && ranges[i].lo <= hi + 1) {
      hi = std::max(hi, Int128{ranges[i].hi});
      continue;
    }
    if (i > 0) widths.push_back(hi - lo);
    lo = ranges[i].lo;
    hi = ranges[i].hi;
  }
  if (!ranges.empty()) widths.push_back(hi - lo);
  return widths;
}

namespace {

// The product of two runs of counts, as polynomials in what they add, into
// `product`, whose storage is reused.
template <class C>
void multiplyInto(Dense<C>& product, const Dense<C>& a, const Dense<C>& b) {
  product.low = a.low + b.low;
  product.counts.resize(a.counts.size() + b.counts.size() - 1);
  if (product.counts.size() == 1) {
    product.counts[0] = a.counts[0] * b.counts[0];
    return;
  }
  for (C& count : product.counts)
    count = 0;
  for (std::size_t i = 0; i < a.counts.size(); ++i) {
    if (a.counts[i] == 0) continue;
    for (std::size_t j = 0; j < b.counts.size(); ++j) {
      if (b.counts[j] != 0) product.counts[i + j] += a.counts[i] * b.counts[j];
    }
  }
}

// The most counts splitCounts may hold in its tables of powers.
constexpr Int128 maxSplitTables = Int128{1} << 20;

}  // namespace

// The multiply-adds of splitCounts for `count` dice over runs of these
// widths, or more than `cap`: each run's powers up to `count`, and for each
// split the product of one power of each run, none wider than `count`
// times the widest run. Beyond maxSplitTables counts in its tables, more
// than `cap` too.
Int128 splitWork(std::int64_t count, const std::vector<Int128>& widths, Int128 cap) {
  const Int128 n = count, runs = std::ssize(widths);
  const Int128 splits = splitsOf(count, runs, cap);
  if (splits > cap) return cap + 1;
  Int128 tables = 0, powers = 0, widest = 0;
  for (Int128 width : widths) {
    Int128 counts = (n + 1) + width * (n * (n + 1) / 2);
    tables += counts;
    powers += counts * (width + 1);
    widest = std::max(widest, width);
  }
  if (tables > maxSplitTables) return cap + 1;
  const Int128 product = n * widest + 1;
  const Int128 work = powers + splits * runs * product * product;
  return work > cap ? cap + 1 : work;
}

// The sum of `count` dice by how many show each run of the die's values:
// a split of c_1 + ... + c_g = count dice over the g runs comes up in
// count! / (c_1! ... c_g!) orders, and adds the product of the c_i-th
// powers of the runs, shifted along. A die of few runs far apart
// (d{1,1000}, d{1..10,1000000}) has few splits, however long the range its
// sums spread over. The binomials are divided exactly, so C is an unbounded
// count, or one wide enough for every count of the term.
template <class C>
Counts<C> splitCounts(const Counts<C>& die, std::int64_t count) {
  if (count == 0) return {{0, C(1)}};
  if (die.empty()) return {};
  std::vector<Dense<C>> runs;
  for (const auto& [value, weight] : die) {
    if (runs.empty() || value != runs.back().low + std::ssize(runs.back().counts))
      runs.push_back({value, {}});
    runs.back().counts.push_back(weight);
  }
  const auto n = static_cast<std::size_t>(count);
  // powers[i][c]: run i to the c-th power.
  std::vector<std::vector<Dense<C>>> powers(runs.size(), std::vector<Dense<C>>(n + 1));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    powers[i][0] = {0, {C(1)}};
    for (std::size_t c = 1; c <= n; ++c)
      multiplyInto(powers[i][c], powers[i][c - 1], runs[i]);
  }
  Counts<C> sums;
  // The runs from `run` on take the `left` dice still to place; `ways` and
  // `placed` are the orders and the sums of the dice placed before.
  auto place = [&](auto& self, std::size_t run, std::size_t left, const C& ways,
                   const Dense<C>& placed) -> void {
    Dense<C> next;
    if (run + 1 == runs.size()) {
      multiplyInto(next, placed, powers[run][left]);
      for (std::size_t k = 0; k < next.counts.size(); ++k) {
        if (next.counts[k] != 0)
          sums.emplace_back(next.low + static_cast<Int128>(k), C(ways * next.counts[k]));
      }
      return;
    }
    C binomial(1);  // C(left, c)
    for (std::size_t c = 0; c <= left && !stopRequested(); ++c) {
      if (c > 0) {
        binomial *= left - c + 1;
        binomial /= c;
      }
      multiplyInto(next, placed, powers[run][c]);
      self(self, run + 1, left - c, C(ways * binomial), next);
    }
  };
  place(place, 0, n, C(1), Dense<C>{0, {C(1)}});
  return sortedByValue(std::move(sums));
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

template <class C>
C weightOf(const Dense<C>& dense) {
  C total(0);
  for (const C& count : dense.counts)
    total += count;
  return total;
}

namespace {

template <class C>
void addProduct(C& sum, const C& a, const C& b) {
  sum += a * b;
}

// The sum of what the `kept` highest of `count` dice add (0 < kept < count),
// by order statistics: values are taken from the top down, and at each value
// some c of the m dice not yet placed show it, in C(m, c) H^c ways, where H
// counts the die's cases at that value by what it adds (one entry, its
// weight w, for a die that adds its value; a chain of dice compared one by
// one adds its successes, which vary with the throws behind the same value).
// While fewer than `kept` dice are placed all are kept; ways[j] counts the
// placings of j dice above the current value by what they add. The die that
// completes the kept ones ends the story: of the m dice left, the t still to
// keep show this value, and the rest any value at most this one, with b
// cases below it. Taking the dice in turn, the t-th to show it comes after u
// of the others fell below, so the rest add nothing in
// R(m, t) = sum over u <= m - t of C(t - 1 + u, u) b^u (w + b)^(m - t - u)
// ways beside H^t. Which of dice at the same value are kept does not matter:
// they are alike, so each adds by H whichever it is. The lowest dice are
// taken the same way from the bottom up.
template <class C>
Counts<C> keptCountsIn(const JointCounts<C>& die, std::int64_t count, std::int64_t kept,
                       bool highest) {
  if (count == 0) return {{0, C(1)}};
  if (die.empty()) return {};
  C below(0);
  for (const auto& entry : die)
    below += weightOf(entry.second);
  if (kept <= 0) return {{0, power(below, count)}};
  if (kept >= count) return summedCounts(contributionsOf(die), count);
  // What each value adds, the first to be kept first.
  std::vector<const Dense<C>*> order;
  for (const auto& entry : die)
    order.push_back(&entry.second);
  if (highest) std::ranges::reverse(order);
  auto n = static_cast<std::size_t>(count), k = static_cast<std::size_t>(kept), rest = n - k;
  Int128 low = order.front()->low, high = low;
  for (const Dense<C>* adds : order) {
    low = std::min(low, adds->low);
    high = std::max(high, adds->low + static_cast<Int128>(adds->counts.size()) - 1);
  }
  Int128 span = high - low;
  // choose[m * k + c]: C(m, c), for c < k.
  std::vector<C> choose((n + 1) * k);
  for (std::size_t m = 0; m <= n; ++m) {
    choose[m * k] = C(1);
    for (std::size_t c = 1; c < k && c <= m; ++c)
      choose[m * k + c] = choose[(m - 1) * k + c - 1] + (c < m ? choose[(m - 1) * k + c] : C(0));
  }
  // ways[j][s]: the j dice add up to j * low + s; the tables of all j lie
  // in one run.
  std::vector<std::size_t> sizes(k), starts(k);
  std::size_t cells = 0;
  for (std::size_t j = 0; j < k; ++j) {
    sizes[j] = static_cast<std::size_t>(Int128(j) * span + 1);
    starts[j] = cells;
    cells += sizes[j];
  }
  std::vector<C> table(cells);
  std::vector<C*> ways(k);
  for (std::size_t j = 0; j < k; ++j)
    ways[j] = table.data() + starts[j];
  ways[0][0] = C(1);
  std::vector<C> sums(static_cast<std::size_t>(Int128(k) * span + 1));
  // closing[t]: R(t + count - kept, t), worked out row by row of m - t by
  // R(m, t) = R(m - 1, t - 1) + b R(m - 1, t), R(m, 0) = (w + b)^m and
  // R(t, t) = 1: no power of a wide count, only additions and products by
  // one die's cases.
  std::vector<C> closing(k + 1), ends;
  std::vector<Dense<C>> powers(k + 1);
  std::vector<std::vector<C>> moves(k);
  for (std::size_t f = 0; f < order.size() && !stopRequested(); ++f) {
    const Dense<C>& adds = *order[f];
    C weight = weightOf(adds);
    bool last = f + 1 == order.size();
    C reach = below;
    below -= weight;
    for (C& start : closing)
      start = 1;
    for (std::size_t row = 1; row <= rest; ++row) {
      closing[0] *= reach;
      for (std::size_t t = 1; t <= k; ++t) {
        closing[t] *= below;
        closing[t] += closing[t - 1];
      }
    }
    powers[0].counts.assign(1, C(1));
    for (std::size_t c = 1; c <= k; ++c)
      multiplyInto(powers[c], powers[c - 1], adds);
    // Where H^c starts in the table of j + c dice, beyond where the j start.
    auto shift = [&](std::size_t c) {
      return static_cast<std::size_t>(powers[c].low - Int128(c) * low);
    };
    for (std::size_t j = k; j-- > 0;) {
      std::size_t m = n - j, t = k - j;
      const C& closed = closing[t];
      ends.resize(powers[t].counts.size());
      for (std::size_t i = 0; i < ends.size(); ++i)
        ends[i] = powers[t].counts[i] * closed;
      std::size_t endShift = shift(t);
      for (std::size_t c = 1; c < t && !last; ++c) {
        moves[c].resize(powers[c].counts.size());
        for (std::size_t i = 0; i < moves[c].size(); ++i)
          moves[c][i] = powers[c].counts[i] * choose[m * k + c];
      }
      for (std::size_t s = 0; s < sizes[j]; ++s) {
        if (ways[j][s] == 0) continue;
        const C& w = ways[j][s];
        for (std::size_t i = 0; i < ends.size(); ++i) {
          addProduct(sums[s + endShift + i], w, ends[i]);
        }
        if (last) continue;  // no value is left below for dice still unplaced
        for (std::size_t c = 1; c < t; ++c) {
          std::size_t at = s + shift(c);
          for (std::size_t i = 0; i < moves[c].size(); ++i) {
            addProduct(ways[j + c][at + i], w, moves[c][i]);
          }
        }
      }
    }
  }
  Counts<C> result;
  for (std::size_t s = 0; s < sums.size(); ++s) {
    if (sums[s] != 0)
      result.emplace_back(Int128(k) * low + static_cast<Int128>(s), std::move(sums[s]));
  }
  return result;
}

// Counts that reach no more than total^count: every count of the kernel
// counts some of the cases of the dice, and all of them are sums of
// products of counts, none taken away but a die's from the cases below.
WideCount wideOfCount(UInt128 count) {
  return wideOf(count);
}
template <std::size_t Limbs>
WideCount wideOfCount(const FixedCount<Limbs>& count) {
  return count.wide();
}

template <class F>
F narrowedTo(const WideCount& count) {
  if constexpr (std::is_same_v<F, UInt128>) {
    return narrowOf(count);
  } else {
    return F(count);
  }
}

template <class F>
Counts<WideCount> keptCountsFixed(const JointCounts<WideCount>& die, std::int64_t count,
                                  std::int64_t kept, bool highest) {
  JointCounts<F> fixed;
  fixed.reserve(die.size());
  for (const auto& [value, dense] : die) {
    Dense<F> counts{dense.low, {}};
    counts.counts.reserve(dense.counts.size());
    for (const WideCount& c : dense.counts)
      counts.counts.push_back(narrowedTo<F>(c));
    fixed.emplace_back(value, std::move(counts));
  }
  Counts<WideCount> sums;
  for (const auto& [value, sum] : keptCountsIn(fixed, count, kept, highest))
    sums.emplace_back(value, wideOfCount(sum));
  return sums;
}

// The most the tables of kept dice may hold in fixed widths, which take
// every limb for every count, zeros too.
constexpr Int128 maxFixedTableBytes = Int128{64} << 20;

}  // namespace

// Wide counts of kept dice are counted in a fixed width where the bits of
// total^count are known to fit one, a few limbs more at a time, and its
// tables are not too large; 128 bits are the machine's own.
template <class C>
Counts<C> keptCounts(const JointCounts<C>& die, std::int64_t count, std::int64_t kept,
                     bool highest) {
  if constexpr (std::is_same_v<C, WideCount>) {
    if (count > 0 && kept > 0 && kept < count && !die.empty()) {
      WideCount total(0);
      Int128 low = die.front().second.low, high = low;
      for (const auto& [value, adds] : die) {
        total += weightOf(adds);
        low = std::min(low, adds.low);
        high = std::max(high, adds.low + static_cast<Int128>(adds.counts.size()) - 1);
      }
      const Int128 bits = Int128{count} * static_cast<std::int64_t>(msb(total) + 1);
      if (bits <= 128) return keptCountsFixed<UInt128>(die, count, kept, highest);
      const Int128 limbs = (bits + 63) / 64;
      // The placings of fewer than `kept` dice, by their sums, and the sums.
      const Int128 cells = (high - low) * (Int128{kept} * (kept + 1) / 2) + kept + 1;
      if (cells * 8 * (std::min<Int128>(limbs, 32) + 1) > maxFixedTableBytes)
        return keptCountsIn(die, count, kept, highest);
      if (limbs <= 4) return keptCountsFixed<FixedCount<4>>(die, count, kept, highest);
      if (limbs <= 8) return keptCountsFixed<FixedCount<8>>(die, count, kept, highest);
      if (limbs <= 12) return keptCountsFixed<FixedCount<12>>(die, count, kept, highest);
      if (limbs <= 16) return keptCountsFixed<FixedCount<16>>(die, count, kept, highest);
      if (limbs <= 24) return keptCountsFixed<FixedCount<24>>(die, count, kept, highest);
      if (limbs <= 32) return keptCountsFixed<FixedCount<32>>(die, count, kept, highest);
    }
  }
  return keptCountsIn(die, count, kept, highest);
}

// The kept dice of a die that adds what `contribute` makes of its value.
template <class C>
Counts<C> keptCounts(const Counts<C>& die, std::int64_t count, std::int64_t kept, bool highest,
                     const Contribute& contribute) {
  return keptCounts(jointOf(die, contribute), count, kept, highest);
}

// The count types of the statistics: 64 bits that wrap, 128 bits for sums
// by splits whose cases fit 64, and counts without a ceiling; and whether a
// case is reached at all, for the bounds.
#define KESTRUNE_DIE_COUNTS(C)                                                                     \
  template C power<C>(C, std::int64_t);                                                            \
  template C totalOf<C>(const Counts<C>&);                                                         \
  template C weightOf<C>(const Dense<C>&);                                                         \
  template Counts<C> faceCounts<C>(const Faces&);                                                  \
  template Counts<C> rerolledCounts<C>(const Counts<C>&, const Modifiers&);                        \
  template Counts<C> mappedCounts<C>(const Counts<C>&, const Contribute&);                         \
  template Counts<C> explodedCounts<C>(const Counts<C>&, const Modifiers&, std::int64_t,           \
                                       const Contribute&);                                         \
  template JointCounts<C> jointOf<C>(const Counts<C>&, const Contribute&);                         \
  template JointCounts<C> explodedJointCounts<C>(const Counts<C>&, const Modifiers&, std::int64_t, \
                                                 const Contribute&);                               \
  template Counts<C> contributionsOf<C>(const JointCounts<C>&);                                    \
  template Counts<C> summedCounts<C>(const Counts<C>&, std::int64_t);                              \
  template Counts<C> extremeCounts<C>(const Counts<C>&, std::int64_t, bool);                       \
  template Counts<C> keptCounts<C>(const JointCounts<C>&, std::int64_t, std::int64_t, bool);       \
  template Counts<C> keptCounts<C>(const Counts<C>&, std::int64_t, std::int64_t, bool,             \
                                   const Contribute&);

KESTRUNE_DIE_COUNTS(std::uint64_t)
KESTRUNE_DIE_COUNTS(UInt128)
KESTRUNE_DIE_COUNTS(WideCount)
#undef KESTRUNE_DIE_COUNTS

template Counts<Reached> faceCounts<Reached>(const Faces&);
template Counts<Reached> rerolledCounts<Reached>(const Counts<Reached>&, const Modifiers&);
template Counts<Reached> explodedCounts<Reached>(const Counts<Reached>&, const Modifiers&,
                                                 std::int64_t, const Contribute&);
template JointCounts<Reached> jointOf<Reached>(const Counts<Reached>&, const Contribute&);
template JointCounts<Reached> explodedJointCounts<Reached>(const Counts<Reached>&, const Modifiers&,
                                                           std::int64_t, const Contribute&);

template Counts<std::uint64_t> widened<std::uint64_t>(const Counts<std::uint64_t>&);
template Counts<UInt128> widened<UInt128>(const Counts<std::uint64_t>&);
template Counts<WideCount> widened<WideCount>(const Counts<std::uint64_t>&);
template JointCounts<WideCount> widened<WideCount>(const JointCounts<std::uint64_t>&);

template Counts<UInt128> splitCounts<UInt128>(const Counts<UInt128>&, std::int64_t);
template Counts<WideCount> splitCounts<WideCount>(const Counts<WideCount>&, std::int64_t);

template Counts<WideCount> packedPower<WideCount>(const Counts<std::uint64_t>&, std::int64_t);
template Counts<WideCount> recurredPower<WideCount>(const Counts<std::uint64_t>&, std::int64_t);
template Counts<WideCount> poweredCounts<WideCount>(const Counts<std::uint64_t>&, std::int64_t);

}  // namespace kestrune::dice
