// Any bytes: an analysis either fails with a message in house style or gives
// a record whose figures agree with its own counts, its values in ascending
// order. Run with -max_len=512 (longer inputs add nothing but time) and a
// time limit that only a hang exceeds: the slowest analyses that the bounds
// accept take about 25 s under this build (scripts/run-fuzzers).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "statistics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto stats = kestrune::CalculateDiceStatistics(text);
  if (!stats) {
    const std::string& message = stats.error().message;
    if (message.empty() || message.front() < 'a' || message.front() > 'z') std::abort();
    // Only a message that quotes the offending byte may end in a point.
    if (message.back() == '.' && !message.starts_with("unexpected character")) std::abort();
    return 0;
  }
  if (stats->Results.empty() || stats->Percentages.size() != stats->Results.size()) std::abort();
  // Values in ascending order, each once, and the same values in Percentages.
  auto value = [](const auto& entry) { return entry.first; };
  if (std::ranges::adjacent_find(stats->Results, std::greater_equal<>(), value) !=
      stats->Results.end())
    std::abort();
  if (!std::ranges::equal(stats->Results, stats->Percentages, {}, value, value)) std::abort();
  std::int64_t total = 0;
  double percent = 0;
  for (auto [value, count] : stats->Results) {
    if (count <= 0 || value < stats->MinValue || value > stats->MaxValue) std::abort();
    if (__builtin_add_overflow(total, count, &total)) std::abort();
    percent += stats->Percentages.at(value);
  }
  if (total != stats->Total) std::abort();
  if (std::fabs(percent - 100) > 1e-6) std::abort();
  if (!stats->Results.contains(stats->MostCommon)) std::abort();
  if (stats->Average < static_cast<double>(stats->MinValue) ||
      stats->Average > static_cast<double>(stats->MaxValue))
    std::abort();
  return 0;
}
