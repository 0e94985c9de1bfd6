#pragma once

// The kernels of groups.h, written once over the count type. groups.cpp
// makes them for 64-bit counts and groups_wide.cpp for wide ones, each in a
// unit of its own: a process that counts in 64 bits, as nearly every one
// does, then runs code that lies together rather than among the wide
// kernels, and touches fewer pages of the program.

#include "core/groups.h"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/algebra.h"
#include "core/bounds.h"
#include "core/cancel.h"
#include "core/dice_counts.h"

namespace kestrune {
namespace {

using Value = Int128;

constexpr std::int64_t maxCases = std::numeric_limits<std::int64_t>::max();

// Where a group's counts are worked out: 64-bit counts on unsigned bits,
// which wrap rather than overflow; wide counts in 128 bits where the total
// fits them (no count of the work is larger than the total), in GMP beyond.
template <class Count, class Kernel>
decltype(auto) withCounts(const WideCount& cases, Kernel kernel) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    return kernel(std::uint64_t{0});
  } else {
    if (cases <= 0 || msb(cases) < 128) return kernel(UInt128{0});
    return kernel(WideCount{0});
  }
}

// A count of up to 128 bits made wide in one step: most fit one limb.
WideCount madeWide(UInt128 count) {
  if (count >> 64 == 0) return WideCount(static_cast<std::uint64_t>(count));
  const std::uint64_t limbs[2] = {static_cast<std::uint64_t>(count),
                                  static_cast<std::uint64_t>(count >> 64)};
  WideCount wide;
  mpz_import(wide.backend().data(), 2, -1, sizeof(std::uint64_t), 0, 0, limbs);
  return wide;
}

template <class A>
A countIn(std::int64_t count, A) {
  return static_cast<std::uint64_t>(count);
}
// Each unit uses the overloads of its own count type only.
[[maybe_unused]] UInt128 countIn(const WideCount& count, UInt128) {
  return narrowOf(count);
}
[[maybe_unused]] WideCount countIn(const WideCount& count, WideCount) {
  return count;
}

template <class Count>
Count countOut(std::uint64_t count) {
  return static_cast<std::int64_t>(count);
}
template <class Count>
Count countOut(UInt128 count) {
  return madeWide(count);
}
template <class Count>
Count countOut(WideCount&& count) {
  return std::move(count);
}

// The arithmetic of a count type: 64-bit counts on unsigned bits.
template <class Count>
using Arith = std::conditional_t<std::is_same_v<Count, std::int64_t>, std::uint64_t, WideCount>;

// The low 64 bits of a count of 0 or more: a 64-bit count that wraps.
std::uint64_t lowBits(const WideCount& count) {
  return mpz_getlimbn(count.backend().data(), 0);
}

template <class Count>
WideCount exactTotal(const DistributionOf<Count>& d) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    return madeWide(static_cast<UInt128>(totalOf(d)));
  } else {
    return totalOf(d);
  }
}

// A scale worked out exactly, as the count's arithmetic holds it.
template <class Count>
Arith<Count> scaleOf(const WideCount& scale) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    return lowBits(scale);
  } else {
    return scale;
  }
}

WideCount lcmOf(const WideCount& a, const WideCount& b) {
  WideCount result;
  mpz_lcm(result.backend().data(), a.backend().data(), b.backend().data());
  return result;
}

std::int64_t wrappedValue(Value value) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(value));
}

// (value, count) pairs in any order made a distribution: values past either
// end of the 64-bit range wrap, as every value does, equal values are added
// and counts of 0 left out.
template <class Count, class A>
DistributionOf<Count> distributionOf(std::vector<std::pair<Value, A>>&& pairs) {
  auto byValue = [](const auto& entry) { return entry.first; };
  for (auto& entry : pairs)
    entry.first = wrappedValue(entry.first);
  if (!std::ranges::is_sorted(pairs, {}, byValue)) std::ranges::sort(pairs, {}, byValue);
  typename DistributionOf<Count>::sequence_type entries;
  entries.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size();) {
    A sum = std::move(pairs[i].second);
    std::size_t j = i + 1;
    for (; j < pairs.size() && pairs[j].first == pairs[i].first; ++j)
      sum += pairs[j].second;
    if (sum != 0)
      entries.emplace_back(static_cast<std::int64_t>(pairs[i].first),
                           countOut<Count>(std::move(sum)));
    i = j;
  }
  DistributionOf<Count> d;
  d.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
  return d;
}

// Estimated steps of one multiply-add of counts: the machine's own up to
// 128 bits, a call into GMP and a loop over the limbs beyond.
Int128 countFactor(bool wide, const WideCount& cases) {
  if (!wide) return 1;
  std::int64_t bits = bitsOf(cases);
  if (bits <= 128) return 2;
  return 11 + (bits + 255) / 256;
}

// What a member adds to the count: its value, or its net successes.
struct Contribution {
  const dice::Modifiers* points = nullptr;  // none: the value itself
  Value operator()(Value value) const {
    if (points == nullptr) return value;
    return points->net(static_cast<std::int64_t>(value));
  }
};

// The selection as the kept members, `kept` of `count`, the highest or the
// lowest.
struct Keeping {
  std::int64_t count = 0;
  std::int64_t kept = 0;
  bool highest = true;
};

Keeping keepingOf(std::int64_t count, Selector selector) {
  std::int64_t n = std::clamp<std::int64_t>(selector.n, 0, count);
  switch (selector.selection) {
    case Selection::all:
      return {count, count, true};
    case Selection::keepHighest:
      return {count, n, true};
    case Selection::keepLowest:
      return {count, n, false};
    case Selection::dropHighest:
      return {count, count - n, false};
    case Selection::dropLowest:
      return {count, count - n, true};
  }
  return {count, count, true};
}

// The distinct members of a group, alike ones put together.
template <class Count>
struct Kind {
  const DistributionOf<Count>* outcomes = nullptr;
  std::int64_t copies = 0;
};

