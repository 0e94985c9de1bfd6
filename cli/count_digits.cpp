/*
 * Appends counts in decimal to the end of a caller's string. Fixed-width counts are written
 * backwards from the end of a stack buffer, and wide ones fall back to GMP only when they pass two
 * limbs. DecimalCount keeps limbs in base 10^18, so that sums and differences carry between limbs
 * and append needs no division of the whole count.
 */
#include "cli/count_digits.h"

#include <cstring>

#include "core/digits.h"

namespace kestrune {

void appendCount(std::string& out, UInt128 value) {
  char buffer[40];
  char* const end = buffer + sizeof buffer;
  out.append(digits::writeBackwards(end, value), end);
}

void appendCount(std::string& out, std::int64_t count) {
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  // The magnitude in unsigned bits, so that the lowest count has one too.
  const auto magnitude = static_cast<std::uint64_t>(count);
  // Unsigned negation wraps, so the lowest count gives 2^63, which has no signed form.
  char* start = digits::writeBackwards(end, count < 0 ? 0 - magnitude : magnitude);
  if (count < 0) *--start = '-';
  out.append(start, end);
}

void appendCount(std::string& out, const WideCount& count) {
  const mpz_srcptr raw = count.backend().data();
  if (mpz_sgn(raw) < 0) out += '-';
  if (mpz_size(raw) <= 2) {
    appendCount(out, narrowOf(count));
    return;
  }
  // GMP writes the digits and a terminating zero into room of its own
  // measure, which may be one digit more than there are.
  const std::size_t at = out.size();
  // The two extra places are for a minus sign and the terminating zero.
  out.resize(at + mpz_sizeinbase(raw, 10) + 2);
  char* digits = out.data() + at;
  mpz_get_str(digits, 10, raw);
  // The sign is already in the text, so GMP's own is dropped; the length counted with it moves the
  // terminating zero too.
  if (*digits == '-') std::memmove(digits, digits + 1, std::strlen(digits));
  out.resize(at + std::strlen(digits));
}

void DecimalCount::assign(std::string_view digits) {
  limbs_.clear();
  for (std::size_t end = digits.size(); end > 0;) {
    // Limbs are cut from the right: 22 digits give a low limb of 18 and a top one of 4.
    const std::size_t begin = end > baseDigits ? end - baseDigits : 0;
    std::uint64_t limb = 0;
    for (std::size_t i = begin; i < end; ++i)
      limb = limb * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    limbs_.push_back(limb);
    end = begin;
  }
  // Zero ends up with no limbs at all, which append writes as '0'.
  while (!limbs_.empty() && limbs_.back() == 0)
    limbs_.pop_back();
}

void DecimalCount::assignSum(const DecimalCount& a, const DecimalCount& b) {
  const DecimalCount& longer = a.size() >= b.size() ? a : b;
  const DecimalCount& shorter = a.size() >= b.size() ? b : a;
  limbs_.resize(longer.size());
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < longer.size(); ++i) {
    // Below 2 * 10^18, far inside 64 bits.
    std::uint64_t sum = longer.limbs_[i] + carry + (i < shorter.size() ? shorter.limbs_[i] : 0);
    carry = sum >= base ? 1 : 0;
    limbs_[i] = sum - carry * base;
  }
  if (carry != 0) limbs_.push_back(carry);
}

void DecimalCount::assignDifference(const DecimalCount& a, const DecimalCount& b) {
  limbs_.resize(a.size());
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::uint64_t taken = (i < b.size() ? b.limbs_[i] : 0) + borrow;
    // A limb of 3 less 5 borrows and becomes 10^18 - 2. A borrow left after the top limb would be
    // lost, hence a must be at least b.
    borrow = a.limbs_[i] < taken ? 1 : 0;
    limbs_[i] = a.limbs_[i] + borrow * base - taken;
  }
  while (!limbs_.empty() && limbs_.back() == 0)
    limbs_.pop_back();
}

void DecimalCount::append(std::string& out) const {
  if (limbs_.empty()) {
    out += '0';
    return;
  }
  const std::size_t at = out.size();
  // Only the top limb goes without leading zeros; each lower one fills 18 places, so a limb of 7
  // below another keeps its 17 zeros.
  const std::size_t length =
      static_cast<std::size_t>(digits::countOf(limbs_.back())) + (limbs_.size() - 1) * baseDigits;
  out.resize(at + length);
  char* end = out.data() + at + length;
  for (std::size_t i = 0; i + 1 < limbs_.size(); ++i)
    end = digits::writeBackwards(end, limbs_[i], baseDigits);
  digits::writeBackwards(end, limbs_.back());
}

}  // namespace kestrune
