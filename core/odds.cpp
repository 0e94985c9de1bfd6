#include "core/odds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>
#include <type_traits>

#include "core/digits.h"
#include "core/text.h"

namespace kestrune {

namespace {

// Whether `cases` reach `percent` percent of `total`: cases * 100 >=
// percent * total, without the products, which need more than 64 bits.
bool reaches(std::int64_t cases, std::int64_t total, int percent) {
  const std::int64_t whole = percent * (total / 100);  // at most total
  const std::int64_t rest = percent * (total % 100);   // below 100 * percent
  if (cases < whole) return false;
  const std::int64_t over = cases - whole;
  return over >= percent || over * 100 >= rest;
}
bool reaches(const WideCount& cases, const WideCount& total, int percent) {
  return cases * 100 >= total * percent;
}

void appendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}
void appendInteger(std::string& out, const WideCount& value) {
  const mpz_srcptr raw = value.backend().data();
  if (mpz_size(raw) <= 2) {
    // Up to 128 bits without a string made for it: a copied table writes
    // one for each row.
    if (mpz_sgn(raw) < 0) out += '-';
    char buffer[40];
    char* const end = buffer + sizeof buffer;
    out.append(digits::writeBackwards(end, narrowOf(value)), end);
    return;
  }
  // GMP writes the digits, a sign and a terminating zero into room of its
  // own measure, which may be one digit more than there are.
  const std::size_t at = out.size();
  out.resize(at + mpz_sizeinbase(raw, 10) + 2);
  mpz_get_str(out.data() + at, 10, raw);
  out.resize(at + std::strlen(out.data() + at));
}

// Exact arithmetic for the quotients of counts: 128 bits hold every product
// of a 64-bit count and the powers of ten that its percentages need.
template <class C>
using Exact = std::conditional_t<std::is_same_v<C, std::int64_t>, UInt128, WideCount>;

// A division of 128 bits is a call, one of 64 bits an instruction: the
// digits are cut into pieces of 19, each written in 64 bits.
void appendDigits(std::string& out, UInt128 value) {
  constexpr std::uint64_t piece = 10'000'000'000'000'000'000U;
  char buffer[40];
  char* end = buffer + sizeof buffer;
  char* start = end;
  while (value >= piece) {
    auto low = static_cast<std::uint64_t>(value % piece);
    value /= piece;
    for (int i = 0; i < 19; ++i, low /= 10)
      *--start = static_cast<char>('0' + low % 10);
  }
  auto high = static_cast<std::uint64_t>(value);
  do {
    *--start = static_cast<char>('0' + high % 10);
    high /= 10;
  } while (high != 0);
  out.append(start, end);
}
void appendDigits(std::string& out, const WideCount& value) {
  out += value.str();
}

template <class U>
U powerOfTen(int exponent) {
  U power = 1;
  for (int i = 0; i < exponent; ++i)
    power *= 10;
  return power;
}
// A wide chance may need thousands of decimals: raised by squaring.
template <>
WideCount powerOfTen<WideCount>(int exponent) {
  return boost::multiprecision::pow(WideCount(10), static_cast<unsigned>(exponent));
}

// num * scale / den, rounded half up.
template <class U>
U roundedQuotient(const U& num, const U& scale, const U& den) {
  U scaled = num * scale;
  U units = scaled / den;
  U rest = scaled - units * den;
  if (rest >= den - rest) units += 1;
  return units;
}

// num * scale / den, rounded half down: what a quantity rounded half up
// leaves of its complement.
std::uint64_t roundedDown(std::uint64_t num, std::uint64_t scale, std::uint64_t den) {
  const std::uint64_t scaled = num * scale;
  std::uint64_t units = scaled / den;
  const std::uint64_t rest = scaled - units * den;
  if (rest > den - rest) ++units;
  return units;
}

// `units` / `unit` in fixed notation with `decimals` decimals, unit being
// 10^decimals.
template <class U>
void appendUnits(std::string& out, const U& units, const U& unit, int decimals) {
  appendDigits(out, U(units / unit));
  out += '.';
  std::string fraction;
  appendDigits(fraction, U(units % unit));
  out.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
  out += fraction;
}
template <class U>
void appendUnits(std::string& out, const U& units, int decimals) {
  appendUnits(out, units, powerOfTen<U>(decimals), decimals);
}

// The most decimals a percentage needs before it is written with its power
// of ten: one case in 2^63 shows at 18.
constexpr int maxDecimals = 18;

// Every power of ten 64 bits hold, 10^0 to 10^19, and every one 128 bits
// hold, 10^0 to 10^38: a table writes thousands of percentages, each
// scaled by one of them.
template <class U, std::size_t count>
constexpr std::array<U, count> powersOfTen() {
  std::array<U, count> tens{};
  U power = 1;
  for (U& ten : tens) {
    ten = power;
    power *= 10;
  }
  return tens;
}
constexpr auto tens64 = powersOfTen<std::uint64_t, 20>();
constexpr auto tens128 = powersOfTen<UInt128, 39>();

// The largest count whose product with 10^k fits 64 bits, for each k.
constexpr auto maxTimesTen64 = [] {
  std::array<std::uint64_t, tens64.size()> most{};
  for (std::size_t k = 0; k < most.size(); ++k)
    most[k] = std::numeric_limits<std::uint64_t>::max() / tens64[k];
  return most;
}();

// A percentage of `units` of its last decimal, 10^-decimals, in fixed
// notation: "16.67", every decimal written. It is at most 100, so the units
// are at most 10^(decimals + 2) and the part before the point three digits.
void appendFixed(std::string& out, UInt128 units, int decimals, PercentStyle style) {
  const std::uint64_t unit = tens64[static_cast<std::size_t>(decimals)];
  std::uint64_t whole = 0, fraction = 0;
  if (units <= std::numeric_limits<std::uint64_t>::max()) {
    const auto units64 = static_cast<std::uint64_t>(units);
    whole = units64 / unit;
    fraction = units64 % unit;
  } else {
    whole = static_cast<std::uint64_t>(units / unit);
    fraction = static_cast<std::uint64_t>(units % unit);
  }
  char buffer[32];
  char* const end = buffer + sizeof buffer;
  char* start = end;
  if (style == PercentStyle::window) *--start = '%';
  start = digits::writeBackwards(start, fraction, decimals);
  *--start = '.';
  start = digits::writeBackwards(start, whole);
  out.append(start, end);
}

// A chance the window writes with its power of ten: its two significant
// digits, 71 for 7.1, and the power of the first.
struct TinyPercent {
  int digits = 0;
  int power = 0;
};

// The tiny chance of `units`, from 10 to 100, at `k`: the smallest k with
// small * 10^k >= 10 * total gives two digits before the point of small *
// 10^k / total, the percentage times 10^(k - 2).
template <class U>
TinyPercent tinyAt(const U& units, int k) {
  TinyPercent tiny{static_cast<int>(units), 3 - k};
  if (tiny.digits >= 100) {
    tiny.digits /= 10;
    ++tiny.power;
  }
  return tiny;
}

// The index of the highest bit set in `value` (> 0).
int highestBit(UInt128 value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  return high != 0 ? 127 - std::countl_zero(high)
                   : 63 - std::countl_zero(static_cast<std::uint64_t>(value));
}

// A k with `value` * 10^k below `bound` (0 < value < bound), from their
// highest bits: while 10^k <= 2^(gap - 1), gap between them, value * 10^k
// stays below 2^highestBit(bound) <= bound, and 0.301 is below the
// logarithm of 2. A search for the first power that reaches the bound
// starts there, a step or two short of it.
int powerBelow(UInt128 value, UInt128 bound) {
  const int gap = highestBit(bound) - highestBit(value);
  return gap > 1 ? (gap - 1) * 301 / 1000 : 0;
}

// The chance `small` / `total` (`small` > 0) in percent with two significant
// digits and its power of ten, rounded half up.
TinyPercent tinyPercentOf(UInt128 small, UInt128 total) {
  // Below 2^114 the products stay below 100 * total (see appendPercentOf).
  const UInt128 ten = total * 10;
  int k = powerBelow(small, ten);
  while (small * tens128[static_cast<std::size_t>(k)] < ten)
    ++k;
  return tinyAt(roundedQuotient(small, tens128[static_cast<std::size_t>(k)], total), k);
}
TinyPercent tinyPercentOf(const WideCount& small, const WideCount& total) {
  const WideCount ten = total * 10;
  // As in 128 bits, and a chance of a thousand digits is not reached one
  // digit at a time.
  const auto gap = static_cast<double>(msb(ten)) - static_cast<double>(msb(small));
  int k = std::max(0, static_cast<int>(std::floor((gap - 1) * 0.30102999566)) - 1);
  WideCount scaled = small * powerOfTen<WideCount>(k);
  while (scaled < ten) {
    scaled *= 10;
    ++k;
  }
  // Rounded half up from small * 10^k.
  WideCount units = scaled / total;
  const WideCount rest = scaled - units * total;
  if (rest >= total - rest) units += 1;
  return tinyAt(units.convert_to<int>(), k);
}

// A tiny chance, or its complement near certainty, in `style`: "7.1 ×
// 10^-30%" and "(100 − 7.1 × 10^-30)%", or "7.1e-30" and the complement in
// every digit, "99.9999999999999999999999999999929".
void appendTiny(std::string& out, TinyPercent tiny, bool complement, PercentStyle style) {
  const int first = tiny.digits / 10, second = tiny.digits % 10;
  if (complement && style == PercentStyle::decimal) {
    // 100 less 0.00…0fs, with -power - 1 zeros before the two digits: the
    // zeros become nines, the last digit that is not zero its complement in
    // ten and those before it in nine.
    out += "99.";
    out.append(static_cast<std::size_t>(-tiny.power - 1), '9');
    if (second == 0) {
      out += static_cast<char>('0' + 10 - first);
      out += '0';
    } else {
      out += static_cast<char>('0' + 9 - first);
      out += static_cast<char>('0' + 10 - second);
    }
    return;
  }
  if (complement) out += "(100 \u2212 ";
  out += static_cast<char>('0' + first);
  out += '.';
  out += static_cast<char>('0' + second);
  out += style == PercentStyle::window ? " \u00D7 10^" : "e";
  appendInteger(out, tiny.power);
  if (style == PercentStyle::window) out += complement ? ")%" : "%";
}

void appendWhole(std::string& out, bool all, PercentStyle style) {
  out += all ? "100" : "0";
  if (style == PercentStyle::window) out += '%';
}

// A wide total is worked in 128 bits below 2^narrowTotalBits; see
// appendPercentOf for why every product then fits.
constexpr unsigned narrowTotalBits = 114;

// `cases` of `total` in percent, 0 < cases < total, in 128 bits.
//
// Every product formed stays below 10^4 * total, less than 2^14 * total, so
// 128 bits hold them all for a total below 2^114. With s the smaller of the
// cases and their complement, s <= total / 2:
// - s * 20000 is at most 10^4 * total, and total * 19 less;
// - the search multiplies `scaled` by 10 only while it is at most 19 *
//   total, so it ends below 190 * total;
// - the quotient forms s * 10^(d + 2): at d = 2 at most 5000 * total, and
//   beyond, where the search went on from d - 1 because s * 20000 *
//   10^(d - 3) <= 19 * total, at most 5 times that, 95 * total;
// - a tiny chance forms s * 10^k below 100 * total, since k is the first
//   power with s * 10^k >= 10 * total, and 10^k itself below that.
// The remainders and the units times the divisor lie below the products.
void appendPercentOf(std::string& out, UInt128 c, UInt128 t, PercentStyle style) {
  const UInt128 o = t - c;
  const bool complement = c > o;
  const UInt128 small = complement ? o : c;
  // Two significant digits of the chance and of its complement: at d
  // decimals the smaller of them rounds to at least 10 units of the last
  // place, so it is at least 9.5 of them, small * 200 * 10^d >= 19 * total.
  // Where the smaller is the complement, the chance shown is rounded up
  // from it and the complement that it leaves down: it must be more than
  // 9.5 (999905 of 1000000 is 99.9905%, not 99.991%).
  int decimals = 2;
  UInt128 scaled = small * 20000;
  const UInt128 threshold = t * 19;
  if (scaled < threshold) {
    // Short of the threshold at every decimal up to this one.
    const int skipped = std::min(powerBelow(scaled, threshold), maxDecimals - 1);
    scaled *= tens128[static_cast<std::size_t>(skipped)];
    decimals += skipped;
  }
  while ((complement ? scaled <= threshold : scaled < threshold) && decimals <= maxDecimals) {
    scaled *= 10;
    ++decimals;
  }
  if (decimals > maxDecimals) {
    appendTiny(out, tinyPercentOf(small, t), complement, style);
    return;
  }
  // Rounded half up from the exact quotient, formed from the smaller of the
  // two.
  const auto power = static_cast<std::size_t>(decimals) + 2;
  const UInt128 scale = tens128[power];
  if (t <= std::numeric_limits<std::uint64_t>::max() && power < tens64.size() &&
      small <= maxTimesTen64[power]) {
    // Quicker still in 64 bits, where the products fit them, as they do for
    // all but the largest totals.
    const auto t64 = static_cast<std::uint64_t>(t), scale64 = tens64[power];
    const auto small64 = static_cast<std::uint64_t>(small);
    const std::uint64_t units64 = complement
                                      ? scale64 - roundedDown(small64, scale64, t64)
                                      : roundedQuotient<std::uint64_t>(small64, scale64, t64);
    appendFixed(out, units64, decimals, style);
    return;
  }
  UInt128 units;
  if (!complement) {
    units = roundedQuotient(c, scale, t);
  } else {
    // c * scale / t = scale - o * scale / t.
    const UInt128 scaledOthers = o * scale;
    const UInt128 q = scaledOthers / t;
    const UInt128 r = scaledOthers - q * t;
    units = r == 0 ? UInt128(scale - q) : UInt128(scale - q - 1);
    const UInt128 rest = r == 0 ? UInt128(0) : UInt128(t - r);
    if (rest != 0 && rest >= t - rest) units += 1;
  }
  appendFixed(out, units, decimals, style);
}

void appendPercent(std::string& out, std::int64_t cases, std::int64_t total, PercentStyle style) {
  if (total <= 0 || cases <= 0 || cases >= total) {
    appendWhole(out, total > 0 && cases >= total, style);
    return;
  }
  appendPercentOf(out, static_cast<UInt128>(cases), static_cast<UInt128>(total), style);
}

// The window's tiny chance of `small` in `total` (two significant digits of
// its percentage, rounded half up, where it is below 9.5 in 10^20 of the
// total), worked out from the leading 53 bits of both: a table of counts of
// 16,000 digits writes thousands of them, and the exact way multiplies by a
// power of ten as long for each. Where the leading bits leave the chance
// near a bound of that rule or near a half of its last digit, nothing is
// given and the exact counts decide.
std::optional<TinyPercent> tinyPercentEstimate(mpz_srcptr small, mpz_srcptr total) {
  long smallBits = 0, totalBits = 0;
  const long double smallLead = mpz_get_d_2exp(&smallBits, small);
  const long double totalLead = mpz_get_d_2exp(&totalBits, total);
  constexpr long double log10Of2 = 0.301029995663981195213738894724493027L;
  // log10(small / total), within 10^-11 for counts of up to 10^9 bits.
  const long double log = std::log10(smallLead / totalLead) +
                          static_cast<long double>(smallBits - totalBits) * log10Of2;
  constexpr long double margin = 1e-9L;
  if (log > std::log10(9.5e-20L) - margin) return std::nullopt;
  // The smallest k with small * 10^k at least 10 * total, and the two
  // digits of small * 10^k / total, from 10 to 100.
  const long double k = std::ceil(1 - log);
  const long double digits = log + k;
  if (digits - 1 < margin || 2 - digits < margin) return std::nullopt;
  // In double, whose error is far inside the margins.
  const auto scaled = static_cast<long double>(std::pow(10.0, static_cast<double>(digits)));
  const long double fraction = scaled - std::floor(scaled);
  if (std::fabs(fraction - 0.5L) < 1e-7L) return std::nullopt;
  return tinyAt(static_cast<int>(std::floor(scaled + 0.5L)), static_cast<int>(k));
}

template <class C>
void appendRange(std::string& out, const BasicOddsRow<C>& row) {
  appendInteger(out, row.low);
  if (row.high == row.low) return;
  out += " to ";
  appendInteger(out, row.high);
}

template <class C>
std::string oneIn(const C& cases, const C& total, std::size_t maxDigits) {
  using U = Exact<C>;
  std::string out = "1 in ";
  if (cases <= 0 || total <= 0) return out + "0";
  const U c = U(cases), t = U(total);
  U q = t / c;
  if (q * c == t || q >= 100) {
    if (q * c != t) q = roundedQuotient(t, U(1), c);
    std::string digits;
    appendDigits(digits, q);
    if (digits.size() > maxDigits) return out + roundedCountText(WideCount(digits));
    return out + digits;
  }
  appendUnits(out, roundedQuotient(t, U(10), c), 1);
  return out;
}

// Sums of the results' offsets from the lowest, d, weighted by their cases:
// the cases, of d and of d^2. Exact, then rounded once. `rows` in ascending
// order of their values, their cases adding up to `total`; an offset fits
// 64 bits, as every result does.
template <class C, class Rows, class ValueOf, class CasesOf>
double deviationOver(const Rows& rows, const C& total, ValueOf valueOf, CasesOf casesOf) {
  if (rows.empty()) return 0;
  const std::int64_t low = valueOf(*rows.begin());
  const auto width =
      static_cast<std::uint64_t>(valueOf(*rows.rbegin())) - static_cast<std::uint64_t>(low);
  // Every sum fits 128 bits where the total times the width squared does:
  // for 64-bit counts over a range below 2^32, and for the wide counts of
  // many a sum of dice.
  const auto widthBits = static_cast<int>(std::bit_width(width));
  bool narrow = false;
  if constexpr (std::is_same_v<C, std::int64_t>) {
    narrow = widthBits <= 32;
  } else {
    narrow = total > 0 && static_cast<int>(msb(total)) + 1 + 2 * widthBits <= 128;
  }
  WideCount s0 = 0, s1 = 0, s2 = 0;
  if (narrow) {
    UInt128 n0 = 0, n1 = 0, n2 = 0;
    for (const auto& row : rows) {
      const UInt128 d = static_cast<std::uint64_t>(valueOf(row)) - static_cast<std::uint64_t>(low);
      UInt128 c = 0;
      if constexpr (std::is_same_v<C, WideCount>) {
        c = narrowOf(casesOf(row));
      } else {
        c = static_cast<std::uint64_t>(casesOf(row));
      }
      n0 += c;
      n1 += c * d;
      n2 += c * d * d;
    }
    s0 = wideOf(n0);
    s1 = wideOf(n1);
    s2 = wideOf(n2);
  } else {
    // In place: a count made for each row costs more than the sums.
    WideCount term;
    mpz_ptr t = term.backend().data();
    for (const auto& row : rows) {
      const std::uint64_t d =
          static_cast<std::uint64_t>(valueOf(row)) - static_cast<std::uint64_t>(low);
      if constexpr (std::is_same_v<C, WideCount>) {
        mpz_set(t, casesOf(row).backend().data());
      } else {
        mpz_set_ui(t, static_cast<std::uint64_t>(casesOf(row)));
      }
      mpz_add(s0.backend().data(), s0.backend().data(), t);
      mpz_mul_ui(t, t, d);
      mpz_add(s1.backend().data(), s1.backend().data(), t);
      mpz_addmul_ui(s2.backend().data(), t, d);
    }
  }
  if (s0 <= 0) return 0;
  // The variance is (s0 s2 - s1^2) / s0^2.
  return std::sqrt(quotientOf(s0 * s2 - s1 * s1, s0 * s0));
}

template <class C>
double spread(const BasicOdds<C>& odds) {
  return deviationOver<C>(
      odds.rows, odds.total, [](const BasicOddsRow<C>& row) { return row.low; },
      [](const BasicOddsRow<C>& row) -> const C& { return row.cases; });
}

template <class Map, class C>
BasicOdds<C> rowsOf(const Map& results, C total) {
  BasicOdds<C> odds;
  odds.total = std::move(total);
  // One pass writes every row whole: a million rows are 40 MB, and going
  // over them twice costs more than the sums.
  odds.rows.reserve(results.size());
  C below = 0;
  for (const auto& [value, cases] : results) {
    C atMost = countPlus(below, cases);
    odds.rows.push_back({value, value, cases, countMinus(odds.total, below), atMost});
    below = std::move(atMost);
  }
  return odds;
}

// The exact mean of the results in fixed notation with two decimals,
// rounded half up.
template <class Map>
std::string exactAverageText(const Map& results) {
  WideCount sum = 0, total = 0;
  for (const auto& [value, cases] : results) {
    sum += WideCount(value) * cases;
    total += cases;
  }
  const bool negative = sum < 0;
  const WideCount cents = roundedQuotient(WideCount(abs(sum)), WideCount(100), total);
  std::string out = negative && cents != 0 ? "-" : "";
  appendUnits(out, cents, 2);
  return out;
}

}  // namespace

