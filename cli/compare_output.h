#pragma once

// Several expressions at once for the terminal: a roll of each, and their
// statistics side by side with how often each beats the others, as text,
// as the comparison window's table, or as JSON.

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/stats_output.h"
#include "cli/terminal.h"
#include "core/calculations.h"
#include "core/compare.h"
#include "core/error.h"
#include "core/odds.h"

namespace kestrune {

// One roll of each expression of `text`, in the order written, each with
// the expression it rolled. One that fails fails them all; a text without
// ';' fails as CalculateDice does.
std::expected<std::vector<std::pair<std::string_view, DiceRoll>>, Error> rollEach(
    std::string_view text);

// The summary of each expression, the head to head figures, then a line
// per result with each expression's cases, percentage and bar on one scale.
// Results are grouped alike for all as for one expression: past
// maxTextResults, or with `layout.fit` to fit the screen; a line says so.
std::string compareText(const std::vector<Compared>& compared, OddsView view,
                        const TextLayout& layout);

// The value, then a group of columns per expression (cases, percent, at
// least and at most, or those of `columns`), over every result of any of
// them.
void writeCompareTable(std::ostream& out, const std::vector<Compared>& compared,
                       const Columns& columns = allColumns);

// {"expressions": [each as `stats --format json` writes it], "headToHead":
// {...}}, every count an exact integer however long, the average difference
// the double nearest the exact one, with "averageDifferenceExact" beside it
// where that double is not it.
void writeCompareJson(std::ostream& out, const std::vector<Compared>& compared,
                      const Columns& columns = allColumns);

}  // namespace kestrune
