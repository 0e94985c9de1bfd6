#pragma once

// The exact statistics of an expression in the three forms the terminal
// offers: text for reading, the tab-separated table the statistics window
// copies, and JSON for scripts.

#include <ostream>
#include <string>
#include <string_view>

#include "odds.h"
#include "statistics.h"
#include "terminal.h"

namespace kestrune {

// The window's two summary lines, the standard deviation and the median,
// then a line with the value, cases, percentage and a bar per result. More
// results than fit `screen` are grouped, and a line says so.
std::string statsText(const DiceStatistics& stats, OddsView view, TerminalSize screen);

// A header row (value, cases, percent, at least, at most) and a row per
// result, separated by tabs.
std::string statsTable(const DiceStatistics& stats);

// The summary figures and every result with its counts as exact integers.
void writeStatsJson(std::ostream& out, std::string_view expression, const DiceStatistics& stats);

}  // namespace kestrune