template <OddsCount C>
const C& casesIn(const BasicOddsRow<C>& row, OddsView view) {
  switch (view) {
    case OddsView::atLeast:
      return row.atLeast;
    case OddsView::atMost:
      return row.atMost;
    case OddsView::exactly:
      break;
  }
  return row.cases;
}

Odds oddsOf(const DiceStatistics& stats) {
  std::int64_t total = 0;
  for (const auto& [value, cases] : stats.Results)
    total = countPlus(total, cases);
  return rowsOf(stats.Results, total);
}

WideOdds wideOddsOf(const DiceStatistics& stats) {
  return countsOf(stats).visit([](const auto& results, const auto& total) -> WideOdds {
    if constexpr (std::is_same_v<std::decay_t<decltype(total)>, WideCount>) {
      return rowsOf(results, total);
    } else {
      WideDistribution wide;
      wide.reserve(results.size());
      WideCount sum = 0;
      for (const auto& [value, cases] : results) {
        wide.emplace_hint(wide.end(), value, cases);
        sum += cases;
      }
      return rowsOf(wide, std::move(sum));
    }
  });
}

ResultOdds resultOddsOf(const DiceStatistics& stats) {
  return countsOf(stats).visit([&stats](const auto& /*results*/, const auto& total) {
    if constexpr (std::is_same_v<std::decay_t<decltype(total)>, WideCount>) {
      return ResultOdds(wideOddsOf(stats));
    } else {
      return ResultOdds(oddsOf(stats));
    }
  });
}

