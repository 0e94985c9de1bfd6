#include "core/algebra.h"

#include "core/cancel.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/bounds.h"
#include "core/dice_counts.h"

namespace kestrune {
namespace {

constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t maxPairs = std::numeric_limits<std::int64_t>::max();

// Values wrap modulo 2^64, so arithmetic on them is done on unsigned bits.
using Bits = std::uint64_t;

Bits bits(std::int64_t v) {
  return static_cast<Bits>(v);
}
std::int64_t wrapped(Bits b) {
  return static_cast<std::int64_t>(b);
}
std::int64_t wrapped(Int128 w) {
  return static_cast<std::int64_t>(static_cast<Bits>(w));
}

// What the kernels count in: 64-bit counts on unsigned bits, so that they
// wrap rather than overflow; wide counts as they are.
template <class Count>
struct Arith {
  using type = Count;
  static const Count& in(const Count& count) { return count; }
  static Count out(Count&& count) { return std::move(count); }
  static Count out(const Count& count) { return count; }
};

template <>
struct Arith<std::int64_t> {
  using type = Bits;
  static Bits in(std::int64_t count) { return bits(count); }
  static std::int64_t out(Bits count) { return wrapped(count); }
};

template <class Count>
using Acc = typename Arith<Count>::type;

Bits power(Bits base, std::int64_t exponent) {
  Bits result = 1;
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result *= base;
    base *= base;
  }
  return result;
}

WideCount power(const WideCount& base, std::int64_t exponent) {
  return boost::multiprecision::pow(base, static_cast<unsigned>(exponent));
}

// Counts whose total is known to fit a fixed width are counted in it,
// without a call into GMP for each: 128 bits in the compiler's own integer,
// up to 1024 in Boost's fixed-width ones, which wrap but never have to.
namespace mp = boost::multiprecision;

// Every limb more costs in each addition, so the widths go up a limb or two
// at a time where most terms land.
template <unsigned bits>
using Fixed =
    mp::number<mp::cpp_int_backend<bits, bits, mp::unsigned_magnitude, mp::unchecked, void>>;

template <class A>
A powerIn(std::int64_t base, std::int64_t exponent) {
  A result = 1;
  A square = static_cast<std::uint64_t>(base);
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result *= square;
    if (exponent > 1) square *= square;
  }
  return result;
}

template <class Count>
Acc<Count> powerOf(std::int64_t base, std::int64_t exponent) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    return power(bits(base), exponent);
  } else if constexpr (std::is_same_v<Count, UInt128>) {
    return powerIn<UInt128>(base, exponent);
  } else {
    return power(WideCount(base), exponent);
  }
}

WideCount widened(UInt128 count) {
  return wideOf(count);
}
template <class A>
WideCount widened(const A& count) {
  return WideCount(count);
}
WideCount widened(WideCount&& count) {
  return std::move(count);
}

// A kernel's count as the distribution holds it.
template <class Count, class A>
Count countOf(A&& count) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    return wrapped(count);
  } else if constexpr (std::is_same_v<Count, UInt128>) {
    return count;
  } else {
    return widened(std::forward<A>(count));
  }
}

// Calls `kernel` with a zero of the narrowest type that holds counts below
// 2^bits exactly: 64-bit counts stay in their wrapping bits, and 128-bit
// ones, whose analysis knows its cases fit them, in theirs.
template <class Count, class Kernel>
decltype(auto) withWidth(std::int64_t countBits, Kernel kernel) {
  if constexpr (std::is_same_v<Count, std::int64_t>) {
    return kernel(Bits{0});
  } else if constexpr (std::is_same_v<Count, UInt128>) {
    return kernel(UInt128{0});
  } else {
    if (countBits <= 128) return kernel(UInt128{0});
    if (countBits <= 192) return kernel(Fixed<192>{0});
    if (countBits <= 256) return kernel(mp::uint256_t{0});
    if (countBits <= 320) return kernel(Fixed<320>{0});
    if (countBits <= 384) return kernel(Fixed<384>{0});
    if (countBits <= 512) return kernel(mp::uint512_t{0});
    if (countBits <= 1024) return kernel(mp::uint1024_t{0});
    return kernel(WideCount{0});
  }
}

// Bits of sides^count, the total of a dice term and the bound of its
// counts; 64-bit counts need no more than their own.
template <class Count>
std::int64_t termBits(std::int64_t count, std::int64_t sides) {
  if constexpr (!std::is_same_v<Count, WideCount>) return 64;
  if (count <= 0 || sides <= 1) return 64;
  return static_cast<std::int64_t>(msb(power(WideCount(sides), count))) + 1;
}

// A distribution's (value, count) pairs in ascending order of value.
template <class Count>
using Entries = typename DistributionOf<Count>::sequence_type;

// A table of `size` zeros, on huge pages where it is large enough.
template <class T>
std::vector<T> zeroed(std::size_t size) {
  std::vector<T> table;
  reserveLarge(table, size);
  table.resize(size);
  return table;
}

// The map takes the array over as it is: no copy, no search, no sort.
template <class Count>
DistributionOf<Count> adopted(Entries<Count>&& entries) {
  DistributionOf<Count> d;
  d.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
  return d;
}

template <class Count>
std::int64_t lowestValue(const DistributionOf<Count>& d) {
  return d.begin()->first;
}
template <class Count>
std::int64_t highestValue(const DistributionOf<Count>& d) {
  return d.rbegin()->first;
}

