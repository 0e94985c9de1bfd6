// Any bytes, read twice. As text they are split into expressions: either a
// message in house style, or at most four trimmed, non-empty expressions in
// the order written. As numbers they make two to four small distributions,
// some with counts near 2^63, whose head to head counts must equal those of
// every combination of their results, whose results on one axis must be
// every result of any of them once, and whose joint table must hold a line
// for each.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare.h"
#include "core/odds.h"
#include "core/statistics.h"
#include "core/text.h"

namespace {

using kestrune::JointCount;

void checkSplit(std::string_view text) {
  auto parts = kestrune::splitExpressions(text, kestrune::maxCompared);
  if (!parts) {
    const std::string& message = parts.error().message;
    if (message.empty() || message.front() < 'a' || message.front() > 'z') std::abort();
    if (message.back() == '.') std::abort();
    return;
  }
  if (parts->empty() || parts->size() > kestrune::maxCompared) std::abort();
  std::size_t from = 0;
  for (std::string_view part : *parts) {
    if (part.empty() || kestrune::trimSpace(part) != part) std::abort();
    if (part.find(';') != std::string_view::npos) std::abort();
    const std::size_t at = text.find(part, from);
    if (at == std::string_view::npos) std::abort();
    from = at + part.size();
  }
}

kestrune::DiceStatistics statsOf(const kestrune::Distribution& results) {
  kestrune::DiceStatistics stats;
  stats.Results = results;
  stats.MinValue = results.begin()->first;
  stats.MaxValue = results.rbegin()->first;
  for (const auto& [value, count] : results)
    stats.Total += count;
  for (const auto& [value, count] : results)
    stats.Percentages[value] = static_cast<double>(count) / static_cast<double>(stats.Total) * 100;
  stats.calculateAverageAndMedian();
  return stats;
}

// Up to 16 results each, so that every combination can be visited.
std::vector<kestrune::DiceStatistics> distributionsOf(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return {};
  const std::size_t k = 2 + data[0] % 3;
  // Counts near 2^63 make the products of the totals pass 128 bits.
  const bool huge = (data[0] & 0x80) != 0;
  std::vector<kestrune::Distribution> results(k);
  std::vector<std::int64_t> totals(k, 0);
  for (std::size_t i = 1; i + 2 < size; i += 3) {
    kestrune::Distribution& d = results[data[i] % k];
    const auto value = static_cast<std::int64_t>(static_cast<std::int8_t>(data[i + 1])) *
                       ((data[i] & 0x40) != 0 ? 1'000'000'000'000 : 1);
    std::int64_t count = data[i + 2] + 1;
    if (huge) count <<= 52;
    if (d.size() >= 16 || d.contains(value)) continue;
    std::int64_t& total = totals[data[i] % k];
    std::int64_t sum = 0;
    if (__builtin_add_overflow(total, count, &sum)) continue;
    total = sum;
    d[value] = count;
  }
  std::vector<kestrune::DiceStatistics> stats;
  for (const kestrune::Distribution& d : results) {
    if (d.empty()) return {};
    stats.push_back(statsOf(d));
  }
  return stats;
}

void checkHeadToHead(const std::vector<kestrune::DiceStatistics>& stats) {
  std::vector<const kestrune::DiceStatistics*> pointers;
  for (const kestrune::DiceStatistics& s : stats)
    pointers.push_back(&s);
  const kestrune::HeadToHead head = kestrune::headToHead(pointers);

  const std::size_t k = stats.size();
  std::vector<JointCount> highest(k, 0);
  JointCount tied = 0;
  JointCount total = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> chosen(k);
  std::function<void(std::size_t)> visit = [&](std::size_t i) {
    if (i == k) {
      JointCount cases = 1;
      std::int64_t top = chosen[0].first;
      for (const auto& [value, count] : chosen) {
        cases *= count;
        top = std::max(top, value);
      }
      total += cases;
      std::size_t at = 0;
      std::size_t shared = 0;
      for (std::size_t j = 0; j < k; ++j)
        if (chosen[j].first == top) {
          at = j;
          ++shared;
        }
      (shared > 1 ? tied : highest[at]) += cases;
      return;
    }
    for (const auto& entry : stats[i].Results) {
      chosen[i] = entry;
      visit(i + 1);
    }
  };
  visit(0);
  if (head.total != total || head.tied != tied || head.highest != highest) std::abort();

  std::set<std::int64_t> every;
  for (const kestrune::DiceStatistics& s : stats)
    for (const auto& entry : s.Results)
      every.insert(entry.first);
  const std::vector<std::int64_t> values = kestrune::unionOfResults(pointers);
  if (!std::equal(values.begin(), values.end(), every.begin(), every.end())) std::abort();

  std::vector<std::string> names;
  std::vector<kestrune::Odds> odds;
  for (const kestrune::DiceStatistics& s : stats) {
    names.push_back("e");
    odds.push_back(kestrune::oddsOf(s));
  }
  const std::string table = kestrune::jointTable(names, odds);
  if (static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')) != values.size() + 1)
    std::abort();
  for (const kestrune::Odds& o : odds) {
    const kestrune::OddsRow all = kestrune::rowOver(o, values.front(), values.back());
    if (all.cases != o.total || all.atLeast != o.total || all.atMost != o.total) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkSplit(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<kestrune::DiceStatistics> stats = distributionsOf(data, size);
  if (!stats.empty()) checkHeadToHead(stats);
  return 0;
}