template <OddsCount C>
BasicOdds<C> groupOdds(const BasicOdds<C>& odds, std::size_t maxRows) {
  const std::size_t n = odds.rows.size();
  maxRows = std::max<std::size_t>(maxRows, 1);
  if (n <= maxRows) return odds;
  const std::size_t width = (n + maxRows - 1) / maxRows;
  BasicOdds<C> grouped{odds.total, {}};
  grouped.rows.reserve((n + width - 1) / width);
  for (std::size_t first = 0; first < n; first += width) {
    const std::size_t last = std::min(n, first + width) - 1;
    BasicOddsRow<C> group{odds.rows[first].low, odds.rows[last].high, 0, odds.rows[first].atLeast,
                          odds.rows[last].atMost};
    for (std::size_t i = first; i <= last; ++i)
      group.cases = countPlus(group.cases, odds.rows[i].cases);
    grouped.rows.push_back(std::move(group));
  }
  return grouped;
}

template <OddsCount C>
std::size_t rowOf(const BasicOdds<C>& odds, std::int64_t value) {
  const auto found = std::partition_point(odds.rows.begin(), odds.rows.end(),
                                          [&](const auto& row) { return row.high < value; });
  if (found == odds.rows.end() || found->low > value) return odds.rows.size();
  return static_cast<std::size_t>(found - odds.rows.begin());
}