template <class Count>
std::vector<Kind<Count>> kindsOf(std::span<const GroupMember<Count>> members) {
  std::vector<Kind<Count>> kinds;
  for (const GroupMember<Count>& member : members) {
    if (member.copies <= 0 || member.outcomes == nullptr) continue;
    auto same = std::ranges::find_if(kinds, [&](const Kind<Count>& kind) {
      return kind.outcomes == member.outcomes || *kind.outcomes == *member.outcomes;
    });
    if (same != kinds.end()) {
      same->copies += member.copies;
    } else {
      kinds.push_back({member.outcomes, member.copies});
    }
  }
  // The largest first: the state of the count by thresholds grows with the
  // members taken, so the many alike are taken while it is small. Kinds of
  // as many copies stay in the order written; there are few, each found
  // among those before it already.
  for (std::size_t i = 1; i < kinds.size(); ++i) {
    for (std::size_t j = i; j > 0 && kinds[j - 1].copies < kinds[j].copies; --j)
      std::swap(kinds[j - 1], kinds[j]);
  }
  return kinds;
}

template <class Count>
std::int64_t memberCount(const std::vector<Kind<Count>>& kinds) {
  std::int64_t count = 0;
  for (const Kind<Count>& kind : kinds)
    count += kind.copies;
  return count;
}

template <class Count>
WideCount casesOf(const std::vector<Kind<Count>>& kinds) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    // Most groups of 64-bit counts have fewer than 2^128 cases, counted
    // without a wide number until they pass it.
    UInt128 product = 1;
    bool fits = true;
    for (const Kind<Count>& kind : kinds) {
      const auto total = static_cast<UInt128>(totalOf(*kind.outcomes));
      for (std::int64_t c = 0; c < kind.copies && fits && total != 1; ++c)
        fits = !__builtin_mul_overflow(product, total, &product);
    }
    if (fits) return madeWide(product);
  }
  WideCount cases = 1;
  for (const Kind<Count>& kind : kinds) {
    WideCount power;
    WideCount total = exactTotal(*kind.outcomes);
    mpz_pow_ui(power.backend().data(), total.backend().data(),
               static_cast<unsigned long>(kind.copies));
    cases *= power;
  }
  return cases;
}

// ---- All members kept: a sum of independent members ----

// A member as what it adds: its own distribution, or the nets of its values,
// which lie from -1 to 2 and are tallied in place.
template <class Count>
DistributionOf<Count> addedOf(const DistributionOf<Count>& d, Contribution contribute) {
  if (contribute.points == nullptr) return d;
  std::array<Arith<Count>, 4> tally{};
  for (const auto& [value, count] : d)
    tally[static_cast<std::size_t>(contribute(value) + 1)] += countIn(count, Arith<Count>{});
  typename DistributionOf<Count>::sequence_type entries;
  for (std::size_t i = 0; i < tally.size(); ++i) {
    if (tally[i] != 0)
      entries.emplace_back(static_cast<std::int64_t>(i) - 1, countOut<Count>(std::move(tally[i])));
  }
  DistributionOf<Count> added;
  added.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
  return added;
}

template <class Count>
DistributionOf<Count> plus(const DistributionOf<Count>& a, const DistributionOf<Count>& b,
                           std::int64_t countBits) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    // Small members close together, as counts of successes are, add in one
    // table of their sums, without planning the general combination.
    if (!a.empty() && !b.empty() && a.size() * b.size() <= 4096) {
      const Value low = Value{a.begin()->first} + b.begin()->first;
      const Value high = Value{a.rbegin()->first} + b.rbegin()->first;
      if (high - low <= 4 * static_cast<Value>(a.size() + b.size()) + 64 &&
          low >= std::numeric_limits<std::int64_t>::min() &&
          high <= std::numeric_limits<std::int64_t>::max()) {
        std::vector<std::uint64_t> table(static_cast<std::size_t>(high - low) + 1, 0);
        for (const auto& [x, n] : a) {
          for (const auto& [y, m] : b)
            table[static_cast<std::size_t>(Value{x} + y - low)] +=
                static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(m);
        }
        typename DistributionOf<Count>::sequence_type entries;
        for (std::size_t i = 0; i < table.size(); ++i) {
          if (table[i] != 0)
            entries.emplace_back(static_cast<std::int64_t>(low + static_cast<Value>(i)),
                                 static_cast<std::int64_t>(table[i]));
        }
        DistributionOf<Count> sum;
        sum.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
        return sum;
      }
    }
  }
  auto sum = combineBy(Combiner::add, a, b, planOf(Combiner::add, a, b),
                       std::numeric_limits<std::size_t>::max(), countBits);
  return sum ? std::move(*sum) : DistributionOf<Count>{};
}

// Whether a wide power of one member is the power of a polynomial
// (dice::poweredCounts) rather than one member added at a time: where its
// counts fit 64 bits and its values lie close together.
template <class Count>
bool powersAsPolynomial(const DistributionOf<Count>& d, std::int64_t copies,
                        std::int64_t countBits) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    return false;
  } else {
    if (copies < 2 || countBits <= 128 || d.size() < 2) return false;
    if (bitsOf(totalOf(d)) > 63) return false;
    Int128 span = Int128{d.rbegin()->first} - d.begin()->first;
    return span <= 16 * static_cast<Int128>(d.size());
  }
}

template <class Count>
DistributionOf<Count> powerOf(const DistributionOf<Count>& d, std::int64_t copies,
                              std::int64_t countBits) {
  if constexpr (std::is_same_v<Count, WideCount>) {
    if (powersAsPolynomial(d, copies, countBits)) {
      dice::Counts<std::uint64_t> die;
      for (const auto& [value, count] : d)
        die.emplace_back(value, lowBits(count));
      std::vector<std::pair<Value, WideCount>> pairs;
      for (auto& [value, count] : dice::poweredCounts<WideCount>(die, copies))
        pairs.emplace_back(value, std::move(count));
      return distributionOf<Count>(std::move(pairs));
    }
  }
  DistributionOf<Count> sum = d;
  for (std::int64_t n = 1; n < copies && !stopRequested(); ++n)
    sum = plus(sum, d, countBits);
  return sum;
}

