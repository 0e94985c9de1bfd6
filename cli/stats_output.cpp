#include "stats_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include "odds.h"
#include "text.h"

namespace kestrune {
namespace {

// Lines above the results: the summary, the spread, a blank line.
constexpr int summaryLines = 4;
// Fewest result lines and bar cells a screen is taken to have; a smaller
// screen gets lines that wrap rather than no distribution at all.
constexpr int minResultLines = 8;
constexpr int minBarCells = 10;

// A bar of `eighths` eighths of a cell, in the block characters from a
// full block down to a one-eighth block.
std::string barText(std::int64_t eighths) {
  static constexpr std::array<std::string_view, 8> partial = {
      "", "\u258F", "\u258E", "\u258D", "\u258C", "\u258B", "\u258A", "\u2589"};
  std::string bar;
  for (std::int64_t cell = 0; cell < eighths / 8; ++cell)
    bar += "\u2588";
  bar += partial[static_cast<std::size_t>(eighths % 8)];
  return bar;
}

void padLeft(std::string& line, std::string_view text, std::size_t width) {
  line.append(width - std::min(width, text.size()), ' ');
  line += text;
}

}  // namespace

namespace {

template <class C>
std::string textOf(const DiceStatistics& stats, const BasicOdds<C>& all, OddsView view,
                   TerminalSize screen) {
  std::string text = rangeLine(stats) + "\n" + averageLine(stats) + "\n";
  text += "Standard deviation: " + fixedText(standardDeviation(all), 2) +
          "  |  Median: " + std::to_string(percentile(all, 50)) + "\n";

  // The results get the screen less the lines above them and one for the
  // prompt that follows; grouped, they give up one more to the note.
  const int headingLines = summaryLines + (view == OddsView::Exactly ? 0 : 1);
  const auto fitting =
      static_cast<std::size_t>(std::max(screen.rows - 1 - headingLines, minResultLines));
  const bool grouped = all.rows.size() > fitting;
  const BasicOdds<C> odds = grouped ? groupOdds(all, fitting - 1) : all;

  if (grouped) {
    // Every group but the last holds as many results as the first.
    const std::size_t perGroup = rowOf(all, odds.rows.front().high) + 1;
    text += std::to_string(all.rows.size()) + " results in " + std::to_string(odds.rows.size()) +
            " groups of " + std::to_string(perGroup) + " to fit the screen\n";
  }
  if (view == OddsView::AtLeast) text += "Chance of at least each result:\n";
  if (view == OddsView::AtMost) text += "Chance of at most each result:\n";
  text += "\n";

  std::vector<std::array<std::string, 3>> cells;
  std::array<std::size_t, 3> widths{};
  C largest = 0;
  for (const auto& row : odds.rows) {
    const C& cases = casesIn(row, view);
    if (cases > largest) largest = cases;
    cells.push_back({rangeText(row), countText(cases), percentText(cases, odds.total)});
    for (std::size_t i = 0; i < widths.size(); ++i)
      widths[i] = std::max(widths[i], cells.back()[i].size());
  }
  const int fixedColumns = static_cast<int>(widths[0] + widths[1] + widths[2]) + 6;
  // The last column stays empty, since some terminals wrap a full line.
  const int barCells = std::max(screen.columns - 1 - fixedColumns, minBarCells);

  for (std::size_t i = 0; i < odds.rows.size(); ++i) {
    std::string line;
    padLeft(line, cells[i][0], widths[0]);
    line += "  ";
    padLeft(line, cells[i][1], widths[1]);
    line += "  ";
    padLeft(line, cells[i][2], widths[2]);
    line += "  ";
    const C& cases = casesIn(odds.rows[i], view);
    if (cases > 0) {
      const double share = percentOf(cases, largest) / 100;
      // A result that can happen shows at least a sliver.
      line += barText(std::max<std::int64_t>(std::llround(share * barCells * 8), 1));
    }
    text += line;
    text += '\n';
  }
  return text;
}

// JSON integers of any length: the library holds 64 bits, so wide counts
// are written as their digits.
void writeCount(std::ostream& out, std::int64_t count) {
  out << count;
}
void writeCount(std::ostream& out, const WideCount& count) {
  out << countText(count);
}

template <class C>
void writeJson(std::ostream& out, std::string_view expression, const DiceStatistics& stats,
               const BasicOdds<C>& odds) {
  nlohmann::ordered_json summary;
  summary["expression"] = expression;
  summary["minValue"] = stats.MinValue;
  summary["maxValue"] = stats.MaxValue;
  summary["total"] = 0;  // written below, at any length
  summary["average"] = stats.Average;
  summary["mostCommon"] = stats.MostCommon;
  summary["standardDeviation"] = standardDeviation(odds);
  summary["median"] = percentile(odds, 50);
  for (int percent : {5, 25, 50, 75, 95})
    summary["percentiles"][std::to_string(percent)] = percentile(odds, percent);

  // The statistics accept only ASCII, but a stray byte would make the
  // library throw; it is replaced instead.
  constexpr auto replace = nlohmann::json::error_handler_t::replace;
  std::string head = summary.dump(2, ' ', false, replace);
  // Keys are written in order and strings escaped, so the total's line is
  // the one line that reads so.
  const std::string totalLine = "\n  \"total\": 0,\n";
  const std::size_t at = head.find(totalLine);
  head.replace(at, totalLine.size(), "\n  \"total\": " + countText(odds.total) + ",\n");
  // The results are written one at a time, so that a million of them never
  // sit in memory as JSON values: the summary object is reopened after its
  // last member.
  head.erase(head.size() - 2);
  out << head << ",\n  \"results\": [";
  const char* separator = "\n    ";
  for (const auto& row : odds.rows) {
    out << separator << "{\"value\":" << row.low << ",\"cases\":";
    writeCount(out, row.cases);
    out << ",\"percent\":" << nlohmann::json(stats.Percentages.at(row.low)).dump()
        << ",\"atLeast\":";
    writeCount(out, row.atLeast);
    out << ",\"atMost\":";
    writeCount(out, row.atMost);
    out << '}';
    separator = ",\n    ";
  }
  out << "\n  ]\n}\n";
}

}  // namespace

std::string statsText(const DiceStatistics& stats, OddsView view, TerminalSize screen) {
  return std::visit([&](const auto& odds) { return textOf(stats, odds, view, screen); },
                    anyOddsOf(stats));
}

std::string statsTable(const DiceStatistics& stats) {
  return std::visit([](const auto& odds) { return oddsTable(odds); }, anyOddsOf(stats));
}

void writeStatsJson(std::ostream& out, std::string_view expression, const DiceStatistics& stats) {
  std::visit([&](const auto& odds) { writeJson(out, expression, stats, odds); }, anyOddsOf(stats));
}

}  // namespace kestrune