template <OddsCount C>
C casesAtLeast(const BasicOdds<C>& odds, std::int64_t value) {
  const auto found = std::partition_point(odds.rows.begin(), odds.rows.end(),
                                          [&](const auto& row) { return row.low < value; });
  return found == odds.rows.end() ? C(0) : found->atLeast;
}

template <OddsCount C>
C casesAtMost(const BasicOdds<C>& odds, std::int64_t value) {
  const auto after = std::partition_point(odds.rows.begin(), odds.rows.end(),
                                          [&](const auto& row) { return row.high <= value; });
  return after == odds.rows.begin() ? C(0) : std::prev(after)->atMost;
}

template <OddsCount C>
std::int64_t percentile(const BasicOdds<C>& odds, int percent) {
  percent = std::clamp(percent, 0, 100);
  for (const auto& row : odds.rows)
    if (reaches(row.atMost, odds.total, percent)) return row.low;
  return odds.rows.empty() ? 0 : odds.rows.back().low;
}

template <OddsCount C>
double standardDeviation(const BasicOdds<C>& odds) {
  if (odds.total <= 0 || odds.rows.empty()) return 0;
  return spread(odds);
}

double standardDeviation(const DiceStatistics& stats) {
  return countsOf(stats).visit([](const auto& results, const auto& total) {
    using C = std::decay_t<decltype(results.begin()->second)>;
    return deviationOver<C>(
        results, total, [](const auto& entry) { return entry.first; },
        [](const auto& entry) -> const C& { return entry.second; });
  });
}