template <class Count>
DistributionOf<Count> sumOfAll(const std::vector<Kind<Count>>& kinds, Contribution contribute,
                               std::int64_t countBits) {
  DistributionOf<Count> sum;
  sum.emplace(0, Count(1));
  for (const Kind<Count>& kind : kinds) {
    if (stopRequested()) return {};
    sum =
        plus(sum, powerOf(addedOf(*kind.outcomes, contribute), kind.copies, countBits), countBits);
  }
  return sum;
}

// ---- The kept members' values, in the count's own arithmetic ----

// One value of a member: its key orders the members (the value, or its
// negation where the lowest are kept), `adds` is what it adds.
template <class A>
struct Entry {
  Value key = 0;
  Value adds = 0;
  A count{};
};

template <class A>
struct Member {
  std::vector<Entry<A>> entries;  // ascending by key
  std::int64_t copies = 0;
  A total{};
};

template <class A, class Count>
std::vector<Member<A>> membersIn(const std::vector<Kind<Count>>& kinds, Contribution contribute,
                                 bool highest) {
  std::vector<Member<A>> members;
  for (const Kind<Count>& kind : kinds) {
    Member<A> member;
    member.copies = kind.copies;
    member.total = 0;
    member.entries.reserve(kind.outcomes->size());
    for (const auto& [value, count] : *kind.outcomes) {
      A in = countIn(count, A{});
      member.total += in;
      member.entries.push_back({highest ? Value{value} : -Value{value}, contribute(value), in});
    }
    if (!highest) std::ranges::reverse(member.entries);
    members.push_back(std::move(member));
  }
  return members;
}

// Values appended a run at a time, each run ascending, made ascending and
// each once: the runs merged in place where they are few, sorted where many.
inline void distinctAscending(std::vector<Value>& values, const std::vector<std::size_t>& ends) {
  if (ends.size() <= 8) {
    for (std::size_t r = 1; r < ends.size(); ++r)
      std::inplace_merge(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(ends[r - 1]),
                         values.begin() + static_cast<std::ptrdiff_t>(ends[r]));
  } else {
    std::ranges::sort(values);
  }
  auto [first, last] = std::ranges::unique(values);
  values.erase(first, last);
}

// Every key some member has, ascending.
template <class A>
std::vector<Value> keysOf(const std::vector<Member<A>>& members) {
  std::vector<Value> keys;
  std::vector<std::size_t> ends;
  for (const Member<A>& member : members) {
    for (const Entry<A>& entry : member.entries)
      keys.push_back(entry.key);
    ends.push_back(keys.size());
  }
  distinctAscending(keys, ends);
  return keys;
}

// One kept member, the highest: the cases where every member is at most a
// key t, less those where every one is below it, each power of the
// members' cases at most t.
template <class A>
std::vector<std::pair<Value, A>> extremeOf(const std::vector<Member<A>>& members) {
  std::vector<Value> keys = keysOf(members);
  std::vector<std::size_t> at(members.size(), 0);
  std::vector<A> below(members.size(), A(0));
  std::vector<std::pair<Value, A>> result;
  result.reserve(keys.size());
  A before(0);  // the cases with every member below the key
  for (Value key : keys) {
    if (stopRequested()) return {};
    A all(1);
    Value adds = 0;
    for (std::size_t g = 0; g < members.size(); ++g) {
      const Member<A>& member = members[g];
      while (at[g] < member.entries.size() && member.entries[at[g]].key <= key) {
        if (member.entries[at[g]].key == key) adds = member.entries[at[g]].adds;
        below[g] += member.entries[at[g]].count;
        ++at[g];
      }
      all *= dice::power(below[g], member.copies);
    }
    result.emplace_back(adds, A(all - before));
    before = std::move(all);
  }
  return result;
}

// Counts by the sum of what some members add, in one flat buffer shared by
// every table of the count by thresholds: a table of n members spans n *
// span + 1 sums from n times the lowest that one adds, of which the cases
// lie from `lo` to `hi`. Nothing is allocated once the count starts.
struct Row {
  std::size_t at = 0;  // where its sums start in the buffer
  std::size_t lo = 1, hi = 0;
  bool empty() const { return lo > hi; }
};

template <class A>
void clearRow(std::vector<A>& buffer, Row& row) {
  for (std::size_t i = row.lo; i <= row.hi && !row.empty(); ++i)
    buffer[row.at + i] = 0;
  row.lo = 1;
  row.hi = 0;
}

// target += scale * p * q, the sums of the two added.
template <class A>
void addProduct(std::vector<A>& buffer, Row& target, const Row& p, const Row& q, const A& scale) {
  if (p.empty() || q.empty() || scale == 0) return;
  if (target.empty()) {
    target.lo = p.lo + q.lo;
    target.hi = p.hi + q.hi;
  } else {
    target.lo = std::min(target.lo, p.lo + q.lo);
    target.hi = std::max(target.hi, p.hi + q.hi);
  }
  const A* left = buffer.data() + p.at;
  const A* right = buffer.data() + q.at;
  A* out = buffer.data() + target.at;
  for (std::size_t i = p.lo; i <= p.hi; ++i) {
    if (left[i] == 0) continue;
    A scaled = left[i] * scale;
    for (std::size_t j = q.lo; j <= q.hi; ++j) {
      if (right[j] != 0) out[i + j] += scaled * right[j];
    }
  }
}

// target += scale * p, over the same sums.
template <class A>
void addScaled(std::vector<A>& buffer, Row& target, const Row& p, const A& scale) {
  if (p.empty() || scale == 0) return;
  if (target.empty()) {
    target.lo = p.lo;
    target.hi = p.hi;
  } else {
    target.lo = std::min(target.lo, p.lo);
    target.hi = std::max(target.hi, p.hi);
  }
  const A* from = buffer.data() + p.at;
  A* out = buffer.data() + target.at;
  for (std::size_t i = p.lo; i <= p.hi; ++i) {
    if (from[i] != 0) out[i] += from[i] * scale;
  }
}