// The values of a dense table are its lowest value plus an offset; past
// either end of the 64-bit range they wrap to the other end, so the table's
// order turns at most once (it spans far less than 2^64). Turned back here.
template <class Entries>
void wrapIntoOrder(Entries& entries) {
  auto turn = std::is_sorted_until(entries.begin(), entries.end(),
                                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::rotate(entries.begin(), turn, entries.end());
}

// The sums of `width` neighbouring counts of `size` counts, for every
// position of the window that overlaps them: emit(k, sum) for k from 0 to
// size + width - 2. Adding a die of `width` faces, one case each, is this.
template <class A, class CountAt, class Emit>
void slidingSums(std::size_t size, CountAt countAt, std::size_t width, Emit emit) {
  A window = 0;
  for (std::size_t k = 0; k + 1 < size + width; ++k) {
    if (k < size) window += countAt(k);
    if (k >= width) window -= countAt(k - width);
    emit(k, window);
  }
}

// The running counts of the sparse path: open addressing over a mixed hash,
// so no set of values can make it slow.
template <class Count>
class Tally {
 public:
  explicit Tally(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected)
      capacity *= 2;
    slots_ = zeroed<Slot>(capacity);
  }

  std::size_t size() const { return size_; }

  // Adds x * y to the count of `value`.
  void add(std::int64_t value, const Acc<Count>& x, const Acc<Count>& y) {
    Slot* slot = &slots_[find(value)];
    if (!slot->used) {
      slot->value = value;
      slot->used = true;
      if (2 * ++size_ > slots_.size()) {
        grow();
        slot = &slots_[find(value)];
      }
    }
    slot->count += x * y;
  }

  Entries<Count> entries() {
    Entries<Count> entries;
    reserveLarge(entries, size_);
    for (Slot& slot : slots_) {
      if (slot.used) entries.emplace_back(slot.value, Arith<Count>::out(std::move(slot.count)));
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    return entries;
  }

 private:
  // One slot per cache access: the value, its running count and whether the
  // slot is taken lie together.
  struct Slot {
    std::int64_t value = 0;
    Acc<Count> count = 0;
    bool used = false;
  };

  static std::size_t mix(std::int64_t value) {
    Bits x = bits(value) + 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return static_cast<std::size_t>(x ^ (x >> 31));
  }

  std::size_t find(std::int64_t value) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = mix(value) & mask;
    while (slots_[i].used && slots_[i].value != value)
      i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_ = zeroed<Slot>(2 * old.size());
    for (Slot& slot : old) {
      if (slot.used) slots_[find(slot.value)] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

Int128 truncatedQuotient(std::int64_t a, std::int64_t b) {
  // The one quotient that does not fit is -2^63 / -1; in 128 bits it is 2^63,
  // which wraps back to -2^63.
  return b == -1 ? -Int128{a} : Int128{a / b};
}

std::int64_t powerValue(std::int64_t a, std::int64_t b) {
  // x^0 is 1 and x^1 is x itself, as a double; no call needed.
  if (b == 0) return 1;
  if (b == 1) {
    auto x = static_cast<double>(a);
    return x >= 0x1p63 ? minValue : static_cast<std::int64_t>(x);
  }
  double power = std::pow(static_cast<double>(a), static_cast<double>(b));
  if (!std::isfinite(power) || power >= 0x1p63 || power < -0x1p63) return minValue;
  return static_cast<std::int64_t>(power);
}

Int128 resultValue(Combiner op, std::int64_t a, std::int64_t b) {
  switch (op) {
    case Combiner::add:
      return Int128{a} + b;
    case Combiner::sub:
      return Int128{a} - b;
    case Combiner::mult:
      return Int128{a} * b;
    case Combiner::div:
      return truncatedQuotient(a, b);
    case Combiner::pow:
      return powerValue(a, b);
  }
  return 0;
}

template <class Count>
Span spanOf(Combiner op, const DistributionOf<Count>& a, const DistributionOf<Count>& b) {
  Int128 aLo = lowestValue(a), aHi = highestValue(a), bLo = lowestValue(b), bHi = highestValue(b);
  switch (op) {
    case Combiner::add:
      return {aLo + bLo, aHi + bHi, true};
    case Combiner::sub:
      return {aLo - bHi, aHi - bLo, true};
    case Combiner::mult: {
      Int128 corners[] = {aLo * bLo, aLo * bHi, aHi * bLo, aHi * bHi};
      return {*std::min_element(std::begin(corners), std::end(corners)),
              *std::max_element(std::begin(corners), std::end(corners)), true};
    }
    case Combiner::div: {
      // For a fixed divisor the quotient is monotone in the dividend.
      Span span;
      for (const auto& [divisor, count] : b) {
        if (divisor == 0) continue;
        Int128 q1 = truncatedQuotient(lowestValue(a), divisor);
        Int128 q2 = truncatedQuotient(highestValue(a), divisor);
        Int128 lo = std::min(q1, q2), hi = std::max(q1, q2);
        span = span.known ? Span{std::min(span.lo, lo), std::max(span.hi, hi), true}
                          : Span{lo, hi, true};
      }
      return span;
    }
    case Combiner::pow:
      return {};
  }
  return {};
}

// The pairs of entries a combination visits: a zero divisor gives no case,
// and a distribution holds each value once.
template <class Count>
std::int64_t pairsOf(Combiner op, const DistributionOf<Count>& a, const DistributionOf<Count>& b) {
  std::int64_t divisors = std::ssize(b);
  if (op == Combiner::div && b.contains(0)) --divisors;
  Int128 pairs = Int128{std::ssize(a)} * divisors;
  return pairs > maxPairs ? maxPairs : static_cast<std::int64_t>(pairs);
}

// Every value from the lowest to the highest is present.
template <class Count>
bool contiguous(const DistributionOf<Count>& d) {
  return Int128{highestValue(d)} - lowestValue(d) + 1 == std::ssize(d);
}

// Every value has the same count, as a single die's have.
template <class Count>
bool uniform(const DistributionOf<Count>& d) {
  return std::ranges::all_of(d,
                             [&](const auto& entry) { return entry.second == d.begin()->second; });
}

// Dense tables larger than this, or much larger than the pairs they hold,
// cost more than the tally would.
constexpr Int128 maxDenseSpan = Int128{1} << 22;

bool denseFits(const Span& span, std::int64_t pairs) {
  return span.known && span.size() <= maxDenseSpan && span.size() <= 8 * Int128{pairs} + 4096;
}

// Counts of up to 128 bits laid `width` bits apart in an array of limbs,
// each of its bits zero before it is written.
void putBits(mp_limb_t* limbs, std::size_t at, UInt128 count) {
  const std::size_t limb = at / 64;
  const unsigned shift = at % 64;
  const auto low = static_cast<mp_limb_t>(count);
  const auto high = static_cast<mp_limb_t>(count >> 64);
  limbs[limb] |= low << shift;
  if (shift == 0) {
    limbs[limb + 1] |= high;
  } else {
    limbs[limb + 1] |= (low >> (64 - shift)) | (high << shift);
    limbs[limb + 2] |= high >> (64 - shift);
  }
}

// The `width` bits (at most 128) at bit `at` of limbs that go on past them
// by two limbs at least.
UInt128 bitsAt(const mp_limb_t* limbs, std::size_t at, unsigned width) {
  const std::size_t limb = at / 64;
  const unsigned shift = at % 64;
  UInt128 bits = (static_cast<UInt128>(limbs[limb + 1]) << 64) | limbs[limb];
  if (shift != 0) bits = (bits >> shift) | (static_cast<UInt128>(limbs[limb + 2]) << (128 - shift));
  return width == 128 ? bits : bits & ((UInt128{1} << width) - 1);
}

// Below this many pairs of entries the products of a sum are quicker one
// by one than GMP's product of the packed counts, which gains on them only
// where its operands run to hundreds of limbs.
constexpr std::size_t minPackedPairs = std::size_t{1} << 17;

// The sum of operands without gaps in 128-bit counts as one product of two
// integers: each operand's counts packed `width` bits apart, where no count
// of the result reaches 2^width, multiplied by GMP and read off `width`
// bits at a time.
std::vector<UInt128> packedProduct(const std::vector<UInt128>& left,
                                   const std::vector<UInt128>& right, unsigned width) {
  auto packed = [&](const std::vector<UInt128>& counts) {
    std::vector<mp_limb_t> limbs((counts.size() * width + 63) / 64 + 2, 0);
    for (std::size_t i = 0; i < counts.size(); ++i)
      putBits(limbs.data(), i * width, counts[i]);
    while (limbs.size() > 1 && limbs.back() == 0)
      limbs.pop_back();
    return limbs;
  };
  std::vector<mp_limb_t> x = packed(left), y = packed(right);
  if (x.size() < y.size()) std::swap(x, y);
  std::vector<mp_limb_t> product(x.size() + y.size() + 2, 0);
  if (x == y) {
    mpn_sqr(product.data(), x.data(), static_cast<mp_size_t>(x.size()));
  } else {
    mpn_mul(product.data(), x.data(), static_cast<mp_size_t>(x.size()), y.data(),
            static_cast<mp_size_t>(y.size()));
  }
  std::vector<UInt128> counts(left.size() + right.size() - 1);
  for (std::size_t k = 0; k < counts.size(); ++k)
    counts[k] = bitsAt(product.data(), k * width, width);
  return counts;
}

// counts[i + j] += outer[i] * inner[j]: counts of one limb multiply in one
// instruction, a limb by two in two.
template <class Outer, class Inner>
void multiplyAdd(const std::vector<Outer>& outer, const std::vector<Inner>& inner,
                 std::vector<UInt128>& counts) {
  for (std::size_t i = 0; i < outer.size() && !stopRequested(); ++i) {
    const Outer left = outer[i];
    UInt128* out = counts.data() + i;
    for (std::size_t j = 0; j < inner.size(); ++j)
      out[j] += static_cast<UInt128>(left) * inner[j];
  }
}

// The same of one operand with itself: each pair of different entries
// once, doubled, and the squares.
template <class C>
void squareAdd(const std::vector<C>& counts, std::vector<UInt128>& squares) {
  for (std::size_t i = 0; i < counts.size() && !stopRequested(); ++i) {
    const C left = counts[i];
    UInt128* out = squares.data() + 2 * i;
    for (std::size_t j = i + 1; j < counts.size(); ++j)
      out[j - i] += static_cast<UInt128>(left) * counts[j];
  }
  for (UInt128& square : squares)
    square <<= 1;
  for (std::size_t i = 0; i < counts.size(); ++i)
    squares[2 * i] += static_cast<UInt128>(counts[i]) * counts[i];
}

template <class C>
std::vector<C> narrowedCounts(const std::vector<UInt128>& counts) {
  return std::vector<C>(counts.begin(), counts.end());
}

// The counts of a sum of operands without gaps, `left` and `right` their
// counts in the order they add up in, every count of the result below
// 2^width: two equal operands squared, and counts that fit one limb
// multiplied as such.
std::vector<UInt128> sumCounts(const std::vector<UInt128>& left, const std::vector<UInt128>& right,
                               unsigned width) {
  if (left.size() * right.size() >= minPackedPairs) return packedProduct(left, right, width);
  std::vector<UInt128> counts = zeroed<UInt128>(left.size() + right.size() - 1);
  auto narrow = [](const std::vector<UInt128>& d) {
    return std::ranges::all_of(d, [](UInt128 c) { return c >> 64 == 0; });
  };
  // A count of 2^64 or more needs a total as large: the other operand's
  // then fit one limb.
  const bool narrowLeft = narrow(left), narrowRight = narrow(right);
  if (narrowLeft && left == right) {
    squareAdd(narrowedCounts<std::uint64_t>(left), counts);
  } else if (narrowLeft && narrowRight) {
    multiplyAdd(narrowedCounts<std::uint64_t>(left), narrowedCounts<std::uint64_t>(right), counts);
  } else if (narrowLeft || narrowRight) {
    multiplyAdd(narrowLeft ? right : left, narrowedCounts<std::uint64_t>(narrowLeft ? left : right),
                counts);
  } else {
    multiplyAdd(left, right, counts);
  }
  return counts;
}

// A sum or difference of operands without gaps: every value from the lowest
// result to the highest occurs, and the result at offset k gathers
// a[i] * b'[k - i], where b' holds b's counts upwards for a sum and downwards
// for a difference.
template <Combiner op, class Count>
Entries<Count> contiguousSum(const DistributionOf<Count>& a, const DistributionOf<Count>& b,
                             const Plan& plan) {
  using A = Arith<Count>;
  std::size_t sizeA = a.size(), sizeB = b.size(), size = sizeA + sizeB - 1;
  auto countA = [&](std::size_t i) -> decltype(auto) { return A::in(a.begin()[i].second); };
  auto countB = [&](std::size_t j) -> decltype(auto) {
    return A::in(b.begin()[op == Combiner::sub ? sizeB - 1 - j : j].second);
  };
  Entries<Count> entries;
  reserveLarge(entries, size);
  auto emit = [&](std::size_t k, Acc<Count> count) {
    entries.emplace_back(wrapped(plan.span.lo + static_cast<Int128>(k)), A::out(std::move(count)));
  };
  if (plan.method == Method::window && uniform(b)) {
    Acc<Count> each = countB(0);
    slidingSums<Acc<Count>>(sizeA, countA, sizeB,
                            [&](std::size_t k, const Acc<Count>& sum) { emit(k, sum * each); });
  } else if (plan.method == Method::window) {
    Acc<Count> each = countA(0);
    slidingSums<Acc<Count>>(sizeB, countB, sizeA,
                            [&](std::size_t k, const Acc<Count>& sum) { emit(k, sum * each); });
  } else if constexpr (std::is_same_v<Count, UInt128>) {
    std::vector<UInt128> left(sizeA), right(sizeB);
    for (std::size_t i = 0; i < sizeA; ++i)
      left[i] = countA(i);
    for (std::size_t j = 0; j < sizeB; ++j)
      right[j] = countB(j);
    // No count of the result passes the product of the totals, which the
    // analysis knows to fit 128 bits.
    const auto width = static_cast<unsigned>(widthOf(totalOf(a) * totalOf(b)));
    std::vector<UInt128> counts = sumCounts(left, right, width);
    for (std::size_t k = 0; k < size; ++k)
      emit(k, counts[k]);
  } else {
    std::vector<Acc<Count>> right(sizeB), counts = zeroed<Acc<Count>>(size);
    for (std::size_t j = 0; j < sizeB; ++j)
      right[j] = countB(j);
    for (std::size_t i = 0; i < sizeA && !stopRequested(); ++i) {
      const Acc<Count>& left = countA(i);
      Acc<Count>* out = counts.data() + i;
      for (std::size_t j = 0; j < sizeB; ++j)
        out[j] += left * right[j];
    }
    for (std::size_t k = 0; k < size; ++k)
      emit(k, std::move(counts[k]));
  }
  wrapIntoOrder(entries);
  return entries;
}

// visit(result, count of a, count of b) for every pair of entries that gives
// a result (a zero divisor gives none), while it returns true; returns
// whether it always did. Each entry is read into locals, 64-bit ones by
// value, so that the stores of `visit` cannot make the compiler read them
// again.
template <Combiner op, class Count, class Visit>
bool eachPair(const DistributionOf<Count>& a, const DistributionOf<Count>& b, Visit visit) {
  using A = Arith<Count>;
  for (const auto& entryA : a) {
    if (stopRequested()) return false;
    const std::int64_t valA = entryA.first;
    decltype(auto) countA = A::in(entryA.second);
    for (const auto& entryB : b) {
      const std::int64_t valB = entryB.first;
      if (op == Combiner::div && valB == 0) continue;
      if (!visit(resultValue(op, valA, valB), countA, A::in(entryB.second))) return false;
    }
  }
  return true;
}

// Every pair of entries, in one flat table indexed by the exact result. A
// count may wrap to 0 and its entry must still exist, so the table marks
// which values were produced.
template <Combiner op, class Count>
std::optional<Entries<Count>> tableOf(const DistributionOf<Count>& a,
                                      const DistributionOf<Count>& b, const Plan& plan,
                                      std::size_t cap) {
  using A = Arith<Count>;
  auto size = static_cast<std::size_t>(plan.span.size());
  std::vector<Acc<Count>> counts = zeroed<Acc<Count>>(size);
  std::vector<unsigned char> produced = zeroed<unsigned char>(size);
  eachPair<op, Count>(a, b, [&](Int128 result, const auto& countA, const auto& countB) {
    auto index = static_cast<std::size_t>(result - plan.span.lo);
    counts[index] += countA * countB;
    produced[index] = 1;
    return true;
  });
  auto present = static_cast<std::size_t>(std::ranges::count(produced, 1));
  if (present > cap) return std::nullopt;
  Entries<Count> entries;
  reserveLarge(entries, present);
  for (std::size_t k = 0; k < size; ++k) {
    if (produced[k])
      entries.emplace_back(wrapped(plan.span.lo + static_cast<Int128>(k)),
                           A::out(std::move(counts[k])));
  }
  wrapIntoOrder(entries);
  return entries;
}

// One operand of a single value: the other's entries each give one result,
// with their counts times that value's. Results out of order (a power of
// values of both signs, a product past the 64-bit range) are sorted, and
// equal ones (quotients) added together.
template <Combiner op, class Count>
Entries<Count> mappedOf(const DistributionOf<Count>& a, const DistributionOf<Count>& b) {
  Entries<Count> entries;
  reserveLarge(entries, std::max(a.size(), b.size()));
  eachPair<op, Count>(a, b, [&](Int128 result, const auto& countA, const auto& countB) {
    entries.emplace_back(wrapped(result), Arith<Count>::out(countA * countB));
    return true;
  });
  auto byValue = [](const auto& entry) { return entry.first; };
  if (!std::ranges::is_sorted(entries, {}, byValue)) std::ranges::stable_sort(entries, {}, byValue);
  using A = Arith<Count>;
  auto out = entries.begin();
  for (auto in = entries.begin(); in != entries.end(); ++in) {
    if (out != entries.begin() && std::prev(out)->first == in->first) {
      auto& sum = std::prev(out)->second;
      sum = A::out(Acc<Count>(A::in(sum) + A::in(in->second)));
    } else if (out != in) {
      *out++ = std::move(*in);
    } else {
      ++out;
    }
  }
  entries.erase(out, entries.end());
  return entries;
}

// The greatest common divisor of a distribution's values, 1 where all are 0.
template <class Count>
Bits commonFactor(const DistributionOf<Count>& d) {
  Bits factor = 0;
  for (const auto& entry : d) {
    factor = std::gcd(factor, entry.first < 0 ? -bits(entry.first) : bits(entry.first));
    if (factor == 1) break;  // as for most distributions, within a few values
  }
  return factor == 0 ? 1 : factor;
}

// The factors a blocked table divides the values of its operands by, and
// the one its results are multiplied by again: a product's operands each by
// their own common factor, a sum's or difference's both by the one they
// share (d1000*1056323 + d1000*1056323000 is 1056323 times sums close
// together). A factor past the 64-bit range (-2^63 alone) is taken as 1.
struct BlockFactors {
  std::int64_t a = 1;
  std::int64_t b = 1;
  Int128 scale = 1;
};

template <class Count>
BlockFactors blockFactorsOf(Combiner op, const DistributionOf<Count>& a,
                            const DistributionOf<Count>& b) {
  auto narrow = [](Bits factor) {
    return factor > Bits{std::numeric_limits<std::int64_t>::max()}
               ? 1
               : static_cast<std::int64_t>(factor);
  };
  if (op == Combiner::mult) {
    BlockFactors factors{narrow(commonFactor(a)), narrow(commonFactor(b))};
    factors.scale = Int128{factors.a} * factors.b;
    return factors;
  }
  if (op == Combiner::add || op == Combiner::sub) {
    std::int64_t shared = narrow(std::gcd(commonFactor(a), commonFactor(b)));
    return {shared, shared, shared};
  }
  return {};
}

// For each entry of one operand (a run) the results rise with the entries
// of the other, where both lie from 0 up for a product or quotient, and
// always for a sum or difference. So the runs are merged a block of
// blockSlots values at a time, from the lowest result any run has still to
// give, in a table that stays in the cache; the values are first divided
// by the factors they share, so that their results lie closer together. A
// quotient's or difference's runs are its right operand, a product's or
// sum's the smaller one.
template <Combiner op, class Count>
std::optional<Entries<Count>> blockedOf(const DistributionOf<Count>& a,
                                        const DistributionOf<Count>& b, std::size_t cap) {
  using A = Arith<Count>;
  const bool runsOfB = op == Combiner::div || op == Combiner::sub || b.size() <= a.size();
  const DistributionOf<Count>& runs = runsOfB ? b : a;
  const DistributionOf<Count>& walked = runsOfB ? a : b;
  const BlockFactors factors = blockFactorsOf(op, a, b);
  const std::int64_t runFactor = runsOfB ? factors.b : factors.a;
  const std::int64_t walkedFactor = runsOfB ? factors.a : factors.b;
  std::vector<std::int64_t> values;
  values.reserve(walked.size());
  for (const auto& entry : walked)
    values.push_back(entry.first / walkedFactor);
  struct Run {
    std::int64_t value;
    Acc<Count> count;
    std::size_t next = 0;  // the entry of `walked` whose result comes next
  };
  std::vector<Run> active;
  for (const auto& entry : runs) {
    if (op == Combiner::div && entry.first == 0) continue;
    active.push_back({entry.first / runFactor, A::in(entry.second)});
  }
  // Every result lies within the 64-bit range (blocksOf), and so does every
  // one divided by the factors.
  auto resultOf = [&](const Run& run) -> std::int64_t {
    const std::int64_t x = values[run.next];
    switch (op) {
      case Combiner::add:
        return x + run.value;
      case Combiner::sub:
        return x - run.value;
      case Combiner::mult:
        return x * run.value;
      default:
        return x / run.value;
    }
  };
  const Int128 scale = factors.scale;
  constexpr auto slots = static_cast<std::size_t>(blockSlots);
  static_assert(slots % 64 == 0, "the marks are read 64 at a time");
  std::vector<Acc<Count>> counts = zeroed<Acc<Count>>(slots);
  std::vector<unsigned char> produced = zeroed<unsigned char>(slots);
  Entries<Count> entries;
  reserveLarge(entries, std::min(static_cast<std::size_t>(pairsOf(op, a, b)), cap));
  while (!active.empty() && !stopRequested()) {
    // No run has a result below the lowest of those they give next.
    std::int64_t start = resultOf(active.front());
    for (const Run& run : active)
      start = std::min(start, resultOf(run));
    std::size_t used = 0;
    for (Run& run : active) {
      for (; run.next < values.size(); ++run.next) {
        auto at = static_cast<std::size_t>(bits(resultOf(run)) - bits(start));
        if (at >= slots) break;
        counts[at] += A::in(walked.begin()[run.next].second) * run.count;
        produced[at] = 1;
        used = std::max(used, at + 1);
      }
    }
    std::erase_if(active, [&](const Run& run) { return run.next == values.size(); });
    // The marks are gathered 64 at a time into one bit each, and only the
    // ones set visited: most blocks of far-apart results are mostly empty,
    // and a byte a mark keeps the loop above free of reads of its own
    // stores.
    for (std::size_t first = 0; first < used; first += 64) {
      std::uint64_t marks = 0;
      for (std::size_t byte = 0; byte < 64; byte += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, produced.data() + first + byte, sizeof eight);
        // The bottom bit of each of the eight bytes, moved into one byte.
        marks |= ((eight * 0x0102040810204080u) >> 56) << byte;
      }
      if (marks == 0) continue;
      std::memset(produced.data() + first, 0, 64);
      for (; marks != 0; marks &= marks - 1) {
        std::size_t at = first + static_cast<std::size_t>(std::countr_zero(marks));
        entries.emplace_back(wrapped((Int128{start} + static_cast<Int128>(at)) * scale),
                             A::out(counts[at]));
        counts[at] = 0;
      }
    }
    if (entries.size() > cap) return std::nullopt;
  }
  return entries;
}

// A power's tally starts with room for as many results as its larger
// operand has values and grows from there, since a million pairs may give
// only 63 of them (2^d1000000); other tallies start with room for a result
// per pair, which saves growing them.
constexpr std::size_t maxPowerTallyStart = 1 << 12;

template <Combiner op, class Count>
std::optional<Entries<Count>> tallyOf(const DistributionOf<Count>& a,
                                      const DistributionOf<Count>& b, const Plan& plan,
                                      std::size_t cap) {
  std::size_t start = std::min(static_cast<std::size_t>(plan.pairs), cap);
  if (op == Combiner::pow)
    start = std::min(start, std::max({maxPowerTallyStart, a.size(), b.size()}));
  Tally<Count> tally(start);
  bool within =
      eachPair<op, Count>(a, b, [&](Int128 result, const auto& countA, const auto& countB) {
        tally.add(wrapped(result), countA, countB);
        return tally.size() <= cap;
      });
  if (!within) return std::nullopt;
  return tally.entries();
}

// The blocks a blocked table fills at most, where one can do the
// combination: a product or quotient of operands from 0 up, its results
// within the 64-bit range. Each block starts at a result, and the next one
// past its end, so there are no more blocks than results, nor than blocks
// of the span of the values divided by their common factors.
template <class Count>
std::optional<Int128> blocksOf(Combiner op, const DistributionOf<Count>& a,
                               const DistributionOf<Count>& b, const Span& span) {
  if (op == Combiner::pow || !span.known) return std::nullopt;
  bool fromZero = lowestValue(a) >= 0 && lowestValue(b) >= 0;
  if ((op == Combiner::mult || op == Combiner::div) && !fromZero) return std::nullopt;
  if (span.lo < minValue || span.hi > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  // A span within one block needs no factors to make it shorter.
  Int128 size = span.size();
  if (size > blockSlots) size = size / blockFactorsOf(op, a, b).scale + 1;
  Int128 pairs = pairsOf(op, a, b);
  return std::min(pairs, (size + blockSlots - 1) / blockSlots);
}

template <Combiner op, class Count>
std::optional<DistributionOf<Count>> combine(const DistributionOf<Count>& a,
                                             const DistributionOf<Count>& b, const Plan& plan,
                                             std::size_t cap) {
  if (plan.pairs == 0) return DistributionOf<Count>{};
  std::optional<Entries<Count>> entries;
  switch (plan.method) {
    case Method::window:
    case Method::multiplyAdd:
      if (plan.span.size() > Int128{cap}) return std::nullopt;
      entries = contiguousSum<op, Count>(a, b, plan);
      break;
    case Method::table:
      entries = tableOf<op, Count>(a, b, plan, cap);
      break;
    case Method::blocked:
      if constexpr (op != Combiner::pow) entries = blockedOf<op, Count>(a, b, cap);
      break;
    case Method::mapped:
      entries = mappedOf<op, Count>(a, b);
      if (entries->size() > cap) return std::nullopt;
      break;
    case Method::tally:
      entries = tallyOf<op, Count>(a, b, plan, cap);
      break;
  }
  if (!entries) return std::nullopt;
  return adopted<Count>(std::move(*entries));
}

template <Combiner op>
Distribution combineAll(const Distribution& a, const Distribution& b) {
  // Without a cap only a stop asked for on this thread leaves no result;
  // whoever asked throws away what is given.
  auto combined =
      combine<op, std::int64_t>(a, b, planOf(op, a, b), std::numeric_limits<std::size_t>::max());
  return combined ? std::move(*combined) : Distribution{};
}

// slidingSums of counts held in machine words, from one table into another,
// in three runs: the window filling, moving along, and emptying.
template <class T>
void windowPass(const T* from, std::size_t size, std::size_t width, T* to) {
  T window = 0;
  const std::size_t filled = std::min(size, width), end = size + width - 1;
  std::size_t k = 0;
  for (; k < filled; ++k)
    to[k] = window += from[k];
  for (; k < size; ++k) {
    window += from[k];
    to[k] = window -= from[k - width];
  }
  for (; k < width; ++k)
    to[k] = window;
  for (; k < end; ++k)
    to[k] = window -= from[k - width];
}

// The distribution of `count` dice summed, one running window per die over
// the counts of the dice before it: each die costs one pass over the table,
// and the last one writes the result. Two tables take turns, so that wide
// counts keep the room they have grown. 128-bit counts are added in 64 bits
// while the cases of the dice so far fit them, which takes half the work.
template <class Count, class A>
DistributionOf<Count> sumOfDiceIn(std::int64_t count, std::int64_t sides) {
  auto width = static_cast<std::size_t>(sides);
  auto last = static_cast<std::size_t>(count - 1) * (width - 1) + 1;
  std::size_t size = 1;
  std::int64_t die = 0;  // the dice the table counts
  // sums[k]: cases whose total is (dice so far) + k
  auto add = [&](auto& sums, auto& next, std::int64_t dice) {
    using T = std::remove_cvref_t<decltype(sums[0])>;
    auto sumAt = [&](std::size_t k) -> const T& { return sums[k]; };
    for (; die < dice && !stopRequested(); ++die) {
      if constexpr (std::is_same_v<A, UInt128>) {
        windowPass(sums.data(), size, width, next.data());
      } else {
        slidingSums<T>(size, sumAt, width, [&](std::size_t k, const T& sum) { next[k] = sum; });
      }
      size += width - 1;
      std::swap(sums, next);
    }
  };
  auto written = [&](const auto& sums) {
    using T = std::remove_cvref_t<decltype(sums[0])>;
    Entries<Count> entries;
    reserveLarge(entries, size + width - 1);
    slidingSums<T>(
        size, [&](std::size_t k) -> const T& { return sums[k]; }, width,
        [&](std::size_t k, const T& sum) {
          entries.emplace_back(wrapped(bits(count) + k), countOf<Count>(A(sum)));
        });
    return adopted<Count>(std::move(entries));
  };
  std::vector<A> sums = zeroed<A>(last), next = zeroed<A>(last);
  sums[0] = 1;
  if constexpr (std::is_same_v<A, UInt128>) {
    std::int64_t narrowDice = 1;  // the most dice whose cases fit 64 bits
    for (UInt128 cases = static_cast<UInt128>(sides);
         narrowDice < count && cases * static_cast<UInt128>(sides) >> 64 == 0; ++narrowDice)
      cases *= static_cast<UInt128>(sides);
    std::vector<std::uint64_t> narrow = zeroed<std::uint64_t>(last),
                               narrowNext = zeroed<std::uint64_t>(last);
    narrow[0] = 1;
    add(narrow, narrowNext, std::min(narrowDice, count - 1));
    if (narrowDice >= count) return written(narrow);
    std::copy_n(narrow.begin(), size, sums.begin());
  }
  add(sums, next, count - 1);
  return written(sums);
}

// The same sum as the power of one die, which GMP's multiplication or the
// recurrence for the power of a polynomial give without a pass per die.
WideDistribution poweredSumOfDice(std::int64_t count, std::int64_t sides) {
  dice::Counts<std::uint64_t> die;
  die.reserve(static_cast<std::size_t>(sides));
  for (std::int64_t face = 1; face <= sides; ++face)
    die.emplace_back(face, 1);
  Entries<WideCount> entries;
  auto sums = dice::poweredCounts<WideCount>(die, count);
  reserveLarge(entries, sums.size());
  for (auto& [value, sum] : sums)
    entries.emplace_back(static_cast<std::int64_t>(value), std::move(sum));
  return adopted<WideCount>(std::move(entries));
}

template <class Count>
DistributionOf<Count> sumOfDice(std::int64_t count, std::int64_t sides) {
  if constexpr (std::is_same_v<Count, WideCount>) {
    if (sumsByPower(count, sides)) return poweredSumOfDice(count, sides);
  }
  return withWidth<Count>(termBits<Count>(count, sides), [&](auto zero) {
    return sumOfDiceIn<Count, decltype(zero)>(count, sides);
  });
}

// The cases of each sum of the `kept` highest of `count` dice (0 < kept <
// count), by order statistics rather than by sequences. Say the lowest kept
// die shows f and j dice show more (j < kept). Those j can be chosen in
// C(n, j) ways and add up as j dice of the faces above f do; the m = n - j
// others show at most f, at least t = kept - j of them f itself, in f^m - L
// ways, where L, the placings with fewer than t at f, is
//   L(m, t) = sum over c < t of C(m, c) (f - 1)^(m - c).
// Moving to j - 1 adds a die and a place to fill:
//   L(m + 1, t + 1) = f L(m, t) + C(m, t) (f - 1)^(n - kept + 1),
// as the die added shows f or less. Measured from j f, the faces above f are
// a die x + ... + x^(s - f), so the kept sums of face f are kept f plus the
// sum over j of C(n, j) (f^m - L) P^j, which Horner's rule gives in kept - 1
// windows over a growing table: additions only.
//
// The binomials are of type C: 64 bits where every one fits them (up to 67
// dice), which makes the products of wide counts several times cheaper.
template <class A, class C = A>
std::vector<A> keptHighestSums(std::int64_t count, std::int64_t sides, std::int64_t kept) {
  auto n = static_cast<std::size_t>(count), k = static_cast<std::size_t>(kept);
  auto faces = static_cast<std::size_t>(sides);
  const std::size_t dropped = n - k;
  // Row n of Pascal's triangle for c < kept, and on the way C(m, m - dropped)
  // of the rows m between: diagonal[t] = C(dropped + t, t). Pascal's rule,
  // so that they wrap as counts do.
  std::vector<C> row(k, 0), next(k, 0), diagonal(k, 0);
  for (std::size_t m = 0; m <= n; ++m) {
    next[0] = 1;
    for (std::size_t c = 1; c < k && c <= m; ++c) {
      next[c] = row[c - 1];
      if (c < m) next[c] += row[c];
    }
    if (m > dropped && m < n) diagonal[m - dropped] = next[m - dropped];
    std::swap(row, next);
  }
  std::vector<A> counts = zeroed<A>(k * faces + 1);
  // Horner's table and the one it is moved into, as long as the last.
  std::vector<A> table = zeroed<A>((k - 1) * (faces - 1) + 1), moved = table;
  for (std::size_t f = faces; f >= 1 && !stopRequested(); --f) {
    const auto fewest = static_cast<std::int64_t>(dropped + 1);
    const A lower = powerIn<A>(static_cast<std::int64_t>(f - 1), fewest);
    A power = powerIn<A>(static_cast<std::int64_t>(f), fewest), fewer = lower;
    std::size_t j = k - 1;  // the dice above f; power is f^m, fewer L(m, t)
    auto placings = [&] { return A((power - fewer) * row[j]); };
    auto down = [&] {
      fewer = fewer * f + diagonal[k - j] * lower;
      power *= f;
      --j;
    };
    // With no face above f, or one die kept, no die lies above it.
    const std::size_t width = faces - f, base = f * k;
    if (width == 0 || k == 1) {
      while (j > 0)  // NOLINT(bugprone-infinite-loop): down() counts j down
        down();
      counts[base] += placings();
      continue;
    }
    // The last window, j = 0, is added into the counts as it is made.
    std::size_t size = 1;
    table[0] = placings();
    for (;;) {
      down();
      auto at = [&](std::size_t i) -> const A& { return table[i]; };
      if (j == 0) {
        counts[base] += placings();
        if (size == 1) {  // two dice kept: a plain run, which loops quicker
          for (std::size_t i = 1; i <= width; ++i)
            counts[base + i] += table[0];
        } else {
          slidingSums<A>(size, at, width,
                         [&](std::size_t i, const A& sum) { counts[base + i + 1] += sum; });
        }
        break;
      }
      slidingSums<A>(size, at, width, [&](std::size_t i, const A& sum) { moved[i + 1] = sum; });
      moved[0] = placings();
      size += width;
      std::swap(table, moved);
    }
  }
  return counts;
}

}  // namespace

void adviseHugePages(void* start, std::size_t bytes) {
  constexpr std::uintptr_t hugePage = std::uintptr_t{1} << 21;
  auto at = reinterpret_cast<std::uintptr_t>(start);
  std::uintptr_t begin = (at + hugePage - 1) & ~(hugePage - 1);
  std::uintptr_t end = (at + bytes) & ~(hugePage - 1);
  if (end > begin) madvise(static_cast<char*>(start) + (begin - at), end - begin, MADV_HUGEPAGE);
}

Combiner combinerOf(char op) {
  switch (op) {
    case '+':
      return Combiner::add;
    case '-':
      return Combiner::sub;
    case '*':
      return Combiner::mult;
    case '/':
      return Combiner::div;
    default:
      return Combiner::pow;
  }
}

template <class Count>
Plan planOf(Combiner op, const DistributionOf<Count>& a, const DistributionOf<Count>& b) {
  Plan plan;
  if (a.empty() || b.empty()) return plan;
  plan.span = spanOf(op, a, b);
  plan.pairs = pairsOf(op, a, b);
  if ((op == Combiner::add || op == Combiner::sub) && contiguous(a) && contiguous(b)) {
    plan.method = uniform(a) || uniform(b) ? Method::window : Method::multiplyAdd;
    return plan;
  }
  bool product = op == Combiner::mult || op == Combiner::div || op == Combiner::pow;
  if (product && (a.size() == 1 || b.size() == 1)) {
    plan.method = Method::mapped;
    return plan;
  }
  // Otherwise the cheapest of the tables and the tally.
  plan.method = Method::tally;
  Int128 least = methodWork(op, plan);
  auto consider = [&](Method method) {
    Plan other = plan;
    other.method = method;
    if (Int128 work = methodWork(op, other); work < least) {
      least = work;
      plan.method = method;
    }
  };
  if (denseFits(plan.span, plan.pairs)) consider(Method::table);
  if (auto blocks = blocksOf(op, a, b, plan.span)) {
    plan.blocks = *blocks;
    bool runsOfB = op == Combiner::div || op == Combiner::sub || b.size() <= a.size();
    plan.runs = runsOfB ? std::ssize(b) : std::ssize(a);
    consider(Method::blocked);
  }
  return plan;
}

namespace {

template <class Count>
std::optional<DistributionOf<Count>> combineIn(Combiner op, const DistributionOf<Count>& a,
                                               const DistributionOf<Count>& b, const Plan& plan,
                                               std::size_t cap) {
  switch (op) {
    case Combiner::add:
      return combine<Combiner::add, Count>(a, b, plan, cap);
    case Combiner::sub:
      return combine<Combiner::sub, Count>(a, b, plan, cap);
    case Combiner::mult:
      return combine<Combiner::mult, Count>(a, b, plan, cap);
    case Combiner::div:
      return combine<Combiner::div, Count>(a, b, plan, cap);
    case Combiner::pow:
      return combine<Combiner::pow, Count>(a, b, plan, cap);
  }
  return std::nullopt;
}

// Counts are positive: the limbs of the magnitude are the value.
UInt128 narrowedTo(const WideCount& count, UInt128) {
  return narrowOf(count);
}
template <class A>
A narrowedTo(const WideCount& count, A) {
  return A(count);
}

template <class A>
DistributionOf<A> narrowed(const WideDistribution& d) {
  typename DistributionOf<A>::sequence_type entries;
  entries.reserve(d.size());
  for (const auto& [value, count] : d)
    entries.emplace_back(value, narrowedTo(count, A{}));
  return adopted<A>(std::move(entries));
}

template <class A>
WideDistribution widenedAll(DistributionOf<A>&& d) {
  Entries<WideCount> entries;
  entries.reserve(d.size());
  for (auto& [value, count] : d)
    entries.emplace_back(value, widened(std::move(count)));
  return adopted<WideCount>(std::move(entries));
}

}  // namespace

// Wide counts whose bits are known to fit a fixed width are combined in it,
// and only the result is made wide again.
template <class Count>
std::optional<DistributionOf<Count>> combineBy(Combiner op, const DistributionOf<Count>& a,
                                               const DistributionOf<Count>& b, const Plan& plan,
                                               std::size_t cap, std::int64_t countBits) {
  if constexpr (std::is_same_v<Count, WideCount>) {
    if (countBits > 0) {
      return withWidth<WideCount>(countBits, [&](auto zero) -> std::optional<WideDistribution> {
        using A = decltype(zero);
        if constexpr (std::is_same_v<A, WideCount>) {
          return combineIn<WideCount>(op, a, b, plan, cap);
        } else {
          auto result = combineIn<A>(op, narrowed<A>(a), narrowed<A>(b), plan, cap);
          if (!result) return std::nullopt;
          return widenedAll<A>(std::move(*result));
        }
      });
    }
  }
  return combineIn<Count>(op, a, b, plan, cap);
}

// The counts of enumerating every sequence of faces, by closed forms: the
// highest die is at most v in v^n of the s^n cases, the lowest is at least v in
// (s - v + 1)^n of them. A negative count, which no dice token can give, has
// no cases.
template <class Count>
DistributionOf<Count> diceOutcomes(std::int64_t count, std::int64_t sides,
                                   std::string_view modifier) {
  using D = DistributionOf<Count>;
  bool highest = modifier == "H", lowest = !highest && modifier == "L";
  if (count < 0) return {};
  if (count == 0) return D{{lowest ? wrapped(bits(sides) + 1) : 0, Count(1)}};
  if (sides < 1) return {};
  if (!highest && !lowest) {
    if (sides == 1) return D{{count, Count(1)}};
    return sumOfDice<Count>(count, sides);
  }
  // The powers are taken in 128 bits where sides^count fits them; wider,
  // GMP multiplies more quickly than Boost's fixed widths.
  const std::int64_t powerBits = std::min<std::int64_t>(termBits<Count>(count, sides), 1 << 20);
  return withWidth<Count>(powerBits <= 128 ? powerBits : 1 << 20, [&](auto zero) {
    using A = decltype(zero);
    Entries<Count> entries;
    reserveLarge(entries, static_cast<std::size_t>(sides));
    A below = 0;  // v - 1 highest, or s - v lowest, raised to the count
    for (std::int64_t v = highest ? 1 : sides; highest ? v <= sides : v >= 1;
         v += highest ? 1 : -1) {
      A atMost = powerIn<A>(highest ? v : sides - v + 1, count);
      entries.emplace_back(v, countOf<Count>(A(atMost - below)));
      below = std::move(atMost);
    }
    if (lowest) std::reverse(entries.begin(), entries.end());
    return adopted<Count>(std::move(entries));
  });
}

// Keeping none gives 0 in every case, keeping every die the plain sum; in
// between the sums come from keptHighestSums, and the lowest dice of a die
// are the highest of the die turned upside down (face v as s + 1 - v).
template <class Count>
DistributionOf<Count> keptDiceOutcomes(std::int64_t count, std::int64_t sides, std::int64_t kept,
                                       bool highest) {
  using D = DistributionOf<Count>;
  if (count < 0) return {};
  kept = std::clamp<std::int64_t>(kept, 0, count);
  if (count == 0) return D{{0, Count(1)}};
  if (sides < 1) return {};
  if (kept == 0) return D{{0, Arith<Count>::out(powerOf<Count>(sides, count))}};
  if (kept == count) return diceOutcomes<Count>(count, sides, "");
  if (sides == 1) return D{{kept, Count(1)}};
  return withWidth<Count>(termBits<Count>(count, sides), [&](auto zero) {
    using A = decltype(zero);
    constexpr std::int64_t maxBinomialsIn64Bits = 67;
    auto counts = count <= maxBinomialsIn64Bits
                      ? keptHighestSums<A, std::uint64_t>(count, sides, kept)
                      : keptHighestSums<A>(count, sides, kept);
    Entries<Count> entries;
    auto first = static_cast<std::size_t>(kept), last = counts.size() - 1;
    reserveLarge(entries, last - first + 1);
    for (std::size_t sum = first; sum <= last; ++sum) {
      std::size_t at = highest ? sum : first + last - sum;
      entries.emplace_back(wrapped(bits(kept) + (sum - first)),
                           countOf<Count>(std::move(counts[at])));
    }
    return adopted<Count>(std::move(entries));
  });
}

Int128 totalOf(const Distribution& d) {
  Int128 total = 0;
  for (auto [value, count] : d)
    total += count;
  return total;
}

WideCount totalOf(const WideDistribution& d) {
  WideCount total = 0;
  for (const auto& [value, count] : d)
    total += count;
  return total;
}

UInt128 totalOf(const DistributionOf<UInt128>& d) {
  UInt128 total = 0;
  for (const auto& [value, count] : d)
    total += count;
  return total;
}

template Plan planOf(Combiner, const Distribution&, const Distribution&);
template Plan planOf(Combiner, const WideDistribution&, const WideDistribution&);
template Plan planOf(Combiner, const DistributionOf<UInt128>&, const DistributionOf<UInt128>&);
template std::optional<Distribution> combineBy(Combiner, const Distribution&, const Distribution&,
                                               const Plan&, std::size_t, std::int64_t);
template std::optional<WideDistribution> combineBy(Combiner, const WideDistribution&,
                                                   const WideDistribution&, const Plan&,
                                                   std::size_t, std::int64_t);
template std::optional<DistributionOf<UInt128>> combineBy(Combiner, const DistributionOf<UInt128>&,
                                                          const DistributionOf<UInt128>&,
                                                          const Plan&, std::size_t, std::int64_t);
template Distribution diceOutcomes<std::int64_t>(std::int64_t, std::int64_t, std::string_view);
template WideDistribution diceOutcomes<WideCount>(std::int64_t, std::int64_t, std::string_view);
template DistributionOf<UInt128> diceOutcomes<UInt128>(std::int64_t, std::int64_t,
                                                       std::string_view);
template Distribution keptDiceOutcomes<std::int64_t>(std::int64_t, std::int64_t, std::int64_t,
                                                     bool);
template WideDistribution keptDiceOutcomes<WideCount>(std::int64_t, std::int64_t, std::int64_t,
                                                      bool);
template DistributionOf<UInt128> keptDiceOutcomes<UInt128>(std::int64_t, std::int64_t, std::int64_t,
                                                           bool);

Distribution addDist(const Distribution& a, const Distribution& b) {
  return combineAll<Combiner::add>(a, b);
}

Distribution subDist(const Distribution& a, const Distribution& b) {
  return combineAll<Combiner::sub>(a, b);
}

Distribution multDist(const Distribution& a, const Distribution& b) {
  return combineAll<Combiner::mult>(a, b);
}

Distribution divDist(const Distribution& a, const Distribution& b) {
  return combineAll<Combiner::div>(a, b);
}

Distribution powDist(const Distribution& a, const Distribution& b) {
  return combineAll<Combiner::pow>(a, b);
}

Distribution getDiceOutcomes(std::int64_t count, std::int64_t sides, std::string_view modifier) {
  return diceOutcomes<std::int64_t>(count, sides, modifier);
}

Distribution getKeptDiceOutcomes(std::int64_t count, std::int64_t sides, std::int64_t kept,
                                 bool highest) {
  return keptDiceOutcomes<std::int64_t>(count, sides, kept, highest);
}

}  // namespace kestrune
