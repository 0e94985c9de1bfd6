#include "stats_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// The statistics accept only ASCII, but a stray byte would make the JSON
// library throw; it is replaced instead.
constexpr auto replaceInvalid = nlohmann::json::error_handler_t::replace;

// A bar of `eighths` eighths of a cell, in the block characters from a
// full block down to a one-eighth block, or in ASCII a '#' per cell,
// rounded to whole cells but never to none.
std::string barText(std::int64_t eighths, bool ascii) {
  if (ascii) {
    return std::string(static_cast<std::size_t>(std::max<std::int64_t>((eighths + 4) / 8, 1)), '#');
  }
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

// Tabs and line breaks in an expression would split a row; they count as
// spaces.
std::string field(std::string_view text) {
  std::string out(text);
  std::ranges::replace_if(
      out, [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

}  // namespace

std::string percentDecimal(std::int64_t cases, std::int64_t total) {
  std::string text = percentText(cases, total);
  if (text.ends_with('%')) text.pop_back();
  return text;
}

std::string statsText(const DiceStatistics& stats, OddsView view, const TextLayout& layout) {
  const Odds all = oddsOf(stats);
  std::string text = rangeLine(stats) + "\n" + averageLine(stats) + "\n";
  text += "Standard deviation: " + fixedText(standardDeviation(all), 2) +
          "  |  Median: " + std::to_string(percentile(all, 50)) + "\n";

  // Fitted, the results get the screen less the lines above them and one
  // for the prompt that follows; grouped, they give up one more to the note.
  const int headingLines = summaryLines + (view == OddsView::Exactly ? 0 : 1);
  const std::size_t fitting = layout.fit
                                  ? static_cast<std::size_t>(std::max(
                                        layout.screen.rows - 1 - headingLines, minResultLines))
                                  : maxTextResults;
  const bool grouped = all.rows.size() > fitting;
  const Odds odds = grouped ? groupOdds(all, layout.fit ? fitting - 1 : fitting) : all;

  if (grouped) {
    // Every group but the last holds as many results as the first.
    const std::size_t perGroup = rowOf(all, odds.rows.front().high) + 1;
    text += std::to_string(all.rows.size()) + " results in " + std::to_string(odds.rows.size()) +
            " groups of " + std::to_string(perGroup) + (layout.fit ? " to fit the screen" : "") +
            "\n";
  }
  if (view == OddsView::AtLeast) text += "Chance of at least each result:\n";
  if (view == OddsView::AtMost) text += "Chance of at most each result:\n";
  text += "\n";

  std::vector<std::array<std::string, 3>> cells;
  std::array<std::size_t, 3> widths{};
  std::int64_t largest = 0;
  for (const OddsRow& row : odds.rows) {
    const std::int64_t cases = casesIn(row, view);
    largest = std::max(largest, cases);
    cells.push_back({rangeText(row), std::to_string(cases), percentText(cases, odds.total)});
    for (std::size_t i = 0; i < widths.size(); ++i)
      widths[i] = std::max(widths[i], cells.back()[i].size());
  }
  const int fixedColumns = static_cast<int>(widths[0] + widths[1] + widths[2]) + 6;
  // The last column stays empty, since some terminals wrap a full line.
  const int barCells = std::max(layout.screen.columns - 1 - fixedColumns, minBarCells);

  for (std::size_t i = 0; i < odds.rows.size(); ++i) {
    std::string line;
    padLeft(line, cells[i][0], widths[0]);
    line += "  ";
    padLeft(line, cells[i][1], widths[1]);
    line += "  ";
    padLeft(line, cells[i][2], widths[2]);
    line += "  ";
    const std::int64_t cases = casesIn(odds.rows[i], view);
    if (cases > 0) {
      const double share = static_cast<double>(cases) / static_cast<double>(largest);
      // A result that can happen shows at least a sliver.
      line += barText(std::max<std::int64_t>(std::llround(share * barCells * 8), 1), layout.ascii);
    }
    text += line;
    text += '\n';
  }
  return text;
}

std::string statsTableHeader(bool lines) {
  return std::string(lines ? "line\t" : "") +
         "value\tcases\tpercent\tatLeast\tatLeastPercent\tatMost\tatMostPercent\n";
}

void writeStatsRows(std::ostream& out, const DiceStatistics& stats,
                    std::optional<std::int64_t> line) {
  const Odds odds = oddsOf(stats);
  const std::string lineField = line ? std::to_string(*line) + "\t" : "";
  std::string row;
  for (const OddsRow& result : odds.rows) {
    row = lineField;
    row.append(std::to_string(result.low)).append("\t");
    row.append(std::to_string(result.cases)).append("\t");
    row.append(percentDecimal(result.cases, odds.total)).append("\t");
    row.append(std::to_string(result.atLeast)).append("\t");
    row.append(percentDecimal(result.atLeast, odds.total)).append("\t");
    row.append(std::to_string(result.atMost)).append("\t");
    row.append(percentDecimal(result.atMost, odds.total)).append("\n");
    out << row;
  }
}

void writeStatsJson(std::ostream& out, std::string_view expression, const DiceStatistics& stats,
                    std::optional<std::int64_t> line) {
  const Odds odds = oddsOf(stats);
  nlohmann::ordered_json summary;
  if (line) summary["line"] = *line;
  summary["expression"] = expression;
  summary["minValue"] = stats.MinValue;
  summary["maxValue"] = stats.MaxValue;
  summary["total"] = stats.Total;
  summary["average"] = stats.Average;
  summary["mostCommon"] = stats.MostCommon;
  summary["standardDeviation"] = standardDeviation(odds);
  summary["median"] = percentile(odds, 50);
  for (int percent : {5, 25, 50, 75, 95})
    summary["percentiles"][std::to_string(percent)] = percentile(odds, percent);

  // The results are written one at a time, so that a million of them never
  // sit in memory as JSON values: the summary object is reopened after its
  // last member. A numbered answer is one line, as every answer to --lines.
  const bool oneLine = line.has_value();
  std::string head = summary.dump(oneLine ? -1 : 2, ' ', false, replaceInvalid);
  head.erase(head.size() - (oneLine ? 1 : 2));
  out << head << (oneLine ? ",\"results\":[" : ",\n  \"results\": [");
  const char* const between = oneLine ? "," : ",\n    ";
  const char* separator = oneLine ? "" : "\n    ";
  for (const OddsRow& row : odds.rows) {
    nlohmann::ordered_json result;
    result["value"] = row.low;
    result["cases"] = row.cases;
    result["percent"] = percentDecimal(row.cases, odds.total);
    result["atLeast"] = row.atLeast;
    result["atLeastPercent"] = percentDecimal(row.atLeast, odds.total);
    result["atMost"] = row.atMost;
    result["atMostPercent"] = percentDecimal(row.atMost, odds.total);
    out << separator << result.dump(-1, ' ', false, replaceInvalid);
    separator = between;
  }
  out << (oneLine ? "]}\n" : "\n  ]\n}\n");
}

namespace {

std::int64_t chanceCases(const DiceStatistics& stats, const Chance& chance) {
  return casesOf(oddsOf(stats), chance);
}

}  // namespace

std::string chanceLine(std::string_view expression, const DiceStatistics& stats,
                       const Chance& chance) {
  const std::int64_t cases = chanceCases(stats, chance);
  return chanceWords(chance) + " on " + field(expression) + ": " + percentText(cases, stats.Total) +
         " (" + std::to_string(cases) + " of " + std::to_string(stats.Total) + " cases)\n";
}

std::string chanceTableHeader(bool lines) {
  return std::string(lines ? "line\t" : "") + "expression\tchance\tcases\ttotal\tpercent\n";
}

std::string chanceTableRow(std::string_view expression, const DiceStatistics& stats,
                           const Chance& chance, std::optional<std::int64_t> line) {
  const std::int64_t cases = chanceCases(stats, chance);
  return (line ? std::to_string(*line) + "\t" : "") + field(expression) + "\t" +
         chanceText(chance) + "\t" + std::to_string(cases) + "\t" + std::to_string(stats.Total) +
         "\t" + percentDecimal(cases, stats.Total) + "\n";
}

std::string chanceJson(std::string_view expression, const DiceStatistics& stats,
                       const Chance& chance, std::optional<std::int64_t> line) {
  const std::int64_t cases = chanceCases(stats, chance);
  nlohmann::ordered_json json;
  if (line) json["line"] = *line;
  json["expression"] = expression;
  json["chance"] = chanceText(chance);
  json["cases"] = cases;
  json["total"] = stats.Total;
  json["percent"] = percentDecimal(cases, stats.Total);
  return json.dump(-1, ' ', false, replaceInvalid) + "\n";
}

}  // namespace kestrune