// C(n, j) for n up to `rows` and j up to `columns`, by Pascal's rule so that
// 64-bit ones wrap as counts do.
template <class A>
struct Binomials {
  std::size_t columns = 0;
  std::vector<A> table;
  Binomials(std::size_t rows, std::size_t most)
      : columns(most + 1), table((rows + 1) * (most + 1), A(0)) {
    for (std::size_t n = 0; n <= rows; ++n) {
      table[n * columns] = 1;
      for (std::size_t j = 1; j <= most && j <= n; ++j)
        table[n * columns + j] = at(n - 1, j - 1) + (j < n ? at(n - 1, j) : A(0));
    }
  }
  const A& at(std::size_t n, std::size_t j) const { return table[n * columns + j]; }
};

// The `kept` highest of mixed members (1 < kept < members), by the key t of
// the last member kept. That member is the kept-th highest exactly where
// fewer than `kept` members lie above t and at least `kept` at t or above.
// For each t the members are taken one kind at a time, in a state of a
// members above t (a < kept) and e at t, e held at most kept - a, which is
// all that decides whether enough reach t; the state counts the cases by
// what the a members above add. Of a kind of m copies, i above, j at t and
// the rest below come up in C(m, i) C(m - i, j) ways, times the i-th power
// of its values above, w^j of its cases at t and b^(m - i - j) below; the
// j that fill the state count together, as (w + b)^(m - i) less the fewer.
// The kept members at t add what t adds, kept - a times.
template <class A>
std::vector<std::pair<Value, A>> keptByThreshold(const std::vector<Member<A>>& members,
                                                 std::int64_t kept) {
  const auto k = static_cast<std::size_t>(kept);
  Value lowest = members.front().entries.front().adds, highest = lowest;
  std::int64_t mostCopies = 0;
  for (const Member<A>& member : members) {
    mostCopies = std::max(mostCopies, member.copies);
    for (const Entry<A>& entry : member.entries) {
      lowest = std::min(lowest, entry.adds);
      highest = std::max(highest, entry.adds);
    }
  }
  const auto span = static_cast<std::size_t>(highest - lowest);
  const Binomials<A> choose(static_cast<std::size_t>(mostCopies), k);
  // The tables: the states and the next states, [a][e] at a * (k + 1) + e,
  // the powers of a kind's values above t, one placing and those values.
  std::size_t size = 0;
  auto table = [&](std::size_t n) {
    Row row{size};
    size += n * span + 1;
    return row;
  };
  std::vector<Row> states(k * (k + 1)), next(k * (k + 1)), powers(k);
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t e = 0; e <= k - a; ++e) {
      states[a * (k + 1) + e] = table(a);
      next[a * (k + 1) + e] = table(a);
    }
    powers[a] = table(a);
  }
  Row placed = table(k - 1), above = table(1);
  std::vector<A> buffer(size, A(0));
  std::vector<A> ofBelow(static_cast<std::size_t>(mostCopies) + 1), ofAt(k + 1),
      spread(static_cast<std::size_t>(mostCopies) + 1);
  std::vector<A> sums(k * span + 1, A(0));  // sums[i]: adds k * lowest + i
  auto clearAll = [&](std::vector<Row>& rows) {
    for (Row& row : rows)
      clearRow(buffer, row);
  };
  auto one = [&](Row& row) {
    clearRow(buffer, row);
    buffer[row.at] = 1;
    row.lo = row.hi = 0;
  };
  // The members of the kinds after each: a state that they cannot fill is
  // never full, and is not counted.
  std::vector<std::size_t> after(members.size(), 0);
  for (std::size_t g = members.size() - 1; g > 0; --g)
    after[g - 1] = after[g] + static_cast<std::size_t>(members[g].copies);
  for (Value t : keysOf(members)) {
    if (stopRequested()) return {};
    clearAll(states);
    one(states[0]);
    Value adds = 0;
    for (std::size_t g = 0; g < members.size(); ++g) {
      const Member<A>& member = members[g];
      const auto m = static_cast<std::size_t>(member.copies);
      // Its values above t, as one member adds them, and its cases at t and below.
      clearRow(buffer, above);
      A at(0), weightAbove(0);
      for (const Entry<A>& entry : member.entries) {
        if (entry.key > t) {
          const auto i = static_cast<std::size_t>(entry.adds - lowest);
          buffer[above.at + i] += entry.count;
          if (above.empty()) {
            above.lo = above.hi = i;
          } else {
            above.lo = std::min(above.lo, i);
            above.hi = std::max(above.hi, i);
          }
          weightAbove += entry.count;
        } else if (entry.key == t) {
          at = entry.count;
          adds = entry.adds;
        }
      }
      A below = member.total - at - weightAbove;
      const std::size_t most = std::min(m, k - 1);
      // The i-th power of the values above, i from 1: the first is they.
      auto power = [&](std::size_t i) -> const Row& { return i == 1 ? above : powers[i]; };
      for (std::size_t i = 2; i <= most; ++i) {
        clearRow(buffer, powers[i]);
        addProduct(buffer, powers[i], power(i - 1), above, A(1));
      }
      // b^n, w^j and (w + b)^n for n up to m.
      ofBelow[0] = spread[0] = ofAt[0] = 1;
      for (std::size_t n = 1; n <= m; ++n) {
        ofBelow[n] = ofBelow[n - 1] * below;
        spread[n] = spread[n - 1] * A(at + below);
      }
      for (std::size_t j = 1; j <= k; ++j)
        ofAt[j] = ofAt[j - 1] * at;
      clearAll(next);
      for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t e = 0; e <= k - a; ++e) {
          const Row& from = states[a * (k + 1) + e];
          if (from.empty()) continue;
          for (std::size_t i = 0; i <= most && a + i < k; ++i) {
            if (i > 0 && power(i).empty()) continue;
            const std::size_t rest = m - i, cap = k - a - i;
            if (e + rest + after[g] < cap) continue;
            // None above is the state itself.
            if (i > 0) {
              clearRow(buffer, placed);
              addProduct(buffer, placed, from, power(i), choose.at(m, i));
            }
            const Row& source = i > 0 ? placed : from;
            Row* to = next.data() + (a + i) * (k + 1);
            // j at t, each on its own while the state is not full.
            A fewer(0);
            std::size_t j = 0;
            for (; e + j < cap && j <= rest; ++j) {
              A ways = choose.at(rest, j) * ofAt[j] * ofBelow[rest - j];
              fewer += ways;
              if (e + j + after[g] >= cap) addScaled(buffer, to[e + j], source, ways);
            }
            if (j <= rest) addScaled(buffer, to[cap], source, A(spread[rest] - fewer));
          }
        }
      }
      std::swap(states, next);
    }
    for (std::size_t a = 0; a < k; ++a) {
      const Row& full = states[a * (k + 1) + k - a];
      const auto base = static_cast<std::size_t>(Value(k - a) * (adds - lowest));
      for (std::size_t i = full.lo; i <= full.hi && !full.empty(); ++i) {
        if (buffer[full.at + i] != 0) sums[base + i] += buffer[full.at + i];
      }
    }
  }
  std::vector<std::pair<Value, A>> result;
  for (std::size_t i = 0; i < sums.size(); ++i) {
    if (sums[i] != 0) result.emplace_back(Value(k) * lowest + Value(i), std::move(sums[i]));
  }
  return result;
}

