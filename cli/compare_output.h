#pragma once

// Several expressions at once for the terminal: a roll of each, and their
// statistics side by side with how often each beats the others, as text,
// as the comparison window's table, or as JSON.

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "compare.h"
#include "error.h"
#include "odds.h"
#include "terminal.h"

namespace kestrune {

// One roll of each expression of `text`, a line each as rollLine writes it,
// in the order written. One that fails fails them all, and nothing is
// written for any.
std::expected<std::string, Error> rollLines(std::string_view text);

// The summary of each expression, the head to head figures, then a line
// per result with each expression's cases, percentage and bar on one scale.
// More results than fit `screen` are grouped alike for all, and a line says
// so.
std::string compareText(const std::vector<Compared>& compared, OddsView view, TerminalSize screen);

// The value, then a group of columns per expression: cases, percent, at
// least and at most, over every result of any of them.
void writeCompareTable(std::ostream& out, const std::vector<Compared>& compared);

// {"expressions": [each as `stats --format json` writes it], "headToHead":
// {...}}, every count an exact integer however long.
void writeCompareJson(std::ostream& out, const std::vector<Compared>& compared);

// The statistics of the expressions of `text` in `format` (text, tsv or
// json) on `out`.
std::expected<void, Error> writeComparison(std::ostream& out, std::string_view text, OddsView view,
                                           std::string_view format, TerminalSize screen);

}  // namespace kestrune