double percentOf(std::int64_t cases, std::int64_t total) {
  return static_cast<double>(cases) / static_cast<double>(total) * 100;
}

double percentOf(const WideCount& cases, const WideCount& total) {
  return quotientOf(cases * 100, total);
}

std::string percentText(std::int64_t cases, std::int64_t total) {
  std::string out;
  appendPercent(out, cases, total, PercentStyle::window);
  return out;
}

template <>
PercentFormat<std::int64_t>::PercentFormat(std::int64_t total) : total_(total) {
  if (total_ > 0) narrowTotal_ = static_cast<UInt128>(total_);
}

template <>
PercentFormat<WideCount>::PercentFormat(WideCount total) : total_(std::move(total)) {
  narrow_ = total_ <= 0 || msb(total_) < narrowTotalBits;
  if (narrow_) {
    if (total_ > 0) narrowTotal_ = narrowOf(total_);
    return;
  }
  tens_.reserve(maxDecimals + 3);
  WideCount power = 1;
  for (int i = 0; i < maxDecimals + 3; ++i) {
    tens_.push_back(power);
    power *= 10;
  }
  threshold_ = total_ * 19;
  half_ = total_ / 2;
  totalBits_ = mpz_sizeinbase(total_.backend().data(), 2);
}

template <OddsCount C>
void PercentFormat<C>::appendNarrow(std::string& out, UInt128 cases, PercentStyle style) const {
  if (cases == 0 || narrowTotal_ == 0 || cases >= narrowTotal_) {
    appendWhole(out, cases != 0 && narrowTotal_ != 0, style);
  } else {
    appendPercentOf(out, cases, narrowTotal_, style);
  }
}