// The kept members of one kind alike, by order statistics.
template <class A>
std::vector<std::pair<Value, A>> keptAlike(const Member<A>& member, std::int64_t kept,
                                           bool highest) {
  dice::JointCounts<A> joint;
  // Back to ascending values, each by what it adds.
  std::vector<Entry<A>> entries = member.entries;
  if (!highest) std::ranges::reverse(entries);
  for (Entry<A>& entry : entries) {
    Value value = highest ? entry.key : -entry.key;
    joint.emplace_back(value, dice::Dense<A>{entry.adds, {std::move(entry.count)}});
  }
  return dice::keptCounts(joint, member.copies, kept, highest);
}

template <class Count>
DistributionOf<Count> selectedOf(std::span<const GroupMember<Count>> group, Selector selector,
                                 Contribution contribute) {
  std::vector<Kind<Count>> kinds = kindsOf(group);
  for (const Kind<Count>& kind : kinds) {
    if (kind.outcomes->empty()) return {};
  }
  Keeping keeping = keepingOf(memberCount(kinds), selector);
  WideCount cases = casesOf(kinds);
  if (keeping.kept == 0) {
    DistributionOf<Count> nothing;
    if constexpr (std::is_same_v<Count, std::int64_t>) {
      nothing.emplace_hint(nothing.end(), 0, static_cast<std::int64_t>(lowBits(cases)));
    } else {
      nothing.emplace_hint(nothing.end(), 0, std::move(cases));
    }
    return nothing;
  }
  std::int64_t countBits = std::is_same_v<Count, std::int64_t> ? 0 : bitsOf(cases);
  if (keeping.kept == keeping.count) return sumOfAll(kinds, contribute, countBits);
  return withCounts<Count>(cases, [&](auto zero) {
    using A = decltype(zero);
    std::vector<Member<A>> members = membersIn<A>(kinds, contribute, keeping.highest);
    std::vector<std::pair<Value, A>> pairs;
    if (keeping.kept == 1) {
      pairs = extremeOf(members);
    } else if (members.size() == 1) {
      pairs = keptAlike(members.front(), keeping.kept, keeping.highest);
    } else {
      pairs = keptByThreshold(members, keeping.kept);
    }
    return distributionOf<Count>(std::move(pairs));
  });
}

// ---- Costs ----

constexpr Int128 stepsPerKernel = 300;      // setting up, allocating, merging the results
constexpr Int128 stepsPerMemberEntry = 10;  // read, keyed, sorted
constexpr Int128 stepsPerResultEntry = 20;
constexpr Int128 stepsPerState = 40;  // a state of the count by thresholds, at each kind
// A part of the work grows past this before the rest is estimated, and the
// kernel is refused on it: no bound is anywhere near.
constexpr Int128 beyondBounds = Int128{maxSteps} * 1000;

template <class Count>
Int128 spanOfAdds(const std::vector<Kind<Count>>& kinds, Contribution contribute,
                  std::size_t& values) {
  Value lowest = 0, highest = 0;
  bool first = true;
  std::vector<Value> keys;
  std::vector<std::size_t> ends;
  for (const Kind<Count>& kind : kinds) {
    for (const auto& entry : *kind.outcomes) {
      Value adds = contribute(entry.first);
      if (first || adds < lowest) lowest = adds;
      if (first || adds > highest) highest = adds;
      first = false;
      keys.push_back(entry.first);
    }
    ends.push_back(keys.size());
  }
  distinctAscending(keys, ends);
  values = keys.size();
  return highest - lowest;
}

// The count by thresholds at one key: each kind taken from every state it
// can reach, each placing of i members above convolved and spread over the
// states it fills. Rounded up where it cannot be known.
template <class Count>
Int128 thresholdSteps(const std::vector<Kind<Count>>& kinds, Contribution contribute, Int128 k,
                      Int128 span) {
  Int128 steps = 0, placed = 0, reach = 0;  // reach: what the members placed span
  for (const Kind<Count>& kind : kinds) {
    const Int128 m = kind.copies;
    Value lo = contribute(kind.outcomes->begin()->first), hi = lo;
    for (const auto& entry : *kind.outcomes) {
      lo = std::min(lo, contribute(entry.first));
      hi = std::max(hi, contribute(entry.first));
    }
    const Int128 own = hi - lo;  // what one member of the kind spans
    for (Int128 a = 0; a < k && a <= placed; ++a) {
      const Int128 states = std::min(k - a, placed - a) + 1;
      // The sums a state holds lie within what its members reach, and the
      // products skip the counts of 0 around them.
      const Int128 width = std::min(a * span, reach) + 1;
      for (Int128 i = 0; i <= m && a + i < k; ++i) {
        const Int128 placedWidth = (a + i) * span + 1;
        const Int128 targets = std::min(k - a - i, m - i) + 1;
        steps += states * (width * (i * own + 1) + targets * placedWidth + stepsPerState);
      }
      if (steps > beyondBounds) return steps;
    }
    placed += m;
    reach += std::min(m, k) * own;
  }
  return steps;
}

