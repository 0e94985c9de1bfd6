// The table of odds the window copies, with a percentage of each count, for
// distributions whose counts take each width the percentages are worked in
// (64 bits, 128 bits, wide below and past 2^128), beside that of a plain
// die with as many results: the ratio is what the width of the counts
// costs beyond their number, on any machine.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "core/odds.h"
#include "core/statistics.h"

namespace {

void table(benchmark::State& state, const std::string& expression) {
  const auto stats = kestrune::CalculateDiceStatistics(expression);
  if (!stats) {
    state.SkipWithError(stats.error().message.c_str());
    return;
  }
  const kestrune::ResultOdds odds = kestrune::resultOddsOf(*stats);
  for (auto _ : state)
    benchmark::DoNotOptimize(odds.table());
}

void registerAll() {
  // Each expression beside the die with as many results.
  const std::pair<const char*, const char*> pairs[] = {{"24d6", "d121"}, {"25d6", "d126"},
                                                       {"40d6", "d201"}, {"46d6", "d231"},
                                                       {"60d6", "d301"}, {"1000d6", "d5001"}};
  for (const auto& [expression, plain] : pairs) {
    for (const char* e : {plain, expression}) {
      benchmark::RegisterBenchmark((std::string("table/") + e).c_str(), table, e)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
