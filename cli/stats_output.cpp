#include "cli/stats_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/count_digits.h"
#include "cli/exact_mean.h"
#include "cli/messages.h"
#include "cli/spread.h"
#include "core/counts.h"
#include "core/odds.h"
#include "core/text.h"

namespace kestrune {
namespace {

// Lines above the results: the summary, the spread, a blank line.
constexpr int summaryLines = 4;
// Fewest result lines and bar cells a screen is taken to have; a smaller
// screen gets lines that wrap rather than no distribution at all.
constexpr int minResultLines = 8;
constexpr int minBarCells = 10;

// An expression may hold bytes that are no UTF-8 (inside the braces of a
// die's faces); the JSON library would throw on them, so they are replaced.
constexpr auto replaceInvalid = nlohmann::json::error_handler_t::replace;

// Tabs and line breaks in an expression would split a row; they count as
// spaces.
std::string field(std::string_view text) {
  std::string out(text);
  std::ranges::replace_if(
      out, [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

// Every count is written through these, so that a wider count type needs
// only its own overload.
template <class Count>
std::string digitsOf(const Count& count) {
  std::string digits;
  appendCount(digits, count);
  return digits;
}

// A result of a wide total below 2^114 in 128 bits: every count of such a
// table fits them, and its percentages are worked in them.
struct NarrowRow {
  std::int64_t low = 0;
  UInt128 cases = 0;
  UInt128 atLeast = 0;
  UInt128 atMost = 0;
};

void appendField(std::string& out, Column column, const NarrowRow& row,
                 const PercentFormat<WideCount>& percent) {
  switch (column) {
    case Column::value:
      appendCount(out, row.low);
      return;
    case Column::cases:
      appendCount(out, row.cases);
      return;
    case Column::percent:
      percent.appendNarrow(out, row.cases, PercentStyle::decimal);
      return;
    case Column::atLeast:
      appendCount(out, row.atLeast);
      return;
    case Column::atLeastPercent:
      percent.appendNarrow(out, row.atLeast, PercentStyle::decimal);
      return;
    case Column::atMost:
      appendCount(out, row.atMost);
      return;
    case Column::atMostPercent:
      percent.appendNarrow(out, row.atMost, PercentStyle::decimal);
      return;
  }
}

// The digits of the counts of a wide table's rows, a row at a time: each
// result's cases are written by GMP, or taken from its mirror row where the
// distribution is symmetric and they are the same, and the cases at least
// and at most it are summed in decimal from them.
class WideDigits {
 public:
  WideDigits(const WideDistribution& results, const WideCount& total) : results_(results) {
    appendCount(casesText_, total);
    total_.assign(casesText_);
  }

  // Works out the digits of the counts of the i-th result, counted from
  // the lowest.
  void next(std::size_t i) {
    const WideCount& cases = results_.nth(i)->second;
    const std::size_t mirror = results_.size() - 1 - i;
    converted_ =
        !(mirror < i && mirror < firstHalf_.size() &&
          mpz_cmp(cases.backend().data(), results_.nth(mirror)->second.backend().data()) == 0);
    if (converted_) {
      casesText_.clear();
      appendCount(casesText_, cases);
      cases_.assign(casesText_);
    } else {
      cases_ = firstHalf_[mirror];
    }
    atLeast_.assignDifference(total_, atMost_);
    sum_.assignSum(atMost_, cases_);
    std::swap(atMost_, sum_);
    // The cases of the first half are kept for their mirror rows, up to
    // some 32 MB of them, each one's own record counted as four limbs.
    const std::size_t limbs = cases_.size() + 4;
    if (i < mirror && firstHalf_.size() == i && keptLimbs_ + limbs <= maxKeptLimbs) {
      firstHalf_.push_back(cases_);
      keptLimbs_ += limbs;
    }
  }

  void appendCases(std::string& out) const {
    if (converted_) {
      out += casesText_;
    } else {
      cases_.append(out);
    }
  }
  void appendAtLeast(std::string& out) const { atLeast_.append(out); }
  void appendAtMost(std::string& out) const { atMost_.append(out); }

 private:
  static constexpr std::size_t maxKeptLimbs = std::size_t{1} << 22;
  const WideDistribution& results_;
  DecimalCount total_, cases_, atLeast_, atMost_, sum_;
  std::string casesText_;  // the digits of the cases, where they were converted
  bool converted_ = false;
  std::vector<DecimalCount> firstHalf_;
  std::size_t keptLimbs_ = 0;
};

void appendField(std::string& out, Column column, const WideOddsRow& row, const WideDigits& digits,
                 ResultFields<WideCount>& fields) {
  switch (column) {
    case Column::cases:
      digits.appendCases(out);
      return;
    case Column::atLeast:
      digits.appendAtLeast(out);
      return;
    case Column::atMost:
      digits.appendAtMost(out);
      return;
    default:
      fields.append(out, column, row);
      return;
  }
}

// Calls `f(field)` for each result in ascending order, where field(out,
// column) appends a field of it, `counts` when a field is a count. The row
// is one record filled anew for each, so that a wide count is not made
// afresh three times a row; below 2^114 it is no wide count at all, and
// beyond 128 bits its counts are written in decimal.
template <class C, class F>
void forEachRow(const DistributionOf<C>& results, const C& total, bool counts, F f) {
  if constexpr (std::is_same_v<C, WideCount>) {
    const PercentFormat<WideCount> percent(total);
    if (percent.narrow() && total > 0) {
      const UInt128 all = narrowOf(total);
      NarrowRow row;
      for (const auto& [value, cases] : results) {
        row.low = value;
        row.cases = narrowOf(cases);
        row.atLeast = all - row.atMost;
        row.atMost += row.cases;
        f([&](std::string& out, Column column) { appendField(out, column, row, percent); });
      }
      return;
    }
  }
  ResultFields<C> fields(total);
  BasicOddsRow<C> row;
  C below = 0;
  [[maybe_unused]] std::optional<WideDigits> digits;
  if constexpr (std::is_same_v<C, WideCount>) {
    if (counts && mpz_size(total.backend().data()) > 2) digits.emplace(results, total);
  }
  std::size_t i = 0;
  for (const auto& [value, cases] : results) {
    row.low = row.high = value;
    if constexpr (std::is_same_v<C, WideCount>) {
      mpz_set(row.cases.backend().data(), cases.backend().data());
      mpz_sub(row.atLeast.backend().data(), total.backend().data(), below.backend().data());
      mpz_add(row.atMost.backend().data(), below.backend().data(), cases.backend().data());
      mpz_set(below.backend().data(), row.atMost.backend().data());
      if (digits) {
        digits->next(i++);
        f([&](std::string& out, Column column) { appendField(out, column, row, *digits, fields); });
        continue;
      }
    } else {
      row.cases = cases;
      row.atLeast = countMinus(total, below);
      row.atMost = countPlus(below, cases);
      below = row.atMost;
    }
    f([&](std::string& out, Column column) { fields.append(out, column, row); });
  }
}

// Text written a piece at a time to a stream, a block of 64 KiB at once:
// a stream's own writing of each row costs more than its fields.
class BlockWriter {
 public:
  explicit BlockWriter(std::ostream& out) : out_(out) { text_.reserve(blockSize + 4096); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() { flush(); }

  std::string& text() { return text_; }
  // Writes the block once it is full.
  void next() {
    if (text_.size() >= blockSize) flush();
  }
  void flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

 private:
  static constexpr std::size_t blockSize = 1 << 16;
  std::ostream& out_;
  std::string text_;
};

// Calls `write` with the odds of `stats`, one row per result.
template <class Write>
auto withOdds(const DiceStatistics& stats, Write write) {
  return resultOddsOf(stats).visit(write);
}

// JSON text of a string or a double, as the library writes it, every
// character beyond ASCII escaped.
template <class Value>
std::string jsonText(const Value& value) {
  return nlohmann::json(value).dump(-1, ' ', true, replaceInvalid);
}

// Members (a name and its JSON text) as one object, on one line or, with
// an indent, a member to a line below it.
using Members = std::vector<std::pair<std::string, std::string>>;

std::string objectText(const Members& members, const std::string* indent) {
  std::string text = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) text += ',';
    if (indent) text += "\n" + *indent + "  ";
    text += jsonText(members[i].first) + (indent ? ": " : ":") + members[i].second;
  }
  if (indent && !members.empty()) text += "\n" + *indent;
  return text + "}";
}

}  // namespace

void padLeft(std::string& line, std::string_view text, std::size_t width) {
  line.append(width - std::min(width, text.size()), ' ');
  line += text;
}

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

template <class C>
ResultFields<C>::ResultFields(const C& total) : percent_(total) {}

template <class C>
void ResultFields<C>::appendPercent(std::string& out, const C& cases) {
  // Scripts read numbers: a chance too small for plain digits is in
  // exponent form, which is short however small it is. Near certainty has
  // no such form, so it is written in all its digits.
  percent_.append(out, cases, PercentStyle::decimal);
}

template <class Count>
std::string percentDecimal(const Count& cases, const Count& total) {
  std::string text;
  PercentFormat<Count>(total).append(text, cases, PercentStyle::decimal);
  return text;
}

template std::string percentDecimal(const std::int64_t&, const std::int64_t&);
template std::string percentDecimal(const WideCount&, const WideCount&);

std::string_view columnName(Column column) {
  static constexpr std::array<std::string_view, 7> names = {
      "value", "cases", "percent", "atLeast", "atLeastPercent", "atMost", "atMostPercent"};
  return names[static_cast<std::size_t>(column)];
}

std::expected<Columns, std::string> parseColumns(std::string_view list) {
  std::array<bool, 7> named{};
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string_view name = list.substr(from, comma - from);
    from = comma + 1;
    const auto column = std::ranges::find(allColumns, name, columnName);
    if (name.empty()) return std::unexpected("--columns has an empty name: " + quotedPrefix(list));
    if (column == allColumns.end()) {
      return std::unexpected("invalid column: " + quotedPrefix(name) +
                             " (value, cases, percent, atLeast, atLeastPercent, atMost or "
                             "atMostPercent)");
    }
    auto& seen = named[static_cast<std::size_t>(*column)];
    if (seen) return std::unexpected("--columns names " + std::string(name) + " twice");
    seen = true;
  }
  Columns columns;
  for (Column column : allColumns)
    if (named[static_cast<std::size_t>(column)]) columns.push_back(column);
  return columns;
}

bool writesCounts(const Columns& columns) {
  return std::ranges::any_of(columns, [](Column column) {
    return column == Column::cases || column == Column::atLeast || column == Column::atMost;
  });
}

std::string exactAverageLine(const DiceStatistics& stats) {
  return "Average: " + roundedText(exactMeanOf(stats), 2) +
         "  |  Most Common: " + std::to_string(stats.MostCommon);
}

std::string statsText(const DiceStatistics& stats, OddsView view, const TextLayout& layout) {
  return withOdds(stats, [&](const auto& all) {
    std::string text = rangeLine(stats) + "\n" + exactAverageLine(stats) + "\n";
    const Spread spread = spreadOf(stats, std::array{50});
    text += "Standard deviation: " + fixedText(spread.standardDeviation, 2) +
            "  |  Median: " + std::to_string(spread.percentiles.front()) + "\n";
    // Exploding terms and pools with failures add their lines to the summary.
    const std::string depths = explosionLine(stats);
    if (!depths.empty()) text += depths + "\n";
    const std::vector<std::string> pools = poolLines(stats);
    for (const std::string& pool : pools)
      text += pool + "\n";

    // Fitted, the results get the screen less the lines above them and one
    // for the prompt that follows; grouped, they give up one more to the
    // note.
    const int headingLines = summaryLines + (view == OddsView::exactly ? 0 : 1) +
                             (depths.empty() ? 0 : 1) + static_cast<int>(pools.size());
    const std::size_t fitting = layout.fit
                                    ? static_cast<std::size_t>(std::max(
                                          layout.screen.rows - 1 - headingLines, minResultLines))
                                    : maxTextResults;
    const bool grouped = all.rows.size() > fitting;
    const auto odds = grouped ? groupOdds(all, layout.fit ? fitting - 1 : fitting) : all;

    if (grouped) {
      // Every group but the last holds as many results as the first.
      const std::size_t perGroup = rowOf(all, odds.rows.front().high) + 1;
      text += std::to_string(all.rows.size()) + " results in " + std::to_string(odds.rows.size()) +
              " groups of " + std::to_string(perGroup) + (layout.fit ? " to fit the screen" : "") +
              "\n";
    }
    if (view == OddsView::atLeast) text += "Chance of at least each result:\n";
    if (view == OddsView::atMost) text += "Chance of at most each result:\n";
    text += "\n";

    std::vector<std::array<std::string, 3>> cells;
    std::array<std::size_t, 3> widths{};
    decltype(odds.total) largest{0};
    const PercentFormat percent(odds.total);
    for (const auto& row : odds.rows) {
      const auto& cases = casesIn(row, view);
      largest = std::max(largest, cases);
      cells.push_back({rangeText(row), digitsOf(cases), percent.text(cases)});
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
      const auto cases = casesIn(odds.rows[i], view);
      if (cases > 0) {
        const double share = static_cast<double>(cases) / static_cast<double>(largest);
        // A result that can happen shows at least a sliver.
        line +=
            barText(std::max<std::int64_t>(std::llround(share * barCells * 8), 1), layout.ascii);
      }
      text += line;
      text += '\n';
    }
    return text;
  });
}

std::string statsTableHeader(bool lines, const Columns& columns) {
  std::string header = lines ? "line" : "";
  for (Column column : columns)
    header.append(header.empty() ? "" : "\t").append(columnName(column));
  return header + "\n";
}

template <class C>
void ResultFields<C>::append(std::string& out, Column column, const BasicOddsRow<C>& row) {
  switch (column) {
    case Column::value:
      appendCount(out, row.low);
      return;
    case Column::cases:
      appendCount(out, row.cases);
      return;
    case Column::percent:
      appendPercent(out, row.cases);
      return;
    case Column::atLeast:
      appendCount(out, row.atLeast);
      return;
    case Column::atLeastPercent:
      appendPercent(out, row.atLeast);
      return;
    case Column::atMost:
      appendCount(out, row.atMost);
      return;
    case Column::atMostPercent:
      appendPercent(out, row.atMost);
      return;
  }
}

template class ResultFields<std::int64_t>;
template class ResultFields<WideCount>;

namespace {

bool isPercent(Column column) {
  return column == Column::percent || column == Column::atLeastPercent ||
         column == Column::atMostPercent;
}

// The percentiles of the summary, the median among them.
constexpr std::array<int, 5> summaryPercents = {5, 25, 50, 75, 95};
constexpr std::size_t medianAt = 2;

}  // namespace

void writeStatsRows(std::ostream& out, const DiceStatistics& stats,
                    std::optional<std::int64_t> line, const Columns& columns) {
  countsOf(stats).visit([&](const auto& results, const auto& total) {
    const std::string lineField = line ? std::to_string(*line) + "\t" : "";
    BlockWriter writer(out);
    std::string& text = writer.text();
    forEachRow(results, total, writesCounts(columns), [&](const auto& field) {
      text += lineField;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) text += '\t';
        field(text, columns[i]);
      }
      text += '\n';
      writer.next();
    });
  });
}