template <class Count>
KernelCost selectedCost(std::span<const GroupMember<Count>> group, Selector selector,
                        Contribution contribute) {
  std::vector<Kind<Count>> kinds = kindsOf(group);
  KernelCost cost;
  cost.steps = stepsPerKernel;
  Int128 entries = 0;
  for (const Kind<Count>& kind : kinds) {
    entries += std::ssize(*kind.outcomes);
    if (kind.outcomes->empty()) return cost;
  }
  cost.steps += entries * stepsPerMemberEntry;
  cost.cases = casesOf(kinds);
  Keeping keeping = keepingOf(memberCount(kinds), selector);
  const bool wide = std::is_same_v<Count, WideCount>;
  const Int128 factor = countFactor(wide, cost.cases);
  const Int128 k = keeping.kept;
  std::size_t values = 0;
  const Int128 span = spanOfAdds(kinds, contribute, values);
  if (k == 0) {
    cost.outcomes = 1;
    return cost;
  }
  if (keeping.kept == keeping.count) {
    // Each kind's power one member added at a time (a sliding window where
    // the member has one count for every value of its range, every pair
    // otherwise), or as the power of a polynomial, then added to the kinds
    // before it.
    Int128 sums = 1, work = 0;
    for (const Kind<Count>& kind : kinds) {
      DistributionOf<Count> added = addedOf(*kind.outcomes, contribute);
      const Int128 size = std::ssize(added);
      const Int128 memberSpan = Int128{added.rbegin()->first} - added.begin()->first;
      const bool window =
          memberSpan + 1 == size && std::ranges::all_of(added, [&](const auto& entry) {
            return entry.second == added.begin()->second;
          });
      Int128 own = 0, ownValues = memberSpan + 1;
      for (Int128 n = 1; n < kind.copies && own <= beyondBounds; ++n) {
        own += window ? 2 * (ownValues + size) : ownValues * size;
        ownValues += memberSpan;
      }
      own *= factor;
      if (powersAsPolynomial(added, kind.copies, bitsOf(cost.cases))) {
        // Made wide again and merged, as many steps as the power itself.
        own = 2 * dice::powerCost(kind.copies, static_cast<Value>(memberSpan), size,
                                  bitsOf(exactTotal(added)))
                      .least();
      }
      work += own + sums * ownValues * factor;
      sums += ownValues - 1;
      if (work > beyondBounds) break;
    }
    cost.steps += work + sums * stepsPerResultEntry;
    cost.outcomes = sums;
    return cost;
  }
  const Int128 v = static_cast<Int128>(values);
  if (k == 1) {
    // At each key a power of each kind's cases, wide ones of many limbs
    // multiplied in more than linear time.
    Int128 perKey = 0;
    for (const Kind<Count>& kind : kinds) {
      const Int128 limbs = wide ? bitsOf(exactTotal(*kind.outcomes)) * kind.copies / 64 + 1 : 0;
      perKey += (2 + std::bit_width(static_cast<std::uint64_t>(kind.copies))) * factor +
                limbs * limbs / 4;
    }
    cost.steps += v * perKey + v * stepsPerResultEntry;
    cost.outcomes = v;
    return cost;
  }
  cost.outcomes = k * span + 1;
  if (kinds.size() == 1) {
    // keptCounts: at each value, the closing terms of the members dropped,
    // and each placing of j kept members moved on over the k - j to come.
    const Int128 rest = keeping.count - k;
    const Int128 perValue = 2 * rest * k + k * (k + 1) / 2 + span * (k * k * k - k) / 6;
    cost.steps += v * perValue * factor + cost.outcomes * stepsPerResultEntry;
    return cost;
  }
  Int128 perKey = thresholdSteps(kinds, contribute, k, span);
  if (perKey > beyondBounds) perKey = beyondBounds;
  cost.steps += v * perKey * factor + cost.outcomes * stepsPerResultEntry;
  return cost;
}

}  // namespace

template <class Count>
DistributionOf<Count> groupOf(std::span<const GroupMember<Count>> members, Selector selector) {
  return selectedOf(members, selector, Contribution{});
}

template <class Count>
KernelCost groupCost(std::span<const GroupMember<Count>> members, Selector selector) {
  return selectedCost(members, selector, Contribution{});
}

template <class Count>
DistributionOf<Count> successesOf(std::span<const GroupMember<Count>> members, Selector selector,
                                  const dice::Modifiers& points) {
  return selectedOf(members, selector, Contribution{&points});
}

template <class Count>
KernelCost successesCost(std::span<const GroupMember<Count>> members, Selector selector,
                         const dice::Modifiers& points) {
  return selectedCost(members, selector, Contribution{&points});
}

