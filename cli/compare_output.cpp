#include "cli/compare_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <streambuf>

#include "cli/exact_mean.h"
#include "cli/stats_output.h"
#include "core/text.h"

namespace kestrune {
namespace {

// Lines above the results: each expression's four, the head to head lines
// between blank lines, the line that names a view other than the default,
// and the header row.
int headingLines(std::size_t k, OddsView view) {
  const int head = k == 2 ? 5 : static_cast<int>(k) + 2;
  return 4 * static_cast<int>(k) + 1 + head + 1 + (view == OddsView::exactly ? 0 : 1) + 1;
}
constexpr int minResultLines = 8;
constexpr int minBarCells = 4;

// An expression as the text names it: a long one is cut short, since it is
// written on several lines. The statistics accept only ASCII, so no
// character is cut in two.
std::string shown(std::string_view expression) {
  constexpr std::size_t most = 60;
  if (expression.size() <= most) return std::string(expression);
  return std::string(expression.substr(0, most - 3)) + "...";
}

void padRight(std::string& line, std::string_view text, std::size_t width) {
  line += text.substr(0, width);
  line.append(width - std::min(width, text.size()), ' ');
}

// "  higher  3944  49.30%" lines with their figures aligned.
std::string figureLines(const std::vector<std::pair<std::string, JointCount>>& figures,
                        const JointCount& total) {
  std::size_t nameWidth = 0;
  std::size_t countWidth = 0;
  std::size_t percentWidth = 0;
  for (const auto& [name, cases] : figures) {
    nameWidth = std::max(nameWidth, name.size());
    countWidth = std::max(countWidth, countText(cases).size());
    percentWidth = std::max(percentWidth, percentText(cases, total).size());
  }
  std::string text;
  for (const auto& [name, cases] : figures) {
    text += "  ";
    padRight(text, name, nameWidth);
    text += "  ";
    padLeft(text, countText(cases), countWidth);
    text += "  ";
    padLeft(text, percentText(cases, total), percentWidth);
    text += "\n";
  }
  return text;
}

ExactMean averageDifferenceOf(const DiceStatistics& first, const DiceStatistics& second) {
  return meanDifference(exactMeanOf(first), exactMeanOf(second));
}

// The exact difference of the averages rounded once: "+0.33", "-1.50",
// "0.00".
std::string differenceOf(const DiceStatistics& first, const DiceStatistics& second) {
  const ExactMean difference = averageDifferenceOf(first, second);
  const std::string text = roundedText(difference, 2);
  return difference.numerator > 0 && text != "0.00" ? "+" + text : text;
}

std::string headToHeadText(const std::vector<Compared>& compared) {
  const HeadToHead head = headToHead(statsOf(compared));
  std::string text;
  if (compared.size() == 2) {
    text = shown(compared[0].expression) + " against " + shown(compared[1].expression) + ", in " +
           countText(head.total) + " cases:\n";
    text +=
        figureLines({{"higher", head.highest[0]}, {"equal", head.tied}, {"lower", head.highest[1]}},
                    head.total);
    text += "  Average difference: " + differenceOf(compared[0].stats, compared[1].stats) + "\n";
  } else {
    text = "Highest, in " + countText(head.total) + " cases:\n";
    std::vector<std::pair<std::string, JointCount>> figures;
    for (std::size_t i = 0; i < compared.size(); ++i)
      figures.emplace_back(shown(compared[i].expression), head.highest[i]);
    figures.emplace_back("tied", head.tied);
    text += figureLines(figures, head.total);
  }
  return text;
}

// Writes through to another buffer with every line after the first indented
// by four spaces, and holds back a last line break, so that a JSON object
// written on its own can sit inside an array.
class IndentedLines final : public std::streambuf {
 public:
  explicit IndentedLines(std::streambuf* out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n;) {
      if (pendingBreak_) {
        out_->sputn("\n    ", 5);
        pendingBreak_ = false;
      }
      const char* end = std::find(s + i, s + n, '\n');
      out_->sputn(s + i, end - (s + i));
      i = end - s;
      if (i < n) {
        pendingBreak_ = true;
        ++i;
      }
    }
    return n;
  }