void writeStatsJson(std::ostream& out, std::string_view expression, const DiceStatistics& stats,
                    std::optional<std::int64_t> line, const Columns& columns) {
  countsOf(stats).visit([&](const auto& results, const auto& total) {
    // A numbered answer is one line, as every answer to --lines.
    const std::string indent;
    const std::string* const pretty = line ? nullptr : &indent;
    const ExactMean mean = exactMeanOf(stats);
    const Spread spread = spreadOf(stats, summaryPercents);
    Members summary;
    if (line) summary.emplace_back("line", std::to_string(*line));
    summary.emplace_back("expression", jsonText(expression));
    summary.emplace_back("minValue", std::to_string(stats.MinValue));
    summary.emplace_back("maxValue", std::to_string(stats.MaxValue));
    summary.emplace_back("total", digitsOf(total));
    summary.emplace_back("average", jsonText(nearestDouble(mean)));
    if (auto exact = exactTextBeyondDouble(mean))
      summary.emplace_back("averageExact", jsonText(*exact));
    summary.emplace_back("mostCommon", std::to_string(stats.MostCommon));
    summary.emplace_back("standardDeviation", jsonText(spread.standardDeviation));
    summary.emplace_back("median", std::to_string(spread.percentiles[medianAt]));
    Members percentiles;
    for (std::size_t i = 0; i < summaryPercents.size(); ++i) {
      percentiles.emplace_back(std::to_string(summaryPercents[i]),
                               std::to_string(spread.percentiles[i]));
    }
    const std::string inner = "  ";
    summary.emplace_back("percentiles", objectText(percentiles, line ? nullptr : &inner));
    // Exploding terms only: the depth each is counted exactly to; pools with
    // failures only: their botch and net below zero as exact counts.
    auto arrayOf = [](const std::vector<std::string>& objects) {
      std::string text = "[";
      for (std::size_t i = 0; i < objects.size(); ++i)
        text += (i > 0 ? "," : "") + objects[i];
      return text + "]";
    };
    std::vector<std::string> depths, pools;
    for (const ExplosionDepth& depth : stats.ExplosionDepths) {
      depths.push_back(objectText(
          {{"term", jsonText(depth.Term)}, {"depth", std::to_string(depth.Depth)}}, nullptr));
    }
    for (const PoolChances& pool : stats.Pools) {
      pools.push_back(objectText({{"term", jsonText(pool.Term)},
                                  {"cases", digitsOf(pool.Cases)},
                                  {"botch", digitsOf(pool.Botch)},
                                  {"belowZero", digitsOf(pool.BelowZero)}},
                                 nullptr));
    }
    if (!depths.empty()) summary.emplace_back("explosionDepths", arrayOf(depths));
    if (!pools.empty()) summary.emplace_back("pools", arrayOf(pools));

    // The results are written as they are read, a block at a time, so that
    // a million of them never sit in memory at once: the summary object is
    // reopened after its last member.
    BlockWriter writer(out);
    std::string& text = writer.text();
    text += objectText(summary, pretty);
    text.erase(text.size() - (line ? 1 : 2));
    text += line ? ",\"results\":[" : ",\n  \"results\": [";
    // Each result's members, as far as its first field.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      names.push_back((i > 0 ? ",\"" : "\"") + std::string(columnName(columns[i])) +
                      "\":" + (isPercent(columns[i]) ? "\"" : ""));
    }
    const std::string_view between = line ? "," : ",\n    ";
    std::string_view separator = line ? "" : "\n    ";
    forEachRow(results, total, writesCounts(columns), [&](const auto& field) {
      text += separator;
      text += '{';
      for (std::size_t i = 0; i < columns.size(); ++i) {
        text += names[i];
        // A percentage is text of digits, a point, an e and a sign: no
        // character of it needs escaping.
        field(text, columns[i]);
        if (isPercent(columns[i])) text += '"';
      }
      text += '}';
      separator = between;
      writer.next();
    });
    text += line ? "]}\n" : "\n  ]\n}\n";
  });
}

