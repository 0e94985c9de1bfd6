// What stopping costs: an analysis under a control that never stops it
// against the same analysis without one (the ratio should be 1), and how
// long an analysis takes to end once asked to stop, in the middle of its
// heaviest kernel. Both run in this binary, so the ratios hold anywhere.

#include <benchmark/benchmark.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/cancel.h"
#include "core/statistics.h"

namespace {

// One for each kind of kernel that can take a tenth of a second.
const char* const heavy[] = {
    "d999999/d59",                         // dense table
    "(d1856*1000003)*d1856",               // tally
    "(d9856+d9856)+(d9856+d9856)",         // sums without gaps
    "1400d6",                              // sum of dice, wide counts
    "1600d10!10>=8",                       // exploding dice compared one by one
    "300d6!",                              // explosion's chain
    "(d1000*1056323)+(d1000*1056323000)",  // sum through the tally
};

void plain(benchmark::State& state, const char* expression) {
  for (auto _ : state)
    benchmark::DoNotOptimize(kestrune::CalculateDiceStatistics(expression));
}

void controlled(benchmark::State& state, const char* expression) {
  std::stop_source stop;
  kestrune::AnalysisProgress progress;
  const kestrune::AnalysisControl control{stop.get_token(), &progress};
  for (auto _ : state)
    benchmark::DoNotOptimize(kestrune::CalculateDiceStatistics(expression, control));
}

// The time from the request to the analysis's return, with the request made
// half way through a run of the whole analysis.
void stopping(benchmark::State& state, const char* expression) {
  const auto start = std::chrono::steady_clock::now();
  (void)kestrune::CalculateDiceStatistics(expression);
  const auto whole = std::chrono::steady_clock::now() - start;
  for (auto _ : state) {
    std::stop_source stop;
    const kestrune::AnalysisControl control{stop.get_token()};
    std::jthread worker(
        [&] { benchmark::DoNotOptimize(kestrune::CalculateDiceStatistics(expression, control)); });
    std::this_thread::sleep_for(whole / 2);
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    worker.join();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
  }
}

const bool registered = [] {
  for (const char* expression : heavy) {
    benchmark::RegisterBenchmark((std::string("plain/") + expression).c_str(), plain, expression)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("controlled/") + expression).c_str(), controlled,
                                 expression)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("stopping/") + expression).c_str(), stopping,
                                 expression)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