 private:
  std::streambuf* out_;
  bool pendingBreak_ = false;
};

template <OddsCount C>
std::string textOf(const std::vector<Compared>& compared, const std::vector<BasicOdds<C>>& odds,
                   OddsView view, const TextLayout& layout) {
  const std::size_t k = compared.size();
  std::string text;
  for (std::size_t i = 0; i < k; ++i) {
    text += shown(compared[i].expression) + "\n";
    text += "  " + rangeLine(compared[i].stats) + "\n";
    text += "  " + exactAverageLine(compared[i].stats) + "\n";
    text += "  Standard deviation: " + fixedText(standardDeviation(odds[i]), 2) +
            "  |  Median: " + std::to_string(percentile(odds[i], 50)) + "\n";
  }
  text += "\n" + headToHeadText(compared) + "\n";

  // As for one expression, results are grouped only past maxTextResults.
  // Fitted, they take the screen left under the lines above them and one
  // for the prompt that follows; grouped, they give up one more to the note.
  const TerminalSize screen = layout.screen;
  const ResultAxis values = axisOfResults(statsOf(compared));
  const auto fitting = layout.fit ? static_cast<std::size_t>(std::max(
                                        screen.rows - 1 - headingLines(k, view), minResultLines))
                                  : maxTextResults;
  const bool grouped = values.size() > fitting;
  const std::size_t most = layout.fit ? fitting - 1 : fitting;
  const std::size_t perGroup = grouped ? (values.size() + most - 1) / most : std::size_t{1};
  const std::size_t groups = (values.size() + perGroup - 1) / perGroup;
  if (grouped) {
    text += std::to_string(values.size()) + " results in " + std::to_string(groups) +
            " groups of " + std::to_string(perGroup) + (layout.fit ? " to fit the screen" : "") +
            "\n";
  }
  if (view == OddsView::atLeast) text += "Chance of at least each result:\n";
  if (view == OddsView::atMost) text += "Chance of at most each result:\n";

  // Every cell of every line first, for the widths of the columns.
  struct Line {
    std::string value;
    std::vector<std::array<std::string, 2>> cells;  // cases and percent per expression
    std::vector<double> percent;
  };
  std::vector<Line> lines;
  lines.reserve(groups);
  std::size_t valueWidth = std::string_view("value").size();
  std::vector<std::array<std::size_t, 2>> widths(k, {0, 0});
  double largest = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t first = g * perGroup;
    const std::size_t last = std::min(values.size(), first + perGroup) - 1;
    Line line;
    line.value = rangeText(OddsRow{values[first], values[last]});
    valueWidth = std::max(valueWidth, line.value.size());
    for (std::size_t i = 0; i < k; ++i) {
      const C cases = casesIn(rowOver(odds[i], values[first], values[last]), view);
      line.cells.push_back({countText(cases), percentText(cases, odds[i].total)});
      line.percent.push_back(percentOf(cases, odds[i].total));
      largest = std::max(largest, line.percent.back());
      for (std::size_t c = 0; c < 2; ++c)
        widths[i][c] = std::max(widths[i][c], line.cells.back()[c].size());
    }
    lines.push_back(std::move(line));
  }
  int fixedColumns = static_cast<int>(valueWidth);
  for (const auto& w : widths)
    fixedColumns += static_cast<int>(w[0] + w[1]) + 5;
  // The last column stays empty, since some terminals wrap a full line.
  const int barCells =
      std::max((screen.columns - 1 - fixedColumns) / static_cast<int>(k) - 1, minBarCells);

  std::string header;
  padRight(header, "value", valueWidth);
  for (std::size_t i = 0; i < k; ++i) {
    header += "  ";
    const std::size_t width = widths[i][0] + widths[i][1] + 3 + static_cast<std::size_t>(barCells);
    std::string name = compared[i].expression;
    if (name.size() > width) name = name.substr(0, width - 1) + "~";
    if (i + 1 < k) {
      padRight(header, name, width);
    } else {
      header += name;
    }
  }
  text += header + "\n";

  for (const Line& line : lines) {
    std::string row;
    padLeft(row, line.value, valueWidth);
    for (std::size_t i = 0; i < k; ++i) {
      row += "  ";
      padLeft(row, line.cells[i][0], widths[i][0]);
      row += "  ";
      padLeft(row, line.cells[i][1], widths[i][1]);
      row += " ";
      std::int64_t eighths = 0;
      if (line.percent[i] > 0 && largest > 0) {
        // One scale for all: a result that can happen shows at least a sliver.
        eighths = std::max<std::int64_t>(std::llround(line.percent[i] / largest * barCells * 8), 1);
      }
      const std::string bar = eighths > 0 ? barText(eighths, layout.ascii) : "";
      row += bar;
      // Each cell of a bar is one character, of one byte or of three.
      const auto cells = std::ranges::count_if(
          bar, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
      if (i + 1 < k) row.append(static_cast<std::size_t>(barCells - cells), ' ');
    }
    // Bars of no cases leave spaces at the end.
    while (!row.empty() && row.back() == ' ')
      row.pop_back();
    text += row + "\n";
  }
  return text;
}

}  // namespace