// For each value of a, the cases of b below, at and above it, from one pass
// over both in ascending order.
template <class Count>
DistributionOf<Count> comparisonOf(const DistributionOf<Count>& a, dice::Compare op,
                                   const DistributionOf<Count>& b) {
  if (a.empty() || b.empty()) return {};
  using A = Arith<Count>;
  A totalB(0);
  for (const auto& [value, count] : b)
    totalB += countIn(count, A{});
  A holds(0), fails(0), below(0);
  auto at = b.begin();
  for (const auto& [value, count] : a) {
    while (at != b.end() && at->first < value) {
      below += countIn(at->second, A{});
      ++at;
    }
    A equal = at != b.end() && at->first == value ? countIn(at->second, A{}) : A(0);
    A above = totalB - below - equal;
    A met(0);
    switch (op) {
      case dice::Compare::equal:
        met = equal;
        break;
      case dice::Compare::less:
        met = above;
        break;
      case dice::Compare::lessOrEqual:
        met = equal + above;
        break;
      case dice::Compare::greater:
        met = below;
        break;
      case dice::Compare::greaterOrEqual:
        met = below + equal;
        break;
    }
    A in = countIn(count, A{});
    holds += in * met;
    fails += in * A(totalB - met);
  }
  DistributionOf<Count> result;
  if (fails != 0) result.emplace_hint(result.end(), 0, countOut<Count>(std::move(fails)));
  if (holds != 0) result.emplace_hint(result.end(), 1, countOut<Count>(std::move(holds)));
  return result;
}

template <class Count>
KernelCost comparisonCost(const DistributionOf<Count>& a, const DistributionOf<Count>& b) {
  KernelCost cost;
  UInt128 product = 0;
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    // Two 64-bit totals multiply in 128 bits but where a count wrapped.
    if (!__builtin_mul_overflow(static_cast<UInt128>(totalOf(a)), static_cast<UInt128>(totalOf(b)),
                                &product))
      cost.cases = madeWide(product);
  }
  if (product == 0) cost.cases = exactTotal(a) * exactTotal(b);
  const Int128 factor = countFactor(std::is_same_v<Count, WideCount>, cost.cases);
  cost.steps = stepsPerKernel + (std::ssize(a) + std::ssize(b)) * 4 * factor;
  cost.outcomes = 2;
  return cost;
}

namespace {

// A mixture's parts: each a distribution taken in `weight` of the cases
// that choose it, scaled to the least common multiple of their totals.
// Parts without a case leave their weight out. Weights and totals of
// 64-bit counts are exact in 128 bits.
template <class Count>
using Exact = std::conditional_t<std::is_same_v<Count, std::int64_t>, UInt128, WideCount>;

template <class Count>
struct Part {
  const DistributionOf<Count>* outcomes = nullptr;
  Exact<Count> weight{};
};

[[maybe_unused]] UInt128 totalIn(const Distribution& d) {
  return static_cast<UInt128>(totalOf(d));
}
[[maybe_unused]] WideCount totalIn(const WideDistribution& d) {
  return totalOf(d);
}

[[maybe_unused]] WideCount exactly(UInt128 count) {
  return madeWide(count);
}
[[maybe_unused]] const WideCount& exactly(const WideCount& count) {
  return count;
}

[[maybe_unused]] UInt128 gcdOf(UInt128 a, UInt128 b) {
  while (b != 0)
    a = std::exchange(b, a % b);
  return a;
}

// How the parts are mixed: the scale of each (what one of its counts is
// multiplied by) and the total. 64-bit counts are scaled in 128 bits where
// the total fits them, exactly beyond, and wrap as every 64-bit count.
template <class Count>
struct Mixing {
  std::vector<Arith<Count>> scales;  // of each part; 0 for a part left out
  UInt128 cases = 0;                 // the total, where `fits`
  bool fits = false;
  WideCount wideCases;  // the total otherwise
  WideCount total() const { return fits ? madeWide(cases) : wideCases; }
};

template <class Count>
bool takes(const Part<Count>& part) {
  return part.weight != 0 && !part.outcomes->empty();
}

template <class Count>
Mixing<Count> mixingOf(const std::vector<Part<Count>>& parts) {
  Mixing<Count> mixing;
  mixing.scales.assign(parts.size(), Arith<Count>(0));
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    UInt128 common = 1, weight = 0;
    bool fits = true;
    for (const Part<Count>& part : parts) {
      if (!takes(part)) continue;
      UInt128 total = totalIn(*part.outcomes);
      fits = fits && !__builtin_mul_overflow(common / gcdOf(common, total), total, &common) &&
             !__builtin_add_overflow(weight, part.weight, &weight);
    }
    if (fits && !__builtin_mul_overflow(weight, common, &mixing.cases)) {
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (takes(parts[i]))
          mixing.scales[i] =
              static_cast<std::uint64_t>(parts[i].weight * (common / totalIn(*parts[i].outcomes)));
      }
      mixing.fits = true;
      return mixing;
    }
  }
  WideCount common = 1, weight = 0;
  for (const Part<Count>& part : parts) {
    if (!takes(part)) continue;
    common = lcmOf(common, exactly(totalIn(*part.outcomes)));
    weight += exactly(part.weight);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (takes(parts[i]))
      mixing.scales[i] = scaleOf<Count>(
          WideCount(exactly(parts[i].weight) * (common / exactly(totalIn(*parts[i].outcomes)))));
  }
  mixing.wideCases = weight * common;
  return mixing;
}

// The parts' counts, each times its scale, added up: in one table where
// their values lie close together, sorted and merged otherwise.
template <class Count>
DistributionOf<Count> mixtureOf(const std::vector<Part<Count>>& parts,
                                const Mixing<Count>& mixing) {
  using A = Arith<Count>;
  Value lowest = 0, highest = 0;
  std::size_t entries = 0;
  for (const Part<Count>& part : parts) {
    if (!takes(part)) continue;
    if (entries == 0) lowest = highest = part.outcomes->begin()->first;
    lowest = std::min<Value>(lowest, part.outcomes->begin()->first);
    highest = std::max<Value>(highest, part.outcomes->rbegin()->first);
    entries += part.outcomes->size();
  }
  if (entries == 0) return {};
  const Value span = highest - lowest + 1;
  if (span <= 2 * static_cast<Value>(entries) + 1024) {
    std::vector<A> table(static_cast<std::size_t>(span), A(0));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!takes(parts[i])) continue;
      if (stopRequested()) return {};
      for (const auto& [value, count] : *parts[i].outcomes)
        table[static_cast<std::size_t>(value - lowest)] += countIn(count, A{}) * mixing.scales[i];
    }
    typename DistributionOf<Count>::sequence_type mixed;
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i] != 0)
        mixed.emplace_back(static_cast<std::int64_t>(lowest + static_cast<Value>(i)),
                           countOut<Count>(std::move(table[i])));
    }
    DistributionOf<Count> d;
    d.adopt_sequence(boost::container::ordered_unique_range, std::move(mixed));
    return d;
  }
  std::vector<std::pair<Value, A>> pairs;
  pairs.reserve(entries);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!takes(parts[i])) continue;
    if (stopRequested()) return {};
    for (const auto& [value, count] : *parts[i].outcomes)
      pairs.emplace_back(value, A(countIn(count, A{}) * mixing.scales[i]));
  }
  return distributionOf<Count>(std::move(pairs));
}