template <>
void PercentFormat<std::int64_t>::append(std::string& out, const std::int64_t& cases,
                                         PercentStyle style) const {
  appendPercent(out, cases, total_, style);
}

// `cases` of a wide total in percent, 0 < cases < total, as
// appendPercentOf works it in 128 bits, every product in place.
template <>
void PercentFormat<WideCount>::appendWide(std::string& out, const WideCount& cases,
                                          PercentStyle style) const {
  const mpz_srcptr c = cases.backend().data(), t = total_.backend().data();
  const mpz_ptr others = scratch_[0].backend().data(), scaled = scratch_[1].backend().data();
  const mpz_ptr quotient = scratch_[2].backend().data(), rest = scratch_[3].backend().data();
  // The cases are more than their complement where they are more than half
  // the total, rounded down.
  const bool complement = mpz_cmp(c, half_.backend().data()) > 0;
  if (complement) mpz_sub(others, t, c);
  const mpz_srcptr small = complement ? others : c;
  // A chance the window writes with its power of ten is below 2^-62, so its
  // count is more than 60 bits shorter than the total.
  if (totalBits_ > mpz_sizeinbase(small, 2) + 60) {
    if (auto tiny = tinyPercentEstimate(small, t)) {
      appendTiny(out, *tiny, complement, style);
      return;
    }
  }
  int decimals = 2;
  mpz_mul_ui(scaled, small, 20000);
  while (decimals <= maxDecimals) {
    const int order = mpz_cmp(scaled, threshold_.backend().data());
    if (complement ? order > 0 : order >= 0) break;
    mpz_mul_ui(scaled, scaled, 10);
    ++decimals;
  }
  if (decimals > maxDecimals) {
    appendTiny(out, tinyPercentOf(WideCount(small), total_), complement, style);
    return;
  }
  // small * 10^(d + 2) / t, and whether twice the remainder reaches t.
  const UInt128 scale = tens128[static_cast<std::size_t>(decimals) + 2];
  mpz_mul(scaled, small, tens_[static_cast<std::size_t>(decimals) + 2].backend().data());
  mpz_tdiv_qr(quotient, rest, scaled, t);
  const bool remainder = mpz_sgn(rest) != 0;
  mpz_mul_2exp(rest, rest, 1);
  const int half = mpz_cmp(rest, t);
  const UInt128 q = narrowOf(scratch_[2]);
  UInt128 units = 0;
  if (!complement) {
    units = half >= 0 ? q + 1 : q;
  } else {
    // c * scale / t = scale - o * scale / t, the rest t - r rounded up
    // where it is at least half of t.
    units = !remainder ? scale - q : scale - q - 1 + (half <= 0 ? 1 : 0);
  }
  appendFixed(out, units, decimals, style);
}

