#include "statistics.h"

#include <re2/re2.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dice.h"
#include "dice_counts.h"
#include "text.h"

namespace kestrune {
namespace {

// Compiled once before any parse and only read afterwards, so parses on any
// thread share them without a lock. RE2's \d is ASCII only. A selector starts
// with k, dh or dl, never with a d alone, so 4d6d1 stays a product; an H or L
// after a selector is taken only to be refused.
// Faces may also be %, F or a braced list, and a reroll or an explosion may
// come before the selector; a minus sign belongs to a compare point only
// after its operator, so d6!-1 subtracts.
const RE2 diceTokenPattern(
    R"(^([HL])?(\d*)d(\d+|%|F|\{[^}]*\}?)([HL])?)"
    R"((?:((?:(?:ro?|!!?p?|k[hl]?|d[hl])(?:(?:[<>]=?|=)-?\d*|\d*))+)([HL])?)?)");
const RE2 numberTokenPattern(R"(^(\d+(\.\d+)?))");

// Values and counts wrap modulo 2^64, so all arithmetic on them is done on
// unsigned bits; 128 bits hold any exact sum, difference or product of two
// values, which is what the dense paths index by.
using Bits = std::uint64_t;
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 WideBits;

constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t maxCases = std::numeric_limits<std::int64_t>::max();

Bits bits(std::int64_t v) {
  return static_cast<Bits>(v);
}
std::int64_t wrapped(Bits b) {
  return static_cast<std::int64_t>(b);
}
std::int64_t wrapped(Wide w) {
  return static_cast<std::int64_t>(static_cast<Bits>(w));
}

Bits wrappingPower(Bits base, std::int64_t exponent) {
  Bits result = 1;
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result *= base;
    base *= base;
  }
  return result;
}

std::string decimal(Wide value) {
  if (value == 0) return "0";
  bool negative = value < 0;
  WideBits magnitude = negative ? -static_cast<WideBits>(value) : static_cast<WideBits>(value);
  std::string digits;
  for (; magnitude != 0; magnitude /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
  return negative ? "-" + digits : digits;
}

// Estimated cost of the parts of an analysis, in steps of about a
// nanosecond each, measured with statistics_bench on the slowest operands of
// each kind on the machine the bounds were set on, and rounded up.
constexpr std::int64_t stepsPerResultEntry = 20;  // written, summed, given a percentage
constexpr std::int64_t stepsPerOperandEntry = 2;
constexpr std::int64_t stepsPerMultiplyAdd = 1;   // operands without gaps
constexpr std::int64_t stepsPerAddPair = 2;       // dense table, neighbouring slots
constexpr std::int64_t stepsPerMultPair = 25;     // dense table, scattered slots
constexpr std::int64_t stepsPerDivPair = 6;       // dense table, one hardware division
constexpr std::int64_t stepsPerSlot = 2;          // clearing and reading a dense table
constexpr std::int64_t stepsPerTallyPair = 75;    // scattered over the tally
constexpr std::int64_t stepsPerTallyEntry = 120;  // taken out of the tally in key order
constexpr std::int64_t stepsPerPowerPair = 60;    // one floating-point power more
constexpr std::int64_t stepsPerKeptStep = 1;      // one multiply-add of counting kept dice
// Dense tables larger than this, or much larger than the pairs they hold,
// cost more than the tally would.
constexpr Wide maxDenseSpan = Wide{1} << 22;

// A distribution's (value, count) pairs in ascending order of value.
using Entries = Distribution::sequence_type;

// Fresh memory costs a page fault for every 4 KiB, 3 to 4 us each here: most
// of the time of a million outcomes. Arrays of 2 MiB and more ask for huge
// pages before they are first written, which takes 512 times fewer faults.
// Only a hint: where the kernel gives none, the pages are ordinary ones.
template <class Array>
void reserveLarge(Array& array, std::size_t size) {
  array.reserve(size);
  constexpr std::uintptr_t hugePage = std::uintptr_t{1} << 21;
  auto start = reinterpret_cast<std::uintptr_t>(array.data());
  std::uintptr_t begin = (start + hugePage - 1) & ~(hugePage - 1);
  std::uintptr_t end = (start + size * sizeof(*array.data())) & ~(hugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A table of `size` zeros, on huge pages where it is large enough.
template <class T>
std::vector<T> zeroed(std::size_t size) {
  std::vector<T> table;
  reserveLarge(table, size);
  table.resize(size);
  return table;
}

// The map takes the array over as it is: no copy, no search, no sort.
Distribution adopted(Entries&& entries) {
  Distribution d;
  d.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
  return d;
}

std::int64_t lowestValue(const Distribution& d) {
  return d.begin()->first;
}
std::int64_t highestValue(const Distribution& d) {
  return d.rbegin()->first;
}

// The values of a dense table are its lowest value plus an offset; past
// either end of the 64-bit range they wrap to the other end, so the table's
// order turns at most once (it spans far less than 2^64). Turned back here.
void wrapIntoOrder(Entries& entries) {
  auto turn = std::is_sorted_until(entries.begin(), entries.end(),
                                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::rotate(entries.begin(), turn, entries.end());
}

// The sums of `width` neighbouring counts of `size` counts, for every
// position of the window that overlaps them: emit(k, sum) for k from 0 to
// size + width - 2. Adding a die of `width` faces, one case each, is this.
template <class CountAt, class Emit>
void slidingSums(std::size_t size, CountAt countAt, std::size_t width, Emit emit) {
  Bits window = 0;
  for (std::size_t k = 0; k + 1 < size + width; ++k) {
    if (k < size) window += countAt(k);
    if (k >= width) window -= countAt(k - width);
    emit(k, window);
  }
}

// The running counts of the sparse path: open addressing over a mixed hash,
// so no set of values can make it slow.
class Tally {
 public:
  explicit Tally(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected)
      capacity *= 2;
    slots_ = zeroed<Slot>(capacity);
  }

  std::size_t size() const { return size_; }

  void add(std::int64_t value, Bits count) {
    Slot* slot = &slots_[find(value)];
    if (!slot->used) {
      *slot = {value, 0, true};
      if (2 * ++size_ > slots_.size()) {
        grow();
        slot = &slots_[find(value)];
      }
    }
    slot->count += count;
  }

  Entries entries() const {
    Entries entries;
    reserveLarge(entries, size_);
    for (const Slot& slot : slots_) {
      if (slot.used) entries.emplace_back(slot.value, wrapped(slot.count));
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
    Bits count = 0;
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
    for (const Slot& slot : old) {
      if (slot.used) slots_[find(slot.value)] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

enum class Combiner { add, sub, mult, div, pow };

Wide truncatedQuotient(std::int64_t a, std::int64_t b) {
  // The one quotient that does not fit is -2^63 / -1; in 128 bits it is 2^63,
  // which wraps back to -2^63.
  return b == -1 ? -Wide{a} : Wide{a / b};
}

std::int64_t powerValue(std::int64_t a, std::int64_t b) {
  double power = std::pow(static_cast<double>(a), static_cast<double>(b));
  if (!std::isfinite(power) || power >= 0x1p63 || power < -0x1p63) return minValue;
  return static_cast<std::int64_t>(power);
}

Wide resultValue(Combiner op, std::int64_t a, std::int64_t b) {
  switch (op) {
    case Combiner::add:
      return Wide{a} + b;
    case Combiner::sub:
      return Wide{a} - b;
    case Combiner::mult:
      return Wide{a} * b;
    case Combiner::div:
      return truncatedQuotient(a, b);
    case Combiner::pow:
      return powerValue(a, b);
  }
  return 0;
}

// The smallest and largest exact result of a combiner over the operands'
// entries, or nothing where the results follow no range worth computing.
struct Span {
  Wide lo = 0;
  Wide hi = -1;
  bool known = false;
  Wide size() const { return known ? hi - lo + 1 : 0; }
};

Span spanOf(Combiner op, const Distribution& a, const Distribution& b) {
  Wide aLo = lowestValue(a), aHi = highestValue(a), bLo = lowestValue(b), bHi = highestValue(b);
  switch (op) {
    case Combiner::add:
      return {aLo + bLo, aHi + bHi, true};
    case Combiner::sub:
      return {aLo - bHi, aHi - bLo, true};
    case Combiner::mult: {
      Wide corners[] = {aLo * bLo, aLo * bHi, aHi * bLo, aHi * bHi};
      return {*std::min_element(std::begin(corners), std::end(corners)),
              *std::max_element(std::begin(corners), std::end(corners)), true};
    }
    case Combiner::div: {
      // For a fixed divisor the quotient is monotone in the dividend.
      Span span;
      for (auto [divisor, count] : b) {
        if (divisor == 0) continue;
        Wide q1 = truncatedQuotient(lowestValue(a), divisor);
        Wide q2 = truncatedQuotient(highestValue(a), divisor);
        Wide lo = std::min(q1, q2), hi = std::max(q1, q2);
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
std::int64_t pairsOf(Combiner op, const Distribution& a, const Distribution& b) {
  std::int64_t divisors = std::ssize(b);
  if (op == Combiner::div && b.contains(0)) --divisors;
  Wide pairs = Wide{std::ssize(a)} * divisors;
  return pairs > maxCases ? maxCases : static_cast<std::int64_t>(pairs);
}

// Every value from the lowest to the highest is present.
bool contiguous(const Distribution& d) {
  return Wide{highestValue(d)} - lowestValue(d) + 1 == std::ssize(d);
}

// Every value has the same count, as a single die's have.
bool uniform(const Distribution& d) {
  return std::ranges::all_of(d,
                             [&](const auto& entry) { return entry.second == d.begin()->second; });
}

// How a combination is carried out, chosen from its operands alone.
enum class Method {
  window,       // a sum or difference with an operand like a die: sliding sums
  multiplyAdd,  // a sum or difference of operands without gaps
  table,        // results close together: one flat table indexed by value
  tally,        // results far apart: the open-addressing tally
};

struct Plan {
  Span span;
  std::int64_t pairs = 0;
  Method method = Method::tally;
  Wide steps = 0;  // estimated work, beyond reading the operands and writing the results
};

bool denseFits(const Span& span, std::int64_t pairs) {
  return span.known && span.size() <= maxDenseSpan && span.size() <= 8 * Wide{pairs} + 4096;
}

// The cheapest method the operands allow, and its estimated work.
Plan planOf(Combiner op, const Distribution& a, const Distribution& b) {
  Plan plan;
  if (a.empty() || b.empty()) return plan;
  plan.span = spanOf(op, a, b);
  plan.pairs = pairsOf(op, a, b);
  Wide pairs = plan.pairs;
  if ((op == Combiner::add || op == Combiner::sub) && contiguous(a) && contiguous(b)) {
    bool window = uniform(a) || uniform(b);
    plan.method = window ? Method::window : Method::multiplyAdd;
    plan.steps = window ? 0 : pairs * stepsPerMultiplyAdd;
    return plan;
  }
  if (denseFits(plan.span, plan.pairs)) {
    std::int64_t perPair = op == Combiner::mult  ? stepsPerMultPair
                           : op == Combiner::div ? stepsPerDivPair
                                                 : stepsPerAddPair;
    plan.method = Method::table;
    plan.steps = pairs * perPair + plan.span.size() * stepsPerSlot;
    return plan;
  }
  Wide entries =
      std::min<Wide>(plan.span.known ? std::min(pairs, plan.span.size()) : pairs, maxOutcomes);
  std::int64_t perPair = stepsPerTallyPair + (op == Combiner::pow ? stepsPerPowerPair : 0);
  plan.method = Method::tally;
  plan.steps = pairs * perPair + entries * stepsPerTallyEntry;
  return plan;
}

// A sum or difference of operands without gaps: every value from the lowest
// result to the highest occurs, and the result at offset k gathers
// a[i] * b'[k - i], where b' holds b's counts upwards for a sum and downwards
// for a difference.
template <Combiner op>
Entries contiguousSum(const Distribution& a, const Distribution& b, const Plan& plan) {
  std::size_t sizeA = a.size(), sizeB = b.size(), size = sizeA + sizeB - 1;
  auto countA = [&](std::size_t i) { return bits(a.begin()[i].second); };
  auto countB = [&](std::size_t j) {
    return bits(b.begin()[op == Combiner::sub ? sizeB - 1 - j : j].second);
  };
  Entries entries;
  reserveLarge(entries, size);
  auto emit = [&](std::size_t k, Bits count) {
    entries.emplace_back(wrapped(plan.span.lo + static_cast<Wide>(k)), wrapped(count));
  };
  if (plan.method == Method::window && uniform(b)) {
    Bits each = countB(0);
    slidingSums(sizeA, countA, sizeB, [&](std::size_t k, Bits sum) { emit(k, sum * each); });
  } else if (plan.method == Method::window) {
    Bits each = countA(0);
    slidingSums(sizeB, countB, sizeA, [&](std::size_t k, Bits sum) { emit(k, sum * each); });
  } else {
    std::vector<Bits> right(sizeB), counts = zeroed<Bits>(size);
    for (std::size_t j = 0; j < sizeB; ++j)
      right[j] = countB(j);
    for (std::size_t i = 0; i < sizeA; ++i) {
      Bits left = countA(i);
      Bits* out = counts.data() + i;
      for (std::size_t j = 0; j < sizeB; ++j)
        out[j] += left * right[j];
    }
    for (std::size_t k = 0; k < size; ++k)
      emit(k, counts[k]);
  }
  wrapIntoOrder(entries);
  return entries;
}

// Every pair of entries, in one flat table indexed by the exact result. A
// count may wrap to 0 and its entry must still exist, so the table marks
// which values were produced.
template <Combiner op>
std::optional<Entries> tableOf(const Distribution& a, const Distribution& b, const Plan& plan,
                               std::size_t cap) {
  auto size = static_cast<std::size_t>(plan.span.size());
  std::vector<Bits> counts = zeroed<Bits>(size);
  std::vector<unsigned char> produced = zeroed<unsigned char>(size);
  for (auto [valA, countA] : a) {
    for (auto [valB, countB] : b) {
      if (op == Combiner::div && valB == 0) continue;
      auto index = static_cast<std::size_t>(resultValue(op, valA, valB) - plan.span.lo);
      counts[index] += bits(countA) * bits(countB);
      produced[index] = 1;
    }
  }
  auto present = static_cast<std::size_t>(std::ranges::count(produced, 1));
  if (present > cap) return std::nullopt;
  Entries entries;
  reserveLarge(entries, present);
  for (std::size_t k = 0; k < size; ++k) {
    if (produced[k])
      entries.emplace_back(wrapped(plan.span.lo + static_cast<Wide>(k)), wrapped(counts[k]));
  }
  wrapIntoOrder(entries);
  return entries;
}

template <Combiner op>
std::optional<Entries> tallyOf(const Distribution& a, const Distribution& b, const Plan& plan,
                               std::size_t cap) {
  Tally tally(std::min(static_cast<std::size_t>(plan.pairs), cap));
  for (auto [valA, countA] : a) {
    for (auto [valB, countB] : b) {
      if (op == Combiner::div && valB == 0) continue;
      tally.add(wrapped(resultValue(op, valA, valB)), bits(countA) * bits(countB));
      if (tally.size() > cap) return std::nullopt;
    }
  }
  return tally.entries();
}

// The distribution of the plain double loop over the two maps, or nothing
// where it would hold more than `cap` entries.
template <Combiner op>
std::optional<Distribution> combine(const Distribution& a, const Distribution& b, const Plan& plan,
                                    std::size_t cap) {
  if (plan.pairs == 0) return Distribution{};
  std::optional<Entries> entries;
  switch (plan.method) {
    case Method::window:
    case Method::multiplyAdd:
      if (plan.span.size() > Wide{cap}) return std::nullopt;
      entries = contiguousSum<op>(a, b, plan);
      break;
    case Method::table:
      entries = tableOf<op>(a, b, plan, cap);
      break;
    case Method::tally:
      entries = tallyOf<op>(a, b, plan, cap);
      break;
  }
  if (!entries) return std::nullopt;
  return adopted(std::move(*entries));
}

template <Combiner op>
Distribution combineAll(const Distribution& a, const Distribution& b) {
  return *combine<op>(a, b, planOf(op, a, b), std::numeric_limits<std::size_t>::max());
}

// The distribution of `count` dice summed, one running window per die over
// the counts of the dice before it: each die costs one pass over the table,
// and the last one writes the result.
Distribution sumOfDice(std::int64_t count, std::int64_t sides) {
  auto width = static_cast<std::size_t>(sides);
  std::vector<Bits> sums{1};  // sums[k]: cases whose total is (dice so far) + k
  auto sumAt = [&](std::size_t k) { return sums[k]; };
  for (std::int64_t die = 1; die < count; ++die) {
    std::vector<Bits> next = zeroed<Bits>(sums.size() + width - 1);
    slidingSums(sums.size(), sumAt, width, [&](std::size_t k, Bits sum) { next[k] = sum; });
    sums = std::move(next);
  }
  Entries entries;
  reserveLarge(entries, sums.size() + width - 1);
  slidingSums(sums.size(), sumAt, width, [&](std::size_t k, Bits sum) {
    entries.emplace_back(wrapped(bits(count) + k), wrapped(sum));
  });
  return adopted(std::move(entries));
}

// The cases of each sum of the `kept` highest of `count` dice (0 < kept <
// count), by order statistics rather than by sequences: the faces are taken
// from the top down, and at each face some c of the m dice not yet placed
// show it, in C(m, c) ways. While fewer than `kept` dice are placed, all of
// them are kept: ways[j][s] counts the placings of j dice above the current
// face whose sum is s. The die that completes the kept ones ends the story,
// since the dice left only need a face below: of m dice, at least t showing
// face f and the rest below it can be chosen in f^m - sum over c < t of
// C(m, c) (f - 1)^(m - c) ways. counts[s] gathers the cases of kept sum s.
std::vector<Bits> keptHighestSums(std::int64_t count, std::int64_t sides, std::int64_t kept) {
  auto n = static_cast<std::size_t>(count), k = static_cast<std::size_t>(kept);
  auto faces = static_cast<std::size_t>(sides);
  // choose[m][c] for c < kept, by Pascal's rule, so it wraps as counts do.
  std::vector<std::vector<Bits>> choose(n + 1, std::vector<Bits>(k, 0));
  for (std::size_t m = 0; m <= n; ++m) {
    choose[m][0] = 1;
    for (std::size_t c = 1; c < k && c <= m; ++c)
      choose[m][c] = choose[m - 1][c - 1] + (c < m ? choose[m - 1][c] : 0);
  }
  std::vector<std::vector<Bits>> ways(k);
  for (std::size_t j = 0; j < k; ++j)
    ways[j].assign(j * faces + 1, 0);
  ways[0][0] = 1;
  std::vector<Bits> counts = zeroed<Bits>(k * faces + 1);
  std::vector<Bits> below(n + 1);  // (f - 1)^e
  for (std::size_t f = faces; f >= 1; --f) {
    below[0] = 1;
    for (std::size_t e = 1; e <= n; ++e)
      below[e] = below[e - 1] * (f - 1);
    // From the most dice placed down, so that a placing moved up to j + c at
    // this face is not moved again at the same face.
    for (std::size_t j = k; j-- > 0;) {
      std::size_t m = n - j, t = k - j;
      Bits closed = wrappingPower(f, static_cast<std::int64_t>(m));
      for (std::size_t c = 0; c < t; ++c)
        closed -= choose[m][c] * below[m - c];
      // The j dice placed so far show faces above f.
      for (std::size_t sum = j * (f + 1); sum <= j * faces; ++sum) {
        Bits w = ways[j][sum];
        counts[sum + f * t] += w * closed;
        if (f == 1) continue;  // no face is left below for dice still unplaced
        for (std::size_t c = 1; c < t; ++c)
          ways[j + c][sum + f * c] += w * choose[m][c];
      }
    }
  }
  return counts;
}

std::string_view groupText(const re2::StringPiece& group) {
  return group.data() == nullptr ? std::string_view()
                                 : std::string_view(group.data(), group.size());
}

std::expected<std::int64_t, Error> parseInteger(std::string_view digits) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(Error{"cannot convert \"" + std::string(digits) +
                                 "\" to a 64-bit integer: value out of range"});
  }
  return value;
}

// Whether the sides^count cases of a dice term fit in 2^63 - 1.
bool casesFit(std::int64_t count, std::int64_t sides) {
  if (count == 0 || sides <= 1) return true;
  Wide cases = 1;
  for (std::int64_t die = 0; die < count; ++die) {
    cases *= sides;
    if (cases > maxCases) return false;
  }
  return true;
}

Error tooManyCases(std::string_view what) {
  return Error{"too many cases: " + std::string(what) + " has more than " +
               std::to_string(maxCases) + " equally likely cases"};
}

Error tooManyOutcomes(std::string_view what, std::string_view verb, Wide outcomes) {
  return Error{"too many outcomes: " + std::string(what) + " " + std::string(verb) + " " +
               decimal(outcomes) + " possible results (at most " + std::to_string(maxOutcomes) +
               ")"};
}

Error tooMuchWork(std::string_view what, Wide steps) {
  return Error{"too much work: " + std::string(what) + " would take about " + decimal(steps) +
               " steps to analyse (at most " + std::to_string(maxSteps) + ")"};
}

// The text of an operation in the expression, without the spaces and tabs
// that the grammar skipped around it.
std::string_view spanText(std::string_view expr, std::int64_t start, std::int64_t end) {
  std::string_view text =
      expr.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

Wide totalOf(const Distribution& d) {
  Wide total = 0;
  for (auto [value, count] : d)
    total += count;
  return total;
}

// The cases of the right operand that a combination counts: a quotient
// leaves out those with a zero divisor.
Wide countedCases(Combiner op, const Distribution& b) {
  Wide cases = totalOf(b);
  if (auto zero = b.find(0); op == Combiner::div && zero != b.end()) cases -= zero->second;
  return cases;
}

// Decides, from the operands alone, whether combining them stays within the
// bounds, books its work on the parser and says how it is to be done. A sum
// or difference is refused on the most results it can have. The results of
// products, quotients and powers coincide so often that only their real
// count tells (combineChecked); their work is bounded by the pairs they
// visit. The combiners themselves never refuse; only an analysis is bounded.
std::expected<Plan, Error> admitCombination(statParser& parser, Combiner op, const Distribution& a,
                                            const Distribution& b, std::int64_t start) {
  std::string_view what = spanText(parser.expr, start, parser.pos);
  if (totalOf(a) * countedCases(op, b) > maxCases) return std::unexpected(tooManyCases(what));
  Plan plan = planOf(op, a, b);
  if (plan.pairs == 0) return plan;
  Wide outcomes = plan.span.known ? std::min(Wide{plan.pairs}, plan.span.size()) : plan.pairs;
  bool additive = op == Combiner::add || op == Combiner::sub;
  if (additive && outcomes > maxOutcomes)
    return std::unexpected(tooManyOutcomes(what, "can have up to", outcomes));
  Wide entries = std::min<Wide>(outcomes, maxOutcomes);
  Wide steps = Wide{parser.steps} + Wide{std::ssize(a) + std::ssize(b)} * stepsPerOperandEntry +
               entries * stepsPerResultEntry + plan.steps;
  if (steps > maxSteps) return std::unexpected(tooMuchWork(what, steps));
  parser.steps = static_cast<std::int64_t>(steps);
  return plan;
}

// The texts of a dice term, as its pattern takes them from the start of a
// text; a group that took nothing is empty.
struct diceToken {
  std::string_view text;  // the whole term
  std::string_view prefixModifier;
  std::string_view count;
  std::string_view sides;
  std::string_view suffixModifier;
  // The modifiers after the sides ("kh3", "r1!", or a faulty run such as
  // "k3k2"), and an H or L written after them.
  std::string_view modifiers;
  std::string_view lateModifier;
};

std::optional<diceToken> matchDiceToken(std::string_view text) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[7];
  if (!diceTokenPattern.Match(input, 0, input.size(), RE2::ANCHOR_START, groups, 7))
    return std::nullopt;
  return diceToken{groupText(groups[0]), groupText(groups[1]), groupText(groups[2]),
                   groupText(groups[3]), groupText(groups[4]), groupText(groups[5]),
                   groupText(groups[6])};
}

// A dice term read and checked against the bounds, before any case is
// counted: a term must fit its count of cases in 63 bits and its values in
// the outcome bound.
struct diceTerm {
  std::string_view text;
  std::int64_t count = 1;
  std::int64_t sides = 0;
  std::string_view modifier;
  // A selector keeps `kept` dice, the highest or the lowest.
  bool selected = false;
  std::int64_t kept = 0;
  bool keepHighest = true;
  // Faces other than 1 to sides, or a reroll or an explosion: counted die by
  // die by the weights of its faces.
  bool weighted = false;
  // A weighted sum of dice whose faces run from `lowest` without gaps, one
  // case each: plain dice moved along.
  bool uniformSum = false;
  std::int64_t lowest = 1;
  dice::Faces faces;
  dice::Modifiers modifiers;
  std::int64_t depth = 0;  // explosions followed
  Wide outcomes = 0;       // entries of its distribution
  Wide work = 0;           // steps of counting the kept dice
};

// The multiply-adds of keptHighestSums: at face f, each placing of j dice
// above it, j(s - f) + 1 sums, moves on in kept - j ways.
Wide keptWork(std::int64_t count, std::int64_t sides, std::int64_t kept) {
  if (kept == 0 || kept == count || sides <= 1) return 0;
  Wide work = 0;
  for (std::int64_t j = 0; j < kept; ++j)
    work += Wide{kept - j} * (Wide{j} * sides * (sides - 1) / 2 + sides);
  return work;
}

Wide saturatingProduct(Wide a, Wide b) {
  if (a == 0 || b == 0) return 0;
  return a > (Wide{maxCases} + 1) / b ? Wide{maxCases} + 1 : a * b;
}

// The cases, outcomes and work of a weighted term. One die has total^(D+1)
// cases for an explosion followed to depth D (total^2 per throw for a reroll
// once); its values span at most D + 1 faces' worth. The dice are then
// summed one at a time, or kept by order statistics over the die's values.
std::expected<void, Error> sizeWeightedTerm(diceTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  dice::Faces settled = dice::settledFaces(term.faces, m);
  if (term.count == 0 || settled.total() == 0) {
    term.outcomes = term.count == 0 ? 1 : 0;
    return {};
  }
  term.depth = dice::explosionDepth(term.faces, m);
  Wide faces = dice::distinctFaces(settled);
  Wide spread = Wide{settled.highest()} - settled.lowest() + 1;
  Wide span = m.explode ? (Wide{term.depth} + 1) * (spread + 1) : spread;
  Wide dice = term.selected ? term.kept : term.modifier.empty() ? term.count : 1;
  bool single = dice == 1 && !m.explode;
  term.outcomes = single ? faces : dice * (span - 1) + 1;
  if (term.outcomes > maxOutcomes) {
    return std::unexpected(
        tooManyOutcomes(term.text, single ? "has" : "can have up to", term.outcomes));
  }
  Wide values = std::min(span, faces * (Wide{term.depth} + 1));
  term.uniformSum = !m.explode && !m.rerollOnce && !term.selected && term.modifier.empty() &&
                    faces == spread && faces == settled.total();
  term.lowest = settled.lowest();
  if (m.explode) term.work += Wide{term.depth} * (faces + 1) * span;
  if (!term.modifier.empty())
    term.work += faces * 64;
  else if (term.selected && term.kept > 0 && term.kept < term.count)
    term.work += values * (dice * dice * dice * span / 2 + term.count);
  else if (term.count > 1 && !term.uniformSum)
    term.work += Wide{term.count} * term.count * span * span / 2;
  Wide throwCases = m.rerollOnce ? Wide{term.faces.total()} * term.faces.total() : settled.total();
  Wide cases = 1;
  Wide throws = (Wide{term.depth} + 1) * term.count;
  for (Wide i = 0; throwCases > 1 && i < throws && cases <= maxCases; ++i)
    cases = saturatingProduct(cases, throwCases);
  if (cases > maxCases) return std::unexpected(tooManyCases(term.text));
  return {};
}

std::expected<diceTerm, Error> readDiceTerm(const diceToken& token) {
  diceTerm term;
  term.text = token.text;
  if (!token.count.empty()) {
    auto parsed = parseInteger(token.count);
    if (!parsed) return std::unexpected(parsed.error());
    term.count = *parsed;
  }
  if (token.sides[0] >= '0' && token.sides[0] <= '9') {
    auto sides = parseInteger(token.sides);
    if (!sides) return std::unexpected(sides.error());
    term.sides = *sides;
    if (term.sides >= 1) term.faces = dice::numberedFaces(term.sides);
  } else {
    auto faces = dice::readFaces(token.sides, term.text);
    if (!faces) return std::unexpected(faces.error());
    term.faces = std::move(*faces);
    term.weighted = true;
  }
  term.modifier = token.suffixModifier.empty() ? token.prefixModifier : token.suffixModifier;
  if (!token.modifiers.empty()) {
    bool withModifier = !term.modifier.empty() || !token.lateModifier.empty();
    auto modifiers =
        dice::readModifiers(token.modifiers, term.faces, term.count, withModifier, term.text);
    if (!modifiers) return std::unexpected(modifiers.error());
    term.modifiers = std::move(*modifiers);
    term.selected = term.modifiers.selected;
    term.kept = term.modifiers.kept;
    term.keepHighest = term.modifiers.keepHighest;
    term.weighted = term.weighted || !term.modifiers.reroll.empty() || term.modifiers.explode;
  }
  if (term.weighted) {
    if (auto sized = sizeWeightedTerm(term); !sized) return std::unexpected(sized.error());
    return term;
  }

  if (!casesFit(term.count, term.sides)) return std::unexpected(tooManyCases(term.text));
  bool kept = term.modifier == "H" || term.modifier == "L";
  std::int64_t summed = term.selected ? term.kept : term.count;
  term.outcomes = term.count == 0  ? 1
                  : term.sides < 1 ? 0
                  : kept           ? Wide{term.sides}
                                   : Wide{summed} * (term.sides - 1) + 1;
  if (term.outcomes > maxOutcomes)
    return std::unexpected(tooManyOutcomes(term.text, "has", term.outcomes));
  if (term.selected) term.work = keptWork(term.count, term.sides, term.kept);
  return term;
}

// The counts of a weighted term over the count type C.
template <class C>
dice::Counts<C> weightedCounts(const diceTerm& term) {
  if (term.count == 0) return {{0, C(1)}};
  dice::Counts<C> die = dice::faceCounts<C>(term.faces);
  die = dice::rerolledCounts(die, term.modifiers);
  die = dice::explodedCounts(die, term.modifiers, term.depth);
  if (!term.modifier.empty()) return dice::extremeCounts(die, term.count, term.modifier == "H");
  if (term.selected) return dice::keptCounts(die, term.count, term.kept, term.keepHighest);
  if (term.count == 1) return die;
  return dice::summedCounts(die, term.count);
}

// The distribution of a term that the bounds admitted.
Distribution outcomesOf(const diceTerm& term) {
  if (term.uniformSum) {
    // Faces lowest to lowest + width - 1 are faces 1 to width moved along.
    std::int64_t width = dice::distinctFaces(dice::settledFaces(term.faces, term.modifiers));
    Bits shift = bits(term.count) * (bits(term.lowest) - 1);
    Entries entries;
    for (auto [value, count] : getDiceOutcomes(term.count, width, ""))
      entries.emplace_back(wrapped(bits(value) + shift), count);
    std::ranges::sort(entries, {}, [](const auto& entry) { return entry.first; });
    return adopted(std::move(entries));
  }
  if (term.weighted) {
    Entries entries;
    for (const auto& [value, count] : weightedCounts<Bits>(term))
      entries.emplace_back(wrapped(static_cast<Wide>(value)), wrapped(count));
    std::ranges::sort(entries, {}, [](const auto& entry) { return entry.first; });
    return adopted(std::move(entries));
  }
  if (term.selected)
    return getKeptDiceOutcomes(term.count, term.sides, term.kept, term.keepHighest);
  return getDiceOutcomes(term.count, term.sides, term.modifier);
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

std::optional<Distribution> combineBy(Combiner op, const Distribution& a, const Distribution& b,
                                      const Plan& plan, std::size_t cap) {
  switch (op) {
    case Combiner::add:
      return combine<Combiner::add>(a, b, plan, cap);
    case Combiner::sub:
      return combine<Combiner::sub>(a, b, plan, cap);
    case Combiner::mult:
      return combine<Combiner::mult>(a, b, plan, cap);
    case Combiner::div:
      return combine<Combiner::div>(a, b, plan, cap);
    case Combiner::pow:
      return combine<Combiner::pow>(a, b, plan, cap);
  }
  return std::nullopt;
}

// One step of a level's loop: the operator `op` applied to the running
// `left` and the operand just read, once the bounds allow it.
std::expected<Distribution, Error> combineChecked(statParser& parser, char op,
                                                  const Distribution& left,
                                                  const Distribution& right, std::int64_t start) {
  Combiner combiner = combinerOf(op);
  auto plan = admitCombination(parser, combiner, left, right, start);
  if (!plan) return std::unexpected(plan.error());
  auto result = combineBy(combiner, left, right, *plan, maxOutcomes);
  if (!result) {
    return std::unexpected(
        tooManyOutcomes(spanText(parser.expr, start, parser.pos), "has more than", maxOutcomes));
  }
  return std::move(*result);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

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

// The counts of enumerating every sequence of faces, by closed forms: the
// highest die is at most v in v^n of the s^n cases, the lowest is at least v in
// (s - v + 1)^n of them. A negative count, which no dice token can give, has
// no cases.
Distribution getDiceOutcomes(std::int64_t count, std::int64_t sides, std::string_view modifier) {
  bool highest = modifier == "H", lowest = !highest && modifier == "L";
  if (count < 0) return {};
  if (count == 0) return Distribution{{lowest ? wrapped(bits(sides) + 1) : 0, 1}};
  if (sides < 1) return {};
  if (!highest && !lowest) {
    if (sides == 1) return Distribution{{count, 1}};
    return sumOfDice(count, sides);
  }
  Entries entries;
  reserveLarge(entries, static_cast<std::size_t>(sides));
  for (std::int64_t v = 1; v <= sides; ++v) {
    Bits atMost =
        highest ? wrappingPower(bits(v), count) : wrappingPower(bits(sides - v + 1), count);
    Bits below =
        highest ? wrappingPower(bits(v - 1), count) : wrappingPower(bits(sides - v), count);
    entries.emplace_back(v, wrapped(atMost - below));
  }
  return adopted(std::move(entries));
}

// Keeping none gives 0 in every case, keeping every die the plain sum; in
// between the sums come from keptHighestSums, and the lowest dice of a die
// are the highest of the die turned upside down (face v as s + 1 - v).
Distribution getKeptDiceOutcomes(std::int64_t count, std::int64_t sides, std::int64_t kept,
                                 bool highest) {
  if (count < 0) return {};
  kept = std::clamp<std::int64_t>(kept, 0, count);
  if (count == 0) return Distribution{{0, 1}};
  if (sides < 1) return {};
  if (kept == 0) return Distribution{{0, wrapped(wrappingPower(bits(sides), count))}};
  if (kept == count) return getDiceOutcomes(count, sides, "");
  if (sides == 1) return Distribution{{kept, 1}};
  std::vector<Bits> counts = keptHighestSums(count, sides, kept);
  Entries entries;
  auto first = static_cast<std::size_t>(kept), last = counts.size() - 1;
  reserveLarge(entries, last - first + 1);
  for (std::size_t sum = first; sum <= last; ++sum) {
    std::size_t at = highest ? sum : first + last - sum;
    entries.emplace_back(wrapped(bits(kept) + (sum - first)), wrapped(counts[at]));
  }
  return adopted(std::move(entries));
}

void statParser::skipWhitespace() {
  while (pos < std::ssize(expr) && (expr[pos] == ' ' || expr[pos] == '\t'))
    ++pos;
}

std::expected<Distribution, Error> statParser::parseExpression() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parseTerm();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return left;
    char op = expr[pos];
    if (op != '+' && op != '-') return left;
    ++pos;
    auto right = parseTerm();
    if (!right) return right;
    left = combineChecked(*this, op, *left, *right, start);
    if (!left) return left;
  }
}

std::expected<Distribution, Error> statParser::parseTerm() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parsePower();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return left;
    char c = expr[pos];
    char op = '*';
    if (c == '*' || c == '/') {
      op = c;
      ++pos;
    } else if (!(c == '(' || isDigit(c) || c == 'd' || c == 'H' || c == 'L')) {
      return left;
    }
    auto right = parsePower();
    if (!right) return right;
    left = combineChecked(*this, op, *left, *right, start);
    if (!left) return left;
  }
}

std::expected<Distribution, Error> statParser::parsePower() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parseFactor();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr) || expr[pos] != '^') return left;
    ++pos;
    auto right = parseFactor();
    if (!right) return right;
    left = combineChecked(*this, '^', *left, *right, start);
    if (!left) return left;
  }
}

std::expected<Distribution, Error> statParser::parseFactor() {
  skipWhitespace();
  if (pos >= std::ssize(expr)) return std::unexpected(Error{"unexpected end of expression"});
  if (expr[pos] == '(') {
    // The grammar recurses once for each parenthesis; the bound keeps the
    // stack safe whatever the text.
    if (depth >= maxNesting) {
      return std::unexpected(
          Error{"too many nested parentheses (at most " + std::to_string(maxNesting) + ")"});
    }
    ++pos;
    ++depth;
    auto dist = parseExpression();
    --depth;
    if (!dist) return dist;
    skipWhitespace();
    if (pos < std::ssize(expr) && expr[pos] == ')') {
      ++pos;
      return dist;
    }
    return std::unexpected(Error{"missing closing parenthesis"});
  }
  std::string_view remaining = expr.substr(static_cast<std::size_t>(pos));
  if (auto token = matchDiceToken(remaining)) {
    pos += std::ssize(token->text);
    auto term = readDiceTerm(*token);
    if (!term) return std::unexpected(term.error());
    // Booked before the term is built: terms that wait for the operand to
    // their right, as in d1000000+(d1000000+(..., are held all at once.
    Wide booked =
        Wide{steps} + term->outcomes * stepsPerResultEntry + term->work * stepsPerKeptStep;
    if (booked > maxSteps) return std::unexpected(tooMuchWork(term->text, booked));
    steps = static_cast<std::int64_t>(booked);
    if (term->modifiers.explode) depths.push_back({std::string(term->text), term->depth});
    return outcomesOf(*term);
  }
  re2::StringPiece input(remaining.data(), remaining.size());
  re2::StringPiece match;
  if (numberTokenPattern.Match(input, 0, input.size(), RE2::ANCHOR_START, &match, 1)) {
    pos += std::ssize(match);
    std::string_view number = groupText(match);
    double valFloat = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), valFloat);
    if (ec == std::errc::result_out_of_range) {
      // Only overflow is an error: a number below the smallest double is
      // nearest to 0, which is what it truncates to anyway.
      std::string_view whole = number.substr(0, number.find('.'));
      if (whole.find_first_not_of('0') != std::string_view::npos)
        return std::unexpected(Error{"invalid number: " + std::string(number)});
      valFloat = 0;
    } else if (ec != std::errc() || end != number.data() + number.size()) {
      return std::unexpected(Error{"invalid number: " + std::string(number)});
    }
    std::int64_t n = valFloat >= 0x1p63 ? minValue : static_cast<std::int64_t>(valFloat);
    return Distribution{{n, 1}};
  }
  return std::unexpected(
      Error{"unexpected character: " + byteAsCharacter(static_cast<unsigned char>(expr[pos]))});
}

std::expected<Distribution, Error> parseDiceToken(std::string_view token) {
  auto match = matchDiceToken(token);
  if (!match) return std::unexpected(Error{"invalid dice term: " + std::string(token)});
  auto term = readDiceTerm(*match);
  if (!term) return std::unexpected(term.error());
  return outcomesOf(*term);
}

std::vector<std::int64_t> DiceStatistics::GetSortedOutcomes() const {
  std::vector<std::int64_t> values;
  values.reserve(Results.size());
  for (const auto& entry : Results)
    values.push_back(entry.first);
  return values;
}

double DiceStatistics::GetMaxPercentage() const {
  double maxPercentage = 0;
  for (const auto& entry : Percentages) {
    if (entry.second > maxPercentage) maxPercentage = entry.second;
  }
  return maxPercentage;
}

void DiceStatistics::calculateAverageAndMedian() {
  Average = 0;
  MostCommon = 0;
  if (Results.empty()) return;
  // The sum of value x count is kept exact in 128 bits: with the bounds of an
  // analysis it cannot leave them, where 64 bits would wrap for large terms.
  WideBits sum = 0;
  Bits totalCount = 0;
  std::int64_t maxCount = 0;
  // Values come in ascending order, so the first of the largest counts is
  // the smallest value that has it.
  for (auto [value, count] : Results) {
    sum += static_cast<WideBits>(Wide{value} * count);
    totalCount += bits(count);
    if (count > maxCount) {
      MostCommon = value;
      maxCount = count;
    }
  }
  // Rounding the sum to a double and then the quotient can carry the mean
  // just past the smallest or largest value (12345678901234567+0*d7); it is
  // then the nearer of the two.
  double mean =
      static_cast<double>(static_cast<Wide>(sum)) / static_cast<double>(wrapped(totalCount));
  Average = std::clamp(mean, static_cast<double>(lowestValue(Results)),
                       static_cast<double>(highestValue(Results)));
}

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression) {
  std::string_view text = trimSpace(expression);
  if (text.empty()) return std::unexpected(Error{"empty expression"});
  statParser parser{text};
  auto outcomes = parser.parseExpression();
  if (!outcomes) return std::unexpected(outcomes.error());
  parser.skipWhitespace();
  if (parser.pos < std::ssize(text)) {
    return std::unexpected(
        Error{"unexpected character at position " + std::to_string(parser.pos) + ": '" +
              byteAsCharacter(static_cast<unsigned char>(text[parser.pos])) + "'"});
  }
  if (outcomes->empty()) return std::unexpected(Error{"no valid outcomes for expression"});

  DiceStatistics stats;
  stats.MinValue = lowestValue(*outcomes);
  stats.MaxValue = highestValue(*outcomes);
  Bits totalCount = 0;
  for (auto [value, count] : *outcomes)
    totalCount += bits(count);
  stats.Total = wrapped(totalCount);
  decltype(stats.Percentages)::sequence_type percentages;
  reserveLarge(percentages, outcomes->size());
  for (auto [value, count] : *outcomes)
    percentages.emplace_back(value,
                             static_cast<double>(count) / static_cast<double>(stats.Total) * 100);
  stats.Percentages.adopt_sequence(boost::container::ordered_unique_range, std::move(percentages));
  stats.Results = std::move(*outcomes);
  stats.ExplosionDepths = std::move(parser.depths);
  stats.calculateAverageAndMedian();
  return stats;
}

}  // namespace kestrune