template <class Count>
std::vector<Part<Count>> branchesOf(const DistributionOf<Count>& condition,
                                    const DistributionOf<Count>& a,
                                    const DistributionOf<Count>& b) {
  Exact<Count> whenFalse(0);
  if (auto zero = condition.find(0); zero != condition.end())
    whenFalse = static_cast<Exact<Count>>(zero->second);
  Exact<Count> whenTrue = totalIn(condition) - whenFalse;
  return {{&a, whenTrue}, {&b, whenFalse}};
}

}  // namespace

template <class Count>
DistributionOf<Count> conditionalOf(const DistributionOf<Count>& condition,
                                    const DistributionOf<Count>& a,
                                    const DistributionOf<Count>& b) {
  std::vector<Part<Count>> parts = branchesOf(condition, a, b);
  return mixtureOf(parts, mixingOf(parts));
}

template <class Count>
KernelCost conditionalCost(const DistributionOf<Count>& condition, const DistributionOf<Count>& a,
                           const DistributionOf<Count>& b) {
  std::vector<Part<Count>> parts = branchesOf(condition, a, b);
  KernelCost cost;
  cost.cases = mixingOf(parts).total();
  const Int128 factor = countFactor(std::is_same_v<Count, WideCount>, cost.cases);
  Int128 entries = std::ssize(condition);
  for (const Part<Count>& part : parts) {
    if (part.weight != 0) {
      entries += std::ssize(*part.outcomes);
      cost.outcomes += std::ssize(*part.outcomes);
    }
  }
  cost.steps = stepsPerKernel + entries * (factor + stepsPerResultEntry);
  return cost;
}

template <class Count>
std::expected<DistributionOf<Count>, Error> bindingOf(const DistributionOf<Count>& bound,
                                                      const BodyOf<Count>& body) {
  std::vector<DistributionOf<Count>> bodies;
  bodies.reserve(bound.size());
  for (const auto& [value, count] : bound) {
    if (stopRequested()) return std::unexpected(cancelledError());
    auto counted = body(value);
    if (!counted) return std::unexpected(std::move(counted.error()));
    bodies.push_back(std::move(*counted));
  }
  return bindingOf(bound, std::span<const DistributionOf<Count>>(bodies));
}

template <class Count>
std::expected<DistributionOf<Count>, Error> bindingOf(
    const DistributionOf<Count>& bound, std::span<const DistributionOf<Count>> bodies) {
  std::vector<Part<Count>> parts;
  parts.reserve(bodies.size());
  std::size_t i = 0;
  for (const auto& [value, count] : bound)
    parts.push_back({&bodies[i++], static_cast<Exact<Count>>(count)});
  Mixing<Count> mixing = mixingOf(parts);
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    if (!mixing.fits || mixing.cases > static_cast<UInt128>(maxCases))
      return std::unexpected(wideCountsNeeded());
  }
  DistributionOf<Count> mixed = mixtureOf(parts, mixing);
  if (stopRequested()) return std::unexpected(cancelledError());
  return mixed;
}

template <class Count>
KernelCost bindingCost(const DistributionOf<Count>& bound, Int128 bodyOutcomes) {
  KernelCost cost;
  const Int128 entries = std::ssize(bound) * std::max(bodyOutcomes, Int128{1});
  const Int128 sort = Int128{2} * std::bit_width(static_cast<std::uint64_t>(entries));
  const Int128 factor = std::is_same_v<Count, WideCount> ? 11 : 1;
  cost.steps = stepsPerKernel + std::ssize(bound) * stepsPerKernel +
               entries * (factor + stepsPerResultEntry + sort);
  cost.outcomes = entries;
  return cost;
}

// The argument is a type, which brackets would not leave one.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KESTRUNE_GROUPS_FOR(Count)                                                                \
  template DistributionOf<Count> groupOf(std::span<const GroupMember<Count>>, Selector);          \
  template KernelCost groupCost(std::span<const GroupMember<Count>>, Selector);                   \
  template DistributionOf<Count> successesOf(std::span<const GroupMember<Count>>, Selector,       \
                                             const dice::Modifiers&);                             \
  template KernelCost successesCost(std::span<const GroupMember<Count>>, Selector,                \
                                    const dice::Modifiers&);                                      \
  template DistributionOf<Count> comparisonOf(const DistributionOf<Count>&, dice::Compare,        \
                                              const DistributionOf<Count>&);                      \
  template KernelCost comparisonCost(const DistributionOf<Count>&, const DistributionOf<Count>&); \
  template DistributionOf<Count> conditionalOf(                                                   \
      const DistributionOf<Count>&, const DistributionOf<Count>&, const DistributionOf<Count>&);  \
  template KernelCost conditionalCost(const DistributionOf<Count>&, const DistributionOf<Count>&, \
                                      const DistributionOf<Count>&);                              \
  template std::expected<DistributionOf<Count>, Error> bindingOf(const DistributionOf<Count>&,    \
                                                                 const BodyOf<Count>&);           \
  template std::expected<DistributionOf<Count>, Error> bindingOf(                                 \
      const DistributionOf<Count>&, std::span<const DistributionOf<Count>>);                      \
  template KernelCost bindingCost(const DistributionOf<Count>&, Int128);
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace kestrune