template <>
void PercentFormat<WideCount>::append(std::string& out, const WideCount& cases,
                                      PercentStyle style) const {
  const mpz_srcptr c = cases.backend().data(), t = total_.backend().data();
  if (mpz_sgn(t) <= 0 || mpz_sgn(c) <= 0) {
    appendWhole(out, false, style);
  } else if (narrow_) {
    // A count of more than 128 bits is more than the total.
    if (mpz_size(c) > 2) {
      appendWhole(out, true, style);
    } else {
      appendNarrow(out, narrowOf(cases), style);
    }
  } else if (mpz_cmp(c, t) >= 0) {
    appendWhole(out, true, style);
  } else {
    appendWide(out, cases, style);
  }
}

template <OddsCount C>
std::string PercentFormat<C>::text(const C& cases) const {
  std::string out;
  append(out, cases);
  return out;
}

template class PercentFormat<std::int64_t>;
template class PercentFormat<WideCount>;

std::string percentText(const WideCount& cases, const WideCount& total) {
  return PercentFormat<WideCount>(total).text(cases);
}

bool isRare(std::int64_t cases, std::int64_t total) {
  return cases > 0 && total > 0 && cases <= (total - 1) / 10;
}

bool isRare(const WideCount& cases, const WideCount& total) {
  return cases > 0 && total > 0 && cases <= (total - 1) / 10;
}

std::string oneInText(std::int64_t cases, std::int64_t total, std::size_t maxDigits) {
  return oneIn(cases, total, maxDigits);
}

std::string oneInText(const WideCount& cases, const WideCount& total, std::size_t maxDigits) {
  return oneIn(cases, total, maxDigits);
}

std::string rangeText(std::int64_t low, std::int64_t high) {
  std::string out;
  appendRange(out, OddsRow{low, high});
  return out;
}

template <OddsCount C>
std::string rangeText(const BasicOddsRow<C>& row) {
  return rangeText(row.low, row.high);
}

std::string totalText(const DiceStatistics& stats) {
  return countsOf(stats).total().text();
}

std::string rangeLine(const DiceStatistics& stats, std::size_t maxTotalDigits) {
  return "Range: " + std::to_string(stats.MinValue) + " to " + std::to_string(stats.MaxValue) +
         "  |  Total Outcomes: " + countsOf(stats).total().text(maxTotalDigits);
}

std::vector<std::string> rangeLineForms(const DiceStatistics& stats, std::size_t maxTotalDigits) {
  std::vector<std::string> forms{rangeLine(stats, maxTotalDigits)};
  countsOf(stats).visit([&](const auto& /*results*/, const auto& total) {
    if constexpr (std::is_same_v<std::decay_t<decltype(total)>, WideCount>)
      forms.push_back(rangeLine(stats, 0));
  });
  return forms;
}

std::string averageLine(const DiceStatistics& stats) {
  // The double nearest a mean within the range can lie outside it, where
  // doubles are 2048 apart near 2^63 (9223372036854775807d1): the exact mean
  // is shown there. A long double holds every 64-bit value exactly.
  const auto average = static_cast<long double>(stats.Average);
  const bool outside = average > static_cast<long double>(stats.MaxValue) ||
                       average < static_cast<long double>(stats.MinValue);
  const Counts counts = countsOf(stats);
  const std::string text = !outside || counts.empty()
                               ? fixedText(stats.Average, 2)
                               : counts.visit([](const auto& results, const auto& /*total*/) {
                                   return exactAverageText(results);
                                 });
  return "Average: " + text + "  |  Most Common: " + std::to_string(stats.MostCommon);
}

std::vector<std::string> poolLines(const DiceStatistics& stats) {
  std::vector<std::string> lines;
  auto line = [](std::string_view event, const PoolChances& pool, const WideCount& cases) {
    return std::string(event) + " in " + pool.Term + ": " + percentText(cases, pool.Cases) + " (" +
           countTextWithin(cases, 20) + " of " + countTextWithin(pool.Cases, 20) + " cases)";
  };
  for (const PoolChances& pool : stats.Pools) {
    lines.push_back(line("Botch", pool, pool.Botch));
    lines.push_back(line("Net below zero", pool, pool.BelowZero));
  }
  return lines;
}

std::string explosionLine(const DiceStatistics& stats) {
  std::string text;
  const std::vector<ExplosionDepth>& depths = stats.ExplosionDepths;
  for (std::size_t i = 0; i < depths.size(); ++i) {
    if (i > 0 && depths[i].Depth == depths[i - 1].Depth) {
      text += ", " + depths[i].Term;
      continue;
    }
    text += text.empty() ? "Explosions followed to depth " : "; depth ";
    text += std::to_string(depths[i].Depth) + ": " + depths[i].Term;
  }
  return text;
}