std::string chanceLine(std::string_view expression, const DiceStatistics& stats,
                       const Chance& chance) {
  return withOdds(stats, [&](const auto& odds) {
    const auto cases = casesOf(odds, chance);
    return chanceWords(chance) + " on " + field(expression) + ": " +
           percentText(cases, odds.total) + " (" + digitsOf(cases) + " of " + digitsOf(odds.total) +
           " cases)\n";
  });
}

std::string chanceTableHeader(bool lines) {
  return std::string(lines ? "line\t" : "") + "expression\tchance\tcases\ttotal\tpercent\n";
}

std::string chanceTableRow(std::string_view expression, const DiceStatistics& stats,
                           const Chance& chance, std::optional<std::int64_t> line) {
  return withOdds(stats, [&](const auto& odds) {
    const auto cases = casesOf(odds, chance);
    return (line ? std::to_string(*line) + "\t" : "") + field(expression) + "\t" +
           chanceText(chance) + "\t" + digitsOf(cases) + "\t" + digitsOf(odds.total) + "\t" +
           percentDecimal(cases, odds.total) + "\n";
  });
}

std::string chanceJson(std::string_view expression, const DiceStatistics& stats,
                       const Chance& chance, std::optional<std::int64_t> line) {
  return withOdds(stats, [&](const auto& odds) {
    const auto cases = casesOf(odds, chance);
    Members json;
    if (line) json.emplace_back("line", std::to_string(*line));
    json.emplace_back("expression", jsonText(expression));
    json.emplace_back("chance", jsonText(chanceText(chance)));
    json.emplace_back("cases", digitsOf(cases));
    json.emplace_back("total", digitsOf(odds.total));
    json.emplace_back("percent", jsonText(percentDecimal(cases, odds.total)));
    return objectText(json, nullptr) + "\n";
  });
}

}  // namespace kestrune
