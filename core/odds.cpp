#include "odds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "text.h"

namespace kestrune {

namespace {

// Counts are added in unsigned bits, so that a record whose counts wrapped
// gives wrong figures rather than undefined behaviour.
std::int64_t plus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t minus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// Whether `cases` reach `percent` percent of `total`: cases * 100 >=
// percent * total, without the products, which need more than 64 bits.
bool reaches(std::int64_t cases, std::int64_t total, int percent) {
  const std::int64_t whole = percent * (total / 100);  // at most total
  const std::int64_t rest = percent * (total % 100);   // below 100 * percent
  if (cases < whole) return false;
  const std::int64_t over = cases - whole;
  return over >= percent || over * 100 >= rest;
}

void appendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void appendFixed(std::string& out, double value, int decimals) {
  char buffer[512];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec == std::errc{}) out.append(buffer, end);
}

// Two decimals, or as many as show two significant digits of `percent`:
// rounded to them it is at least 10 units of the last place (9.5 rounds to
// 10, and the products need not be exact). The smallest chance, one case in
// 2^63, is about 1e-17 percent and needs 18.
int decimalsFor(double percent) {
  int decimals = 2;
  for (double scaled = percent * 100; scaled < 9.5 && decimals < 19; scaled *= 10)
    ++decimals;
  return decimals;
}

// Up to 10^19, the largest that 64 bits hold.
std::uint64_t powerOfTen(int exponent) {
  std::uint64_t power = 1;
  for (int i = 0; i < exponent; ++i)
    power *= 10;
  return power;
}

// `fraction` with its leading zeros, `decimals` digits in all.
void appendFraction(std::string& out, std::uint64_t fraction, int decimals) {
  char buffer[24];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, fraction).ptr;
  out.append(static_cast<std::size_t>(decimals) - static_cast<std::size_t>(end - buffer), '0');
  out.append(buffer, end);
}

// 100 - `percent` at `decimals` decimals, from the text of `percent` at
// those decimals: a chance near 100 percent is printed from its exact
// complement, which a double holds to many more digits than it holds the
// chance itself.
void appendComplement(std::string& out, double percent, int decimals) {
  char text[512];
  char* end =
      std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, decimals).ptr;
  const char* point = std::find(text, end, '.');
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;
  std::from_chars(text, point, whole);
  std::from_chars(point + 1, end, fraction);
  const std::uint64_t unit = powerOfTen(decimals);
  if (fraction == 0) {
    whole = 100 - whole;
  } else {
    whole = 99 - whole;
    fraction = unit - fraction;
  }
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, whole).ptr);
  out += '.';
  appendFraction(out, fraction, decimals);
}

// cases * 100 / total at `decimals` decimals, rounded half up from the exact
// quotient, where cases * 10^(decimals + 2) fits 64 bits, as it does for all
// but the largest totals. Integer division is also several times quicker
// than printing a double, which a table of a million rows feels.
bool appendExactPercent(std::string& out, std::int64_t cases, std::int64_t total, int decimals) {
  const int digits = decimals + 2;
  if (digits > 19) return false;
  const std::uint64_t scale = powerOfTen(digits);
  const auto c = static_cast<std::uint64_t>(cases);
  const auto t = static_cast<std::uint64_t>(total);
  if (c > std::numeric_limits<std::uint64_t>::max() / scale) return false;
  const std::uint64_t scaled = c * scale;
  std::uint64_t units = scaled / t;
  const std::uint64_t rest = scaled % t;
  if (rest >= t - rest) ++units;
  const std::uint64_t unit = powerOfTen(decimals);
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, units / unit).ptr);
  out += '.';
  appendFraction(out, units % unit, decimals);
  return true;
}

void appendPercent(std::string& out, std::int64_t cases, std::int64_t total) {
  if (total <= 0 || cases <= 0) {
    out += "0%";
  } else if (cases >= total) {
    out += "100%";
  } else {
    const std::int64_t others = total - cases;
    const double percent = percentOf(cases, total);
    const double complement = percentOf(others, total);
    const int decimals = std::max(decimalsFor(percent), decimalsFor(complement));
    // Past 64 bits the digits of the double serve, and near 100 percent
    // those of its complement.
    if (!appendExactPercent(out, cases, total, decimals)) {
      if (cases <= others) {
        appendFixed(out, percent, decimals);
      } else {
        appendComplement(out, complement, decimals);
      }
    }
    out += '%';
  }
}

void appendRange(std::string& out, const OddsRow& row) {
  appendInteger(out, row.low);
  if (row.high == row.low) return;
  out += " to ";
  appendInteger(out, row.high);
}

}  // namespace

std::int64_t casesIn(const OddsRow& row, OddsView view) {
  switch (view) {
    case OddsView::AtLeast:
      return row.atLeast;
    case OddsView::AtMost:
      return row.atMost;
    case OddsView::Exactly:
      break;
  }
  return row.cases;
}

Odds oddsOf(const DiceStatistics& stats) {
  Odds odds;
  for (const auto& [value, cases] : stats.Results)
    odds.total = plus(odds.total, cases);
  // One pass writes every row whole: a million rows are 40 MB, and going
  // over them twice costs more than the sums.
  odds.rows.reserve(stats.Results.size());
  std::int64_t below = 0;
  for (const auto& [value, cases] : stats.Results) {
    const std::int64_t atMost = plus(below, cases);
    odds.rows.push_back({value, value, cases, minus(odds.total, below), atMost});
    below = atMost;
  }
  return odds;
}

