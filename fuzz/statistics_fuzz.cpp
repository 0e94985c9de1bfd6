// Any bytes: an analysis either fails with a message in house style or gives
// a record whose figures agree with its own counts, its values in ascending
// order. Run with -max_len=512 (longer inputs add nothing but time) and a
// time limit that only a hang exceeds: the slowest analyses that the bounds
// accept take about 25 s under this build (scripts/run-fuzzers).

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/odds.h"
#include "core/statistics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto stats = kestrune::CalculateDiceStatistics(text);
  if (!stats) {
    const std::string& message = stats.error().message;
    if (message.empty() || message.front() < 'a' || message.front() > 'z') std::abort();
    // Only a message that quotes the offending byte may end in a point.
    if (message.back() == '.' && !message.starts_with("unexpected character")) std::abort();
    // Reading the text alone finds every fault of its grammar and its terms:
    // what counting adds are the bounds and an empty result.
    if (kestrune::checkExpression(text).has_value() && !message.starts_with("too much work: ") &&
        !message.starts_with("too many outcomes: ") && !message.starts_with("too much memory: ") &&
        message != "no valid outcomes for expression")
      std::abort();
    return 0;
  }
  if (!kestrune::checkExpression(text).has_value()) std::abort();
  // Counts that fit 64 bits or wide ones, never both.
  if (stats->IsWide() ? !stats->Results.empty() || stats->Total != 0
                      : stats->WideResults.size() != 0 || stats->WideTotal != 0)
    std::abort();
  auto check = [&](const auto& results, const auto& expectedTotal) {
    using Count = std::decay_t<decltype(expectedTotal)>;
    if (results.empty() || stats->Percentages.size() != results.size()) std::abort();
    // Values in ascending order, each once, and the same values in Percentages.
    auto value = [](const auto& entry) { return entry.first; };
    if (std::ranges::adjacent_find(results, std::greater_equal<>(), value) != results.end())
      std::abort();
    if (!std::ranges::equal(results, stats->Percentages, {}, value, value)) std::abort();
    kestrune::WideCount total = 0;
    double percent = 0;
    for (const auto& [v, count] : results) {
      if (count <= 0 || v < stats->MinValue || v > stats->MaxValue) std::abort();
      total += count;
      percent += stats->Percentages.at(v);
    }
    if (total != kestrune::WideCount(expectedTotal)) std::abort();
    // A wide total is one that 64 bits do not hold.
    if (std::is_same_v<Count, kestrune::WideCount> != (total > INT64_MAX)) std::abort();
    if (std::fabs(percent - 100) > 1e-6) std::abort();
    if (!results.contains(stats->MostCommon)) std::abort();
  };
  if (stats->IsWide()) {
    check(stats->WideResults, stats->WideTotal);
  } else {
    check(stats->Results, stats->Total);
  }
  if (stats->Average < static_cast<double>(stats->MinValue) ||
      stats->Average > static_cast<double>(stats->MaxValue))
    std::abort();
  // The odds read either record, and every line of figures they write
  // agrees with the range.
  const std::string table = kestrune::resultOddsOf(*stats).table();
  if (std::ranges::count(table, '\n') != static_cast<std::ptrdiff_t>(stats->OutcomeCount()) + 1)
    std::abort();
  if (!kestrune::rangeLine(*stats).starts_with("Range: ")) std::abort();
  // Depths are counts of explosions; a pool's events are among its cases.
  for (const kestrune::ExplosionDepth& depth : stats->ExplosionDepths) {
    if (depth.Depth < 0 || depth.Term.empty()) std::abort();
  }
  for (const kestrune::PoolChances& pool : stats->Pools) {
    if (pool.Cases <= 0 || pool.Botch < 0 || pool.Botch > pool.Cases || pool.BelowZero < 0 ||
        pool.BelowZero > pool.Cases)
      std::abort();
  }
  if (kestrune::poolLines(*stats).size() != 2 * stats->Pools.size()) std::abort();
  return 0;
}
