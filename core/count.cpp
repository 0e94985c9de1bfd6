/*
 * Writes counts of cases as text, exact or rounded, and divides them into doubles. The rounded
 * text comes from the decimal digits themselves, never from a double, and countTextWithin turns to
 * it once the digits pass its limit. quotientOf stays in integers until its last conversion, so it
 * rounds correctly at sizes no double could hold.
 */
#include "core/count.h"

#include <cmath>

namespace kestrune {

std::string countText(std::int64_t count) {
  return std::to_string(count);
}

std::string countText(const WideCount& count) {
  return count.str();
}

std::string roundedCountText(const WideCount& count) {
  std::string digits = count.str();
  std::string sign;
  if (!digits.empty() && digits.front() == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  // Taken before any digit is cut, so it still tells the full length: 36 gives 3.6 × 10^1.
  auto exponent = digits.size() - 1;
  constexpr std::size_t significant = 4;
  if (digits.size() > significant) {
    // Half up on the digits dropped: only the first of them decides.
    bool up = digits[significant] >= '5';
    digits.resize(significant);
    // The carry runs left through nines and stops at the first other digit: 12996 keeps 1299,
    // which becomes 1300.
    for (std::size_t i = significant; up && i-- > 0;) {
      up = digits[i] == '9';
      digits[i] = up ? '0' : static_cast<char>(digits[i] + 1);
    }
    if (up) {  // 9.9995 × 10^e rounds to 1.000 × 10^(e+1)
      digits = "1" + digits.substr(0, significant - 1);
      ++exponent;
    }
  }
  std::string text = sign + digits.substr(0, 1);
  if (digits.size() > 1) text += "." + digits.substr(1);
  return text + " \u00D7 10^" + std::to_string(exponent);
}

std::string countTextWithin(const WideCount& count, std::size_t maxDigits) {
  std::string digits = count.str();
  // The minus sign is no digit: -1234 still fits a limit of 4.
  std::size_t length = digits.size() - (count < 0 ? 1 : 0);
  return length <= maxDigits ? digits : roundedCountText(count);
}

std::string countTextWithin(std::int64_t count, std::size_t maxDigits) {
  std::string digits = countText(count);
  std::size_t length = digits.size() - (count < 0 ? 1 : 0);
  return length <= maxDigits ? digits : roundedCountText(WideCount(count));
}

double quotientOf(const WideCount& num, const WideCount& den) {
  if (num == 0 || den <= 0) return 0;
  WideCount magnitude = abs(num);
  // Scaled so that the integer quotient has 63 or 64 bits; a remainder
  // sets its lowest bit, so that rounding it to 53 bits rounds the exact
  // quotient.
  auto shift = static_cast<long>(msb(den)) - static_cast<long>(msb(magnitude)) + 63;
  WideCount scaled = shift >= 0 ? WideCount(magnitude << shift) : magnitude;
  // For a negative shift the divisor grows instead, since shifting the magnitude right would lose
  // bits the remainder must see.
  WideCount divisor = shift >= 0 ? den : WideCount(den << -shift);
  WideCount remainder;
  WideCount quotient;
  divide_qr(scaled, divisor, quotient, remainder);
  auto bits = quotient.convert_to<std::uint64_t>();
  if (remainder != 0) bits |= 1;
  double value = std::ldexp(static_cast<double>(bits), static_cast<int>(-shift));
  return num < 0 ? -value : value;
}

}  // namespace kestrune