std::expected<std::vector<std::pair<std::string_view, DiceRoll>>, Error> rollEach(
    std::string_view text) {
  std::vector<std::pair<std::string_view, DiceRoll>> rolls;
  if (!isSeveral(text)) {
    auto rolled = CalculateDice(text);
    if (!rolled) return std::unexpected(std::move(rolled.error()));
    rolls.emplace_back(text, std::move(*rolled));
    return rolls;
  }
  auto expressions = splitExpressions(text, maxRolledTogether);
  if (!expressions) return std::unexpected(expressions.error());
  for (std::size_t i = 0; i < expressions->size(); ++i) {
    auto rolled = CalculateDice((*expressions)[i]);
    if (!rolled) return std::unexpected(inExpression(rolled.error(), i, expressions->size()));
    rolls.emplace_back((*expressions)[i], std::move(*rolled));
  }
  return rolls;
}

std::string compareText(const std::vector<Compared>& compared, OddsView view,
                        const TextLayout& layout) {
  return jointOddsOf(statsOf(compared)).visit([&](const auto& odds) {
    return textOf(compared, odds, view, layout);
  });
}

void writeCompareTable(std::ostream& out, const std::vector<Compared>& compared,
                       const Columns& columns) {
  const bool valueColumn = std::ranges::find(columns, Column::value) != columns.end();
  std::string row = valueColumn ? "value" : "";
  for (const Compared& c : compared) {
    // A tab or line break in an expression would split its cell.
    std::string name = c.expression;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; },
        ' ');
    for (Column column : columns) {
      if (column == Column::value) continue;
      row.append(row.empty() ? "" : "\t").append(name).append(" ").append(columnName(column));
    }
  }
  out << row << '\n';
  jointOddsOf(statsOf(compared)).visit([&](const auto& odds) {
    using C = std::decay_t<decltype(odds.front().total)>;
    std::vector<ResultFields<C>> fields;
    for (const auto& one : odds)
      fields.emplace_back(one.total);
    forEachJointRow<C>(odds, [&](std::int64_t value, const std::vector<BasicOddsRow<C>>& rows) {
      row = valueColumn ? std::to_string(value) : "";
      for (std::size_t i = 0; i < rows.size(); ++i) {
        for (Column column : columns) {
          if (column == Column::value) continue;
          // No field is empty, so a row that holds one needs a tab.
          if (!row.empty()) row += '\t';
          fields[i].append(row, column, rows[i]);
        }
      }
      out << row << '\n';
    });
  });
}

void writeCompareJson(std::ostream& out, const std::vector<Compared>& compared,
                      const Columns& columns) {
  out << "{\n  \"expressions\": [";
  const char* separator = "\n    ";
  for (const Compared& c : compared) {
    out << separator;
    out.flush();
    IndentedLines indented(out.rdbuf());
    std::ostream inner(&indented);
    writeStatsJson(inner, c.expression, c.stats, std::nullopt, columns);
    inner.flush();
    separator = ",\n    ";
  }
  // Counts of several expressions pass 64 bits, past what the JSON library
  // holds as a number: they are written as their digits.
  const HeadToHead head = headToHead(statsOf(compared));
  out << "\n  ],\n  \"headToHead\": {\n    \"total\": " << countText(head.total);
  if (compared.size() == 2) {
    const ExactMean difference = averageDifferenceOf(compared[0].stats, compared[1].stats);
    out << ",\n    \"higher\": " << head.highest[0].str() << ",\n    \"equal\": " << head.tied.str()
        << ",\n    \"lower\": " << head.highest[1].str()
        << ",\n    \"averageDifference\": " << nlohmann::json(nearestDouble(difference)).dump();
    if (auto exact = exactTextBeyondDouble(difference))
      out << ",\n    \"averageDifferenceExact\": " << nlohmann::json(*exact).dump();
  } else {
    out << ",\n    \"highest\": [";
    for (std::size_t i = 0; i < head.highest.size(); ++i)
      out << (i == 0 ? "" : ", ") << head.highest[i].str();
    out << "],\n    \"tied\": " << head.tied.str();
  }
  out << "\n  }\n}\n";
}

}  // namespace kestrune
