#include "cli/count_digits.h"

#include <cstring>

#include "core/digits.h"

namespace kestrune {

// 128 bits in pieces of 19 digits, each one written in 64 bits: the
// quotients by 10^19 are the only wide divisions.
void appendCount(std::string& out, UInt128 value) {
  constexpr std::uint64_t nineteenDigits = 10'000'000'000'000'000'000u;
  char buffer[40];
  char* const end = buffer + sizeof buffer;
  char* start = end;
  while (value > UINT64_MAX) {
    const UInt128 high = value / nineteenDigits;
    start = digits::writeBackwards(start, static_cast<std::uint64_t>(value - high * nineteenDigits),
                                   19);
    value = high;
  }
  start = digits::writeBackwards(start, static_cast<std::uint64_t>(value));
  out.append(start, end);
}

void appendCount(std::string& out, std::int64_t count) {
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  // The magnitude in unsigned bits, so that the lowest count has one too.
  const auto magnitude = static_cast<std::uint64_t>(count);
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
  out.resize(at + mpz_sizeinbase(raw, 10) + 2);
  char* digits = out.data() + at;
  mpz_get_str(digits, 10, raw);
  if (*digits == '-') std::memmove(digits, digits + 1, std::strlen(digits));
  out.resize(at + std::strlen(digits));
}

}  // namespace kestrune
