#include "cli/count_digits.h"

#include <charconv>
#include <cstring>

namespace kestrune {
namespace {

// Digits written backwards from `end`, two at a time from a table, as the
// standard library's own conversion does; 64-bit divisions only.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* writeBackwards(char* end, std::uint64_t value) {
  while (value >= 100) {
    const auto pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    *--end = digitPairs[pair + 1];
    *--end = digitPairs[pair];
  }
  if (value >= 10) {
    const auto pair = static_cast<std::size_t>(value) * 2;
    *--end = digitPairs[pair + 1];
    *--end = digitPairs[pair];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

}  // namespace

// 128 bits in pieces of 19 digits, each one a 64-bit conversion: the
// quotients by 10^19 are the only wide divisions.
void appendCount(std::string& out, UInt128 value) {
  constexpr std::uint64_t nineteenDigits = 10'000'000'000'000'000'000u;
  char buffer[40];
  char* const end = buffer + sizeof buffer;
  char* start = end;
  while (value > UINT64_MAX) {
    const UInt128 high = value / nineteenDigits;
    const auto low = static_cast<std::uint64_t>(value - high * nineteenDigits);
    char* const piece = start;
    start = writeBackwards(start, low);
    while (piece - start < 19)
      *--start = '0';
    value = high;
  }
  start = writeBackwards(start, static_cast<std::uint64_t>(value));
  out.append(start, end);
}

void appendCount(std::string& out, std::int64_t count) {
  char buffer[20];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, count).ptr);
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
