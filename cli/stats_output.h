#pragma once

// The exact statistics of an expression in the three forms the terminal
// offers: text for reading, a tab-separated table and JSON for scripts. The
// table's columns are the JSON results' fields, in the same order and with
// the same names.

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/chance.h"
#include "cli/terminal.h"
#include "core/odds.h"
#include "core/statistics.h"

namespace kestrune {

// Most result lines the text shows without being asked to fit the screen:
// a terminal scrolls, so only results that run into the hundreds are
// grouped.
inline constexpr std::size_t maxTextResults = 300;

struct TextLayout {
  TerminalSize screen;
  bool fit = false;    // group to the screen's height rather than to maxTextResults
  bool ascii = false;  // bars of '#' for a terminal that shows no block characters
};

// A bar of `eighths` eighths of a cell, in the block characters from a
// full block down to a one-eighth block, or in ASCII a '#' per cell,
// rounded to whole cells but never to none.
std::string barText(std::int64_t eighths, bool ascii);

// Appends `text` to `line`, right-aligned in `width` columns.
void padLeft(std::string& line, std::string_view text, std::size_t width);

// The window's two summary lines, the standard deviation and the median,
// then a line with the value, cases, percentage and a bar per result. More
// results than `layout` allows are grouped, and a line says so.
std::string statsText(const DiceStatistics& stats, OddsView view, const TextLayout& layout);

// The fields of a result in a table or a JSON result, in the order they
// are written.
enum class Column { value, cases, percent, atLeast, atLeastPercent, atMost, atMostPercent };
using Columns = std::vector<Column>;
inline const Columns allColumns = {Column::value,        Column::cases,          Column::percent,
                                   Column::atLeast,      Column::atLeastPercent, Column::atMost,
                                   Column::atMostPercent};

// The column's name, as the header and JSON write it: "atLeastPercent".
std::string_view columnName(Column column);

// "value,percent": names of columns separated by commas, each once; the
// columns come back in the order they are written, whatever the order of
// the list.
std::expected<Columns, std::string> parseColumns(std::string_view list);

// Whether `columns` hold a count of cases, whose every digit is written.
bool writesCounts(const Columns& columns);

// The fields of the results of one total, as the table and JSON write them
// but for the quotes of a percentage. A table writes thousands of them
// against the same total: what depends on it alone is worked out once.
template <class C>
class ResultFields {
 public:
  explicit ResultFields(const C& total);
  void append(std::string& out, Column column, const BasicOddsRow<C>& row);
  // A percentage of the total, as percentDecimal writes it.
  void appendPercent(std::string& out, const C& cases);

 private:
  PercentFormat<C> percent_;
};

// The header of `columns` (after "line" when `lines`), and a row per result
// with them, separated by tabs; with a `line`, a first column holds its
// number.
std::string statsTableHeader(bool lines, const Columns& columns = allColumns);
void writeStatsRows(std::ostream& out, const DiceStatistics& stats,
                    std::optional<std::int64_t> line, const Columns& columns = allColumns);

// The summary figures and every result with the fields of `columns`: counts
// as exact integers and percentages as decimal text. The average is the
// double nearest the exact mean, with "averageExact" beside it where that
// double is not the mean. `line` adds a first member and makes the object
// one line of its own.
void writeStatsJson(std::ostream& out, std::string_view expression, const DiceStatistics& stats,
                    std::optional<std::int64_t> line, const Columns& columns = allColumns);

// A percentage of cases with the window's precision, in plain decimal
// digits without the sign: "16.67", "0.00010", "99.999999999999999957";
// "0" and "100" only when exact. A chance the window writes with its power
// of ten is in exponent form, "7.5e-30", and one that near certainty in
// every digit.
template <class Count>
std::string percentDecimal(const Count& cases, const Count& total);

// "Average: 10.50  |  Most Common: 10", from the exact mean rounded once.
std::string exactAverageLine(const DiceStatistics& stats);

// One chance: "At least 15 on 1d20+5: 55.00% (11 of 20 cases)".
std::string chanceLine(std::string_view expression, const DiceStatistics& stats,
                       const Chance& chance);
// The same as a row of "expression, chance, cases, total, percent" after an
// optional line number, and as a JSON object on one line.
std::string chanceTableHeader(bool lines);
std::string chanceTableRow(std::string_view expression, const DiceStatistics& stats,
                           const Chance& chance, std::optional<std::int64_t> line);
std::string chanceJson(std::string_view expression, const DiceStatistics& stats,
                       const Chance& chance, std::optional<std::int64_t> line);

}  // namespace kestrune
