// The count types the statistics could count in, on the two steps that
// dominate wide analyses: a running window over a table of counts (a sum of
// dice) and a multiply-add by a small factor (kept dice). GMP's mpz_int is
// what wide analyses use; cpp_int, Boost's own, and a fixed-width integer
// run the same loops in this binary, and 64-bit counts are the reference.

#include <benchmark/benchmark.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <boost/multiprecision/gmp.hpp>
#include <cstdint>
#include <vector>

#include "core/fixed_count.h"

namespace {

namespace mp = boost::multiprecision;

// 1000d6: a thousand windows of six over a table that grows to 5001 counts.
template <class C>
void windows(benchmark::State& state) {
  const std::size_t dice = static_cast<std::size_t>(state.range(0)), faces = 6;
  for (auto _ : state) {
    std::vector<C> sums((dice - 1) * (faces - 1) + 1), next(sums.size());
    sums[0] = 1;
    std::size_t size = 1;
    for (std::size_t die = 1; die < dice; ++die) {
      C window = 0;
      for (std::size_t k = 0; k + 1 < size + faces; ++k) {
        if (k < size) window += sums[k];
        if (k >= faces) window -= sums[k - faces];
        next[k] = window;
      }
      size += faces - 1;
      std::swap(sums, next);
    }
    benchmark::DoNotOptimize(sums[size / 2]);
  }
}

// Counts of about `bits` bits, each added to another times a 64-bit factor.
template <class C>
void multiplyAdds(benchmark::State& state) {
  const auto bits = static_cast<unsigned>(state.range(0));
  std::vector<C> from(4096), to(4096);
  for (std::size_t i = 0; i < from.size(); ++i)
    from[i] = (C(1) << (bits - 8)) * static_cast<std::uint64_t>(i % 200 + 1);
  for (auto _ : state) {
    for (std::size_t i = 0; i < from.size(); ++i)
      to[(i * 7) % to.size()] += from[i] * static_cast<std::uint64_t>(i % 97 + 3);
    benchmark::DoNotOptimize(to[1]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(from.size()));
}

// The step of kept chains of dice: counts of one to five limbs, each times
// a count of one to seven, added into sums that stay below 2^768 however
// long the benchmark runs.
template <class C>
void addProductOf(C& sum, const C& a, const C& b) {
  sum += a * b;
}
template <std::size_t Limbs>
void addProductOf(kestrune::FixedCount<Limbs>& sum, const kestrune::FixedCount<Limbs>& a,
                  const kestrune::FixedCount<Limbs>& b) {
  addProduct(sum, a, b);
}

template <class C>
void productAdds(benchmark::State& state) {
  std::vector<C> ways(4096), ends(7), sums(4096);
  mp::mpz_int wide(1);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    ends[i] = C((wide << (64 * i + 40)) + 12345);
  }
  for (std::size_t i = 0; i < ways.size(); ++i)
    ways[i] = C((wide << (64 * (i % 5))) * (i % 1000 + 1));
  for (auto _ : state) {
    for (std::size_t i = 0; i < ways.size(); ++i)
      addProductOf(sums[(i * 7) % sums.size()], ways[i], ends[(i % 7) * (i % 2)]);
    benchmark::DoNotOptimize(sums[1]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ways.size()));
}

using Fixed4096 =
    mp::number<mp::cpp_int_backend<4096, 4096, mp::unsigned_magnitude, mp::unchecked>>;

BENCHMARK(windows<std::uint64_t>)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(windows<mp::mpz_int>)->Arg(24)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(windows<mp::cpp_int>)->Arg(24)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(windows<Fixed4096>)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(multiplyAdds<std::uint64_t>)->Arg(60);
BENCHMARK(multiplyAdds<mp::mpz_int>)->Arg(128)->Arg(256)->Arg(2560);
BENCHMARK(multiplyAdds<mp::cpp_int>)->Arg(128)->Arg(256)->Arg(2560);
BENCHMARK(multiplyAdds<mp::uint256_t>)->Arg(256);
BENCHMARK(productAdds<mp::mpz_int>);
BENCHMARK(productAdds<kestrune::FixedCount<12>>);

}  // namespace

BENCHMARK_MAIN();
