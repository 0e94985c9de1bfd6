#include "stats_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "exact_mean.h"
#include "messages.h"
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
  return countText(count);
}

// Calls `write` with the odds of `stats`, one row per result.
template <class Write>
auto withOdds(const DiceStatistics& stats, Write write) {
  return std::visit(write, anyOddsOf(stats));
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

namespace {

constexpr std::string_view timesTenTo = " \u00d7 10^";

// A chance the window writes with its power of ten, "7.5 × 10^-30" percent:
// two digits, 75, and the power of the first, -30.
struct TinyPercent {
  int units = 0;
  long power = 0;
};

std::optional<TinyPercent> tinyPercentIn(std::string_view text) {
  const std::size_t at = text.find(timesTenTo);
  if (at != 3 || text[1] != '.') return std::nullopt;
  TinyPercent tiny{(text[0] - '0') * 10 + (text[2] - '0')};
  const std::string_view power = text.substr(at + timesTenTo.size());
  if (std::from_chars(power.data(), power.data() + power.size(), tiny.power).ec != std::errc() ||
      tiny.power >= 0) {
    return std::nullopt;
  }
  return tiny;
}

// "7.5e-30".
std::string exponentForm(const TinyPercent& tiny) {
  return std::string{static_cast<char>('0' + tiny.units / 10), '.',
                     static_cast<char>('0' + tiny.units % 10), 'e'} +
         std::to_string(tiny.power);
}

// 100 less the chance, in every digit: 99.9999999999999999999999999999925.
std::string hundredLess(const TinyPercent& tiny) {
  std::string fraction(static_cast<std::size_t>(-tiny.power - 1), '0');
  fraction += static_cast<char>('0' + tiny.units / 10);
  fraction += static_cast<char>('0' + tiny.units % 10);
  // 10^n less the fraction, n digits with their leading zeros.
  std::size_t last = fraction.find_last_not_of('0');
  for (std::size_t i = 0; i < last; ++i)
    fraction[i] = static_cast<char>('9' - (fraction[i] - '0'));
  fraction[last] = static_cast<char>('0' + 10 - (fraction[last] - '0'));
  return "99." + fraction;
}

// The window's tiny chance of `small` in `total` (two significant digits of
// its percentage, rounded half up, where it is below 9.5 in 10^20 of the
// total), worked out from the leading 53 bits of both: a table of counts of
// 16,000 digits writes thousands of them, and the exact way multiplies by a
// power of ten as long for each. Where the leading bits leave the chance
// near a bound of that rule or near a half of its last digit, nothing is
// given and the exact counts decide.
std::optional<TinyPercent> tinyPercentOf(const WideCount& small, const WideCount& total) {
  long smallBits = 0, totalBits = 0;
  const long double smallLead = mpz_get_d_2exp(&smallBits, small.backend().data());
  const long double totalLead = mpz_get_d_2exp(&totalBits, total.backend().data());
  constexpr long double log10Of2 = 0.301029995663981195213738894724493027L;
  // log10(small / total), within 10^-11 for counts of up to 10^9 bits.
  const long double log = std::log10(smallLead / totalLead) +
                          static_cast<long double>(smallBits - totalBits) * log10Of2;
  constexpr long double margin = 1e-9L;
  if (log > std::log10(9.5e-20L) - margin) return std::nullopt;
  // The smallest k with small * 10^k at least 10 * total, and the two
  // digits of small * 10^k / total, from 10 to 100.
  const long double k = std::ceil(1 - log);
  const long double digits = log + k;
  if (digits - 1 < margin || 2 - digits < margin) return std::nullopt;
  const long double scaled = std::pow(10.0L, digits);
  const long double fraction = scaled - std::floor(scaled);
  if (std::fabs(fraction - 0.5L) < 1e-7L) return std::nullopt;
  TinyPercent tiny{static_cast<int>(std::floor(scaled + 0.5L)), 3 - static_cast<long>(k)};
  if (tiny.units == 100) {
    tiny.units = 10;
    ++tiny.power;
  }
  return tiny;
}

}  // namespace

template <class Count>
std::string percentDecimal(const Count& cases, const Count& total) {
  // Scripts read numbers: a chance too small for plain digits is in
  // exponent form, which is short however small it is. Near certainty has
  // no such form, so it is written in all its digits.
  if constexpr (std::is_same_v<Count, WideCount>) {
    if (cases > 0 && cases < total) {
      const WideCount others = total - cases;
      const bool likely = cases > others;
      if (auto tiny = tinyPercentOf(likely ? others : cases, total))
        return likely ? hundredLess(*tiny) : exponentForm(*tiny);
    }
  }
  std::string text = percentText(cases, total);
  if (text.ends_with('%')) text.pop_back();
  constexpr std::string_view lessThanAll = "(100 \u2212 ";
  if (text.starts_with(lessThanAll) && text.ends_with(')')) {
    const std::string_view small =
        std::string_view(text).substr(lessThanAll.size(), text.size() - lessThanAll.size() - 1);
    if (auto tiny = tinyPercentIn(small)) return hundredLess(*tiny);
  } else if (auto tiny = tinyPercentIn(text)) {
    return exponentForm(*tiny);
  }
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
    text += "Standard deviation: " + fixedText(standardDeviation(all), 2) +
            "  |  Median: " + std::to_string(percentile(all, 50)) + "\n";
    // Exploding terms and pools with failures add their lines to the summary.
    const std::string depths = explosionLine(stats);
    if (!depths.empty()) text += depths + "\n";
    const std::vector<std::string> pools = poolLines(stats);
    for (const std::string& pool : pools)
      text += pool + "\n";

    // Fitted, the results get the screen less the lines above them and one
    // for the prompt that follows; grouped, they give up one more to the
    // note.
    const int headingLines = summaryLines + (view == OddsView::Exactly ? 0 : 1) +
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
    if (view == OddsView::AtLeast) text += "Chance of at least each result:\n";
    if (view == OddsView::AtMost) text += "Chance of at most each result:\n";
    text += "\n";

    std::vector<std::array<std::string, 3>> cells;
    std::array<std::size_t, 3> widths{};
    decltype(odds.total) largest{0};
    for (const auto& row : odds.rows) {
      const auto cases = casesIn(row, view);
      largest = std::max(largest, cases);
      cells.push_back({rangeText(row), digitsOf(cases), percentText(cases, odds.total)});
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
void appendResultField(std::string& out, Column column, const BasicOddsRow<C>& row,
                       const C& total) {
  switch (column) {
    case Column::value: {
      char buffer[24];
      out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, row.low).ptr);
      return;
    }
    case Column::cases:
      out += digitsOf(row.cases);
      return;
    case Column::percent:
      out += percentDecimal(row.cases, total);
      return;
    case Column::atLeast:
      out += digitsOf(row.atLeast);
      return;
    case Column::atLeastPercent:
      out += percentDecimal(row.atLeast, total);
      return;
    case Column::atMost:
      out += digitsOf(row.atMost);
      return;
    case Column::atMostPercent:
      out += percentDecimal(row.atMost, total);
      return;
  }
}

template void appendResultField(std::string&, Column, const OddsRow&, const std::int64_t&);
template void appendResultField(std::string&, Column, const WideOddsRow&, const WideCount&);

namespace {

bool isPercent(Column column) {
  return column == Column::percent || column == Column::atLeastPercent ||
         column == Column::atMostPercent;
}

}  // namespace

void writeStatsRows(std::ostream& out, const DiceStatistics& stats,
                    std::optional<std::int64_t> line, const Columns& columns) {
  withOdds(stats, [&](const auto& odds) {
    const std::string lineField = line ? std::to_string(*line) + "\t" : "";
    std::string row;
    for (const auto& result : odds.rows) {
      row = lineField;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) row += '\t';
        appendResultField(row, columns[i], result, odds.total);
      }
      row += '\n';
      out << row;
    }
  });
}

