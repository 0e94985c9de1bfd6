#include "cli/exact_mean.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/counts.h"

namespace kestrune {
namespace {

ExactMean reduced(WideCount numerator, WideCount denominator) {
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  const WideCount divisor = gcd(numerator, denominator);
  if (divisor > 1) {
    numerator /= divisor;
    denominator /= divisor;
  }
  return {std::move(numerator), std::move(denominator)};
}

constexpr Int128 maxInt128 = static_cast<Int128>(~UInt128{0} >> 1);

// A sum of at most 2^127 from zero, made wide.
WideCount wideOfSigned(Int128 sum) {
  const bool negative = sum < 0;
  WideCount wide =
      wideOf(negative ? UInt128{0} - static_cast<UInt128>(sum) : static_cast<UInt128>(sum));
  if (negative) wide = -wide;
  return wide;
}

// The sums in place: a temporary count for each result would cost more
// than the sums themselves.
ExactMean meanOf(const Distribution& results) {
  // The cases add up to a total below 2^63 and no value is further than
  // 2^63 from zero, so the sum of their products lies within 2^126 of it.
  Int128 sum = 0, total = 0;
  for (const auto& [value, cases] : results) {
    sum += Int128{value} * cases;
    total += cases;
  }
  if (total == 0) return {};
  return reduced(wideOfSigned(sum), wideOfSigned(total));
}

// The sums in 128 bits while they fit them, as those of many a sum of dice
// do.
std::optional<ExactMean> narrowMeanOf(const WideDistribution& results) {
  Int128 sum = 0, total = 0;
  for (const auto& [value, cases] : results) {
    const UInt128 c = narrowOf(cases);
    if (mpz_size(cases.backend().data()) > 2 || c > static_cast<UInt128>(maxInt128)) {
      return std::nullopt;
    }
    Int128 product = 0;
    if (__builtin_mul_overflow(Int128{value}, static_cast<Int128>(c), &product) ||
        __builtin_add_overflow(sum, product, &sum) ||
        __builtin_add_overflow(total, static_cast<Int128>(c), &total)) {
      return std::nullopt;
    }
  }
  if (total == 0) return ExactMean{};
  return reduced(wideOfSigned(sum), wideOfSigned(total));
}

ExactMean meanOf(const WideDistribution& results) {
  if (auto narrow = narrowMeanOf(results)) return std::move(*narrow);
  WideCount sum = 0, total = 0;
  const mpz_ptr s = sum.backend().data();
  for (const auto& [value, cases] : results) {
    const mpz_srcptr c = cases.backend().data();
    const auto magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
    if (value < 0) {
      mpz_submul_ui(s, c, magnitude);
    } else {
      mpz_addmul_ui(s, c, magnitude);
    }
    mpz_add(total.backend().data(), total.backend().data(), c);
  }
  if (total == 0) return {};
  return reduced(std::move(sum), std::move(total));
}

// |numerator| * 10^decimals / denominator, rounded half up.
WideCount scaledMagnitude(const ExactMean& mean, int decimals) {
  const WideCount scaled =
      abs(mean.numerator) *
      boost::multiprecision::pow(WideCount(10), static_cast<unsigned>(decimals));
  WideCount units = scaled / mean.denominator;
  const WideCount rest = scaled - units * mean.denominator;
  if (rest * 2 >= mean.denominator) units += 1;
  return units;
}

// units / 10^decimals in fixed notation, with a minus sign when `negative`
// and the units are not 0.
std::string fixedOf(const WideCount& units, int decimals, bool negative) {
  std::string digits = units.str();
  if (digits.size() <= static_cast<std::size_t>(decimals))
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  return (negative && units != 0 ? "-" : "") + digits;
}

}  // namespace

ExactMean exactMeanOf(const DiceStatistics& stats) {
  return countsOf(stats).visit([](const auto& results, const auto&) { return meanOf(results); });
}

ExactMean meanDifference(const ExactMean& a, const ExactMean& b) {
  return reduced(a.numerator * b.denominator - b.numerator * a.denominator,
                 a.denominator * b.denominator);
}

double nearestDouble(const ExactMean& mean) {
  return quotientOf(mean.numerator, mean.denominator);
}

std::optional<std::string> exactTextBeyondDouble(const ExactMean& mean) {
  // A double is a dyadic fraction; one that equals the mean needs no text.
  const double nearest = nearestDouble(mean);
  int exponent = 0;
  const double mantissa = std::frexp(nearest, &exponent);
  const auto bits = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
  WideCount num = bits, den = 1;
  if (exponent >= 53) {
    num <<= static_cast<unsigned>(exponent - 53);
  } else {
    den <<= static_cast<unsigned>(53 - exponent);
  }
  if (num * mean.denominator == mean.numerator * den) return std::nullopt;

  // The digits end where the denominator has no prime factor but 2 and 5:
  // after as many decimals as the larger of their powers.
  WideCount rest = mean.denominator;
  unsigned twos = 0, fives = 0;
  while (rest % 2 == 0) {
    rest /= 2;
    ++twos;
  }
  while (rest % 5 == 0) {
    rest /= 5;
    ++fives;
  }
  if (rest != 1) return mean.numerator.str() + "/" + mean.denominator.str();
  const int decimals = static_cast<int>(std::max(twos, fives));
  return fixedOf(scaledMagnitude(mean, decimals), decimals, mean.numerator < 0);
}

std::string roundedText(const ExactMean& mean, int decimals) {
  return fixedOf(scaledMagnitude(mean, decimals), decimals, mean.numerator < 0);
}

}  // namespace kestrune