template <OddsCount C>
void appendOddsCells(std::string& out, const BasicOddsRow<C>& row,
                     const PercentFormat<C>& percent) {
  out += '\t';
  appendInteger(out, row.cases);
  out += '\t';
  percent.append(out, row.cases);
  out += '\t';
  percent.append(out, row.atLeast);
  out += '\t';
  percent.append(out, row.atMost);
}

template <OddsCount C>
std::string oddsTable(const BasicOdds<C>& odds) {
  std::string out;
  // A row of a million-result table takes about 50 bytes.
  out.reserve(64 + odds.rows.size() * 64);
  out += "value\tcases\tpercent\tat least\tat most\n";
  const PercentFormat<C> percent(odds.total);
  for (const auto& row : odds.rows) {
    appendRange(out, row);
    appendOddsCells(out, row, percent);
    out += '\n';
  }
  return out;
}

double Probability::percent() const {
  return std::visit([](const auto& c) { return percentOf(c.cases, c.total); }, counts_);
}

bool Probability::none() const {
  return std::visit([](const auto& c) { return c.cases <= 0; }, counts_);
}

std::string Probability::percentText() const {
  return std::visit([](const auto& c) { return kestrune::percentText(c.cases, c.total); }, counts_);
}

bool Probability::isRare() const {
  return std::visit([](const auto& c) { return kestrune::isRare(c.cases, c.total); }, counts_);
}

std::string Probability::oneInText(std::size_t maxDigits) const {
  return std::visit(
      [maxDigits](const auto& c) { return kestrune::oneInText(c.cases, c.total, maxDigits); },
      counts_);
}

std::string Probability::casesText(std::size_t maxDigits) const {
  return std::visit([maxDigits](const auto& c) { return countTextWithin(c.cases, maxDigits); },
                    counts_);
}

std::string Probability::totalText(std::size_t maxDigits) const {
  return std::visit([maxDigits](const auto& c) { return countTextWithin(c.total, maxDigits); },
                    counts_);
}

std::size_t ResultOdds::size() const {
  return visit([](const auto& odds) { return odds.rows.size(); });
}

std::int64_t ResultOdds::low(std::size_t i) const {
  return visit([i](const auto& odds) { return odds.rows[i].low; });
}

std::int64_t ResultOdds::high(std::size_t i) const {
  return visit([i](const auto& odds) { return odds.rows[i].high; });
}

Probability ResultOdds::chance(std::size_t i, OddsView view) const {
  return visit(
      [&](const auto& odds) { return Probability(casesIn(odds.rows[i], view), odds.total); });
}

double ResultOdds::percent(std::size_t i, OddsView view) const {
  return visit(
      [&](const auto& odds) { return percentOf(casesIn(odds.rows[i], view), odds.total); });
}

double ResultOdds::maxPercent(OddsView view) const {
  return visit([view](const auto& odds) {
    double most = 0;
    for (const auto& row : odds.rows)
      most = std::max(most, percentOf(casesIn(row, view), odds.total));
    return most;
  });
}

std::size_t ResultOdds::rowOf(std::int64_t value) const {
  return visit([value](const auto& odds) { return kestrune::rowOf(odds, value); });
}

ResultOdds ResultOdds::grouped(std::size_t maxRows) const {
  return visit([maxRows](const auto& odds) { return ResultOdds(groupOdds(odds, maxRows)); });
}

std::int64_t ResultOdds::percentile(int percent) const {
  return visit([percent](const auto& odds) { return kestrune::percentile(odds, percent); });
}

double ResultOdds::standardDeviation() const {
  return visit([](const auto& odds) { return kestrune::standardDeviation(odds); });
}

std::string ResultOdds::table() const {
  return visit([](const auto& odds) { return oddsTable(odds); });
}

#define KESTRUNE_ODDS(C)                                             \
  template const C& casesIn(const BasicOddsRow<C>&, OddsView);       \
  template BasicOdds<C> groupOdds(const BasicOdds<C>&, std::size_t); \
  template std::size_t rowOf(const BasicOdds<C>&, std::int64_t);     \
  template C casesAtLeast(const BasicOdds<C>&, std::int64_t);        \
  template C casesAtMost(const BasicOdds<C>&, std::int64_t);         \
  template std::int64_t percentile(const BasicOdds<C>&, int);        \
  template double standardDeviation(const BasicOdds<C>&);            \
  template std::string rangeText(const BasicOddsRow<C>&);            \
  template std::string oddsTable(const BasicOdds<C>&);               \
  template void appendOddsCells(std::string&, const BasicOddsRow<C>&, const PercentFormat<C>&);
KESTRUNE_ODDS(std::int64_t)
KESTRUNE_ODDS(WideCount)
#undef KESTRUNE_ODDS

}  // namespace kestrune