Odds groupOdds(const Odds& odds, std::size_t maxRows) {
  const std::size_t n = odds.rows.size();
  maxRows = std::max<std::size_t>(maxRows, 1);
  if (n <= maxRows) return odds;
  const std::size_t width = (n + maxRows - 1) / maxRows;
  Odds grouped{odds.total, {}};
  grouped.rows.reserve((n + width - 1) / width);
  for (std::size_t first = 0; first < n; first += width) {
    const std::size_t last = std::min(n, first + width) - 1;
    OddsRow group{odds.rows[first].low, odds.rows[last].high, 0, odds.rows[first].atLeast,
                  odds.rows[last].atMost};
    for (std::size_t i = first; i <= last; ++i)
      group.cases = plus(group.cases, odds.rows[i].cases);
    grouped.rows.push_back(group);
  }
  return grouped;
}

std::size_t rowOf(const Odds& odds, std::int64_t value) {
  const auto found = std::partition_point(odds.rows.begin(), odds.rows.end(),
                                          [&](const OddsRow& row) { return row.high < value; });
  if (found == odds.rows.end() || found->low > value) return odds.rows.size();
  return static_cast<std::size_t>(found - odds.rows.begin());
}

std::int64_t casesAtLeast(const Odds& odds, std::int64_t value) {
  const auto found = std::partition_point(odds.rows.begin(), odds.rows.end(),
                                          [&](const OddsRow& row) { return row.low < value; });
  return found == odds.rows.end() ? 0 : found->atLeast;
}

std::int64_t casesAtMost(const Odds& odds, std::int64_t value) {
  const auto after = std::partition_point(odds.rows.begin(), odds.rows.end(),
                                          [&](const OddsRow& row) { return row.high <= value; });
  return after == odds.rows.begin() ? 0 : std::prev(after)->atMost;
}

std::int64_t percentile(const Odds& odds, int percent) {
  percent = std::clamp(percent, 0, 100);
  for (const OddsRow& row : odds.rows)
    if (reaches(row.atMost, odds.total, percent)) return row.low;
  return odds.rows.empty() ? 0 : odds.rows.back().low;
}

double standardDeviation(const Odds& odds) {
  if (odds.total <= 0) return 0;
  // Long double holds value x count (up to 2^126) and its square without
  // overflow; the deviations are taken from the mean to keep their digits.
  const auto total = static_cast<long double>(odds.total);
  long double sum = 0;
  for (const OddsRow& row : odds.rows)
    sum += static_cast<long double>(row.low) * static_cast<long double>(row.cases);
  const long double mean = sum / total;
  long double squares = 0;
  for (const OddsRow& row : odds.rows) {
    const long double deviation = static_cast<long double>(row.low) - mean;
    squares += deviation * deviation * static_cast<long double>(row.cases);
  }
  return static_cast<double>(std::sqrt(squares / total));
}

double percentOf(std::int64_t cases, std::int64_t total) {
  return static_cast<double>(cases) / static_cast<double>(total) * 100;
}

std::string percentText(std::int64_t cases, std::int64_t total) {
  std::string out;
  appendPercent(out, cases, total);
  return out;
}

bool isRare(std::int64_t cases, std::int64_t total) {
  return cases > 0 && total > 0 && cases <= (total - 1) / 10;
}

std::string oneInText(std::int64_t cases, std::int64_t total) {
  std::string out = "1 in ";
  if (cases <= 0 || total <= 0) return out + "0";
  if (total % cases == 0) {
    appendInteger(out, total / cases);
  } else {
    const double ratio = static_cast<double>(total) / static_cast<double>(cases);
    appendFixed(out, ratio, ratio < 100 ? 1 : 0);
  }
  return out;
}

std::string rangeText(const OddsRow& row) {
  std::string out;
  appendRange(out, row);
  return out;
}

std::string rangeLine(const DiceStatistics& stats) {
  return "Range: " + std::to_string(stats.MinValue) + " to " + std::to_string(stats.MaxValue) +
         "  |  Total Outcomes: " + std::to_string(stats.Total);
}

std::string averageLine(const DiceStatistics& stats) {
  return "Average: " + fixedText(stats.Average, 2) +
         "  |  Most Common: " + std::to_string(stats.MostCommon);
}

std::string explosionLine(const DiceStatistics& stats) {
  std::string text;
  const std::vector<ExplosionDepth>& depths = stats.ExplosionDepths;
  for (std::size_t i = 0; i < depths.size(); ++i) {
    if (i > 0 && depths[i].Depth == depths[i - 1].Depth) {
      text += ", " + depths[i].Term;
      continue;
    }
    text += text.empty() ? "Explosions followed to depth " : "; depth ";
    text += std::to_string(depths[i].Depth) + ": " + depths[i].Term;
  }
  return text;
}

std::string oddsTable(const Odds& odds) {
  std::string out;
  // A row of a million-result table takes about 50 bytes.
  out.reserve(64 + odds.rows.size() * 64);
  out += "value\tcases\tpercent\tat least\tat most\n";
  for (const OddsRow& row : odds.rows) {
    appendRange(out, row);
    out += '\t';
    appendInteger(out, row.cases);
    out += '\t';
    appendPercent(out, row.cases, odds.total);
    out += '\t';
    appendPercent(out, row.atLeast, odds.total);
    out += '\t';
    appendPercent(out, row.atMost, odds.total);
    out += '\n';
  }
  return out;
}

}  // namespace kestrune