void writeStatsJson(std::ostream& out, std::string_view expression, const DiceStatistics& stats,
                    std::optional<std::int64_t> line, const Columns& columns) {
  withOdds(stats, [&](const auto& odds) {
    // A numbered answer is one line, as every answer to --lines.
    const std::string indent;
    const std::string* const pretty = line ? nullptr : &indent;
    const ExactMean mean = exactMeanOf(stats);
    Members summary;
    if (line) summary.emplace_back("line", std::to_string(*line));
    summary.emplace_back("expression", jsonText(expression));
    summary.emplace_back("minValue", std::to_string(stats.MinValue));
    summary.emplace_back("maxValue", std::to_string(stats.MaxValue));
    summary.emplace_back("total", digitsOf(odds.total));
    summary.emplace_back("average", jsonText(nearestDouble(mean)));
    if (auto exact = exactTextBeyondDouble(mean))
      summary.emplace_back("averageExact", jsonText(*exact));
    summary.emplace_back("mostCommon", std::to_string(stats.MostCommon));
    summary.emplace_back("standardDeviation", jsonText(standardDeviation(odds)));
    summary.emplace_back("median", std::to_string(percentile(odds, 50)));
    Members percentiles;
    for (int percent : {5, 25, 50, 75, 95})
      percentiles.emplace_back(std::to_string(percent), std::to_string(percentile(odds, percent)));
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
                                  {"cases", countText(pool.Cases)},
                                  {"botch", countText(pool.Botch)},
                                  {"belowZero", countText(pool.BelowZero)}},
                                 nullptr));
    }
    if (!depths.empty()) summary.emplace_back("explosionDepths", arrayOf(depths));
    if (!pools.empty()) summary.emplace_back("pools", arrayOf(pools));

    // The results are written one at a time into one buffer, so that a
    // million of them never sit in memory at once: the summary object is
    // reopened after its last member.
    std::string head = objectText(summary, pretty);
    head.erase(head.size() - (line ? 1 : 2));
    out << head << (line ? ",\"results\":[" : ",\n  \"results\": [");
    const char* const between = line ? "," : ",\n    ";
    const char* separator = line ? "" : "\n    ";
    std::string row;
    for (const auto& result : odds.rows) {
      row = separator;
      row += '{';
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) row += ',';
        row.append("\"").append(columnName(columns[i])).append("\":");
        // A percentage is text of digits, a point, an e and a sign: no
        // character of it needs escaping.
        if (isPercent(columns[i])) row += '"';
        appendResultField(row, columns[i], result, odds.total);
        if (isPercent(columns[i])) row += '"';
      }
      row += '}';
      out << row;
      separator = between;
    }
    out << (line ? "]}\n" : "\n  ]\n}\n");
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
