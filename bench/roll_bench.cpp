// Rolls against the work they cannot avoid: the same number of uniform draws
// summed in a plain loop, the dice pattern's search alone (a roll compiles it
// once, on its first call), and converting the numbers of a text with
// from_chars alone. All run in this binary, so the ratios hold on any machine.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "core/calculations.h"

// Every allocation of this program is counted, so that a benchmark can
// report the most heap a call held at once.
std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = heapInUse += malloc_usable_size(p);
  std::size_t peak = heapPeak;
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
// GCC takes the free for one of memory from new; the new above took it from
// malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heapInUse -= malloc_usable_size(p);
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

void perItem(benchmark::State& state, std::int64_t itemsPerIteration, const char* name) {
  state.SetItemsProcessed(state.iterations() * itemsPerIteration);
  state.counters[name] =
      benchmark::Counter(static_cast<double>(state.iterations() * itemsPerIteration),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void rollExpression(benchmark::State& state, const std::string& expression, std::int64_t dice) {
  for (auto _ : state) {
    auto roll = kestrune::CalculateDice(expression);
    if (!roll) state.SkipWithError(roll.error().message.c_str());
    benchmark::DoNotOptimize(roll);
  }
  perItem(state, dice, "per_die");
}

void BM_Roll3d6Plus5(benchmark::State& state) {
  rollExpression(state, "3d6+5", 3);
}
BENCHMARK(BM_Roll3d6Plus5);

void BM_Roll100d6(benchmark::State& state) {
  rollExpression(state, "100d6", 100);
}
BENCHMARK(BM_Roll100d6);

// A selector sorts the dice it chooses from and marks the dropped ones.
void BM_Roll4d6kh3(benchmark::State& state) {
  rollExpression(state, "4d6kh3", 4);
}
BENCHMARK(BM_Roll4d6kh3);

void BM_Roll100d6dl50(benchmark::State& state) {
  rollExpression(state, "100d6dl50", 100);
}
BENCHMARK(BM_Roll100d6dl50);

// The largest term a roll accepts: the most dice, of the most faces, so the
// longest display text.
void BM_RollLargestTerm(benchmark::State& state) {
  rollExpression(state, std::to_string(kestrune::maxDicePerRoll) + "d9223372036854775807",
                 kestrune::maxDicePerRoll);
}
BENCHMARK(BM_RollLargestTerm);

// Reference: the draws alone, summed, for the dice counts above.
void BM_ReferenceUniformDraws(benchmark::State& state) {
  std::mt19937_64 generator(
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  const std::int64_t dice = state.range(0);
  const std::int64_t sides = state.range(1);
  for (auto _ : state) {
    std::uniform_int_distribution<std::int64_t> face(0, sides - 1);
    double sum = 0;
    for (std::int64_t i = 0; i < dice; ++i)
      sum += static_cast<double>(face(generator) + 1);
    benchmark::DoNotOptimize(sum);
  }
  perItem(state, dice, "per_die");
}
BENCHMARK(BM_ReferenceUniformDraws)
    ->Args({3, 6})
    ->Args({100, 6})
    ->Args({kestrune::maxDicePerRoll, INT64_MAX});

constexpr const char* dicePatternText =
    R"(([HL])?(\d+)?d(\d+|x)([HL])?(?:((?:(?:k[hl]?|d[hl])\d*)+)([HL])?)?)";

// Reference: the cost of building the dice pattern, which a roll pays once.
void BM_ReferenceCompileDicePattern(benchmark::State& state) {
  for (auto _ : state) {
    RE2 pattern(dicePatternText, RE2::Latin1);
    benchmark::DoNotOptimize(pattern.ok());
  }
}
BENCHMARK(BM_ReferenceCompileDicePattern);

// Reference: finding every term of 3d6+5 with a pattern built once, the
// least that any roll does with its text.
void BM_ReferenceSearch(benchmark::State& state) {
  const RE2 pattern(dicePatternText, RE2::Latin1);
  const re2::StringPiece text("3d6+5");
  for (auto _ : state) {
    re2::StringPiece groups[7];
    std::size_t from = 0;
    int found = 0;
    while (from < text.size() &&
           pattern.Match(text, from, text.size(), RE2::UNANCHORED, groups, 7)) {
      from = static_cast<std::size_t>(groups[0].end() - text.begin());
      ++found;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ReferenceSearch);

// About a megabyte of arithmetic with every operator, grouping and minus.
std::string megabyteOfArithmetic() {
  const std::string piece = "12.5 + 3*(4-1)/2^1 - -7.25 + ";
  std::string text;
  while (text.size() + piece.size() < (1u << 20))
    text += piece;
  return text + "1";
}

void BM_EvaluateMegabyte(benchmark::State& state) {
  const std::string text = megabyteOfArithmetic();
  for (auto _ : state) {
    auto value = kestrune::evaluateMathExpression(text);
    if (!value) state.SkipWithError(value.error().message.c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  perItem(state, static_cast<std::int64_t>(text.size()), "per_byte");
}
BENCHMARK(BM_EvaluateMegabyte)->Unit(benchmark::kMillisecond);

// Reference: every number of the same text converted with from_chars, and the
// other bytes stepped over.
void BM_ReferenceFromCharsMegabyte(benchmark::State& state) {
  const std::string text = megabyteOfArithmetic();
  for (auto _ : state) {
    double sum = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      if ((*p >= '0' && *p <= '9') || *p == '.') {
        double number = 0;
        p = std::from_chars(p, end, number, std::chars_format::fixed).ptr;
        sum += number;
      } else {
        ++p;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  perItem(state, static_cast<std::int64_t>(text.size()), "per_byte");
}
BENCHMARK(BM_ReferenceFromCharsMegabyte)->Unit(benchmark::kMillisecond);

// A long text of dice terms: the matches are all found before one is rolled,
// and the replacements spliced in one pass.
void BM_RollMegabyteOfTerms(benchmark::State& state) {
  std::string text;
  while (text.size() < (1u << 20))
    text += "d6+";
  text += "d6";
  // More dice than one roll allows: this measures the scan and the refusal.
  for (auto _ : state) {
    auto roll = kestrune::CalculateDice(text);
    benchmark::DoNotOptimize(roll);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  perItem(state, static_cast<std::int64_t>(text.size()), "per_byte");
}
BENCHMARK(BM_RollMegabyteOfTerms)->Unit(benchmark::kMillisecond);

// The most heap a refused roll of four megabytes holds while it checks its
// terms, against the text itself: two million terms of d1, of dx and of
// d1+, refused for their dice or their sides.
void BM_RefusedRollPeakHeap(benchmark::State& state) {
  static const char* const pieces[] = {"d1", "dx", "d1+"};
  const std::string piece = pieces[state.range(0)];
  std::string text;
  while (text.size() + piece.size() <= (4u << 20))
    text += piece;
  if (text.back() == '+') text.pop_back();
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse;
    heapPeak = before;
    auto roll = kestrune::CalculateDice(text);
    if (roll) state.SkipWithError("the roll was not refused");
    benchmark::DoNotOptimize(roll);
    peak = std::max(peak, heapPeak - before);
  }
  state.SetLabel(piece);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_input_byte"] =
      static_cast<double>(peak) / static_cast<double>(text.size());
}
BENCHMARK(BM_RefusedRollPeakHeap)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
