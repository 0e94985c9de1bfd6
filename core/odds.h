#pragma once

// What a player reads off a distribution: each result's cases with the
// cases at least and at most that result, neighbouring results grouped to
// fit a width, percentages printed with the precision that shows them, the
// spread and percentiles, and the whole table as tab-separated text. Every
// figure comes from the exact integer counts, 64-bit or wide, whichever the
// analysis produced; a Probability and a ResultOdds give them as texts and
// doubles without asking which.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/count.h"
#include "core/counts.h"
#include "core/statistics.h"

namespace kestrune {

// The rows a copied table holds at most, some 50 MB of text on the
// clipboard; kestrune-dice writes a table of any length.
inline constexpr std::size_t maxCopiedRows = 1'000'000;

// One result (low == high), or a group of neighbouring results from low to
// high. Cases at least and at most count every case of the distribution
// from low upwards and from high downwards.
template <OddsCount C>
struct BasicOddsRow {
  std::int64_t low = 0;
  std::int64_t high = 0;
  C cases = 0;
  C atLeast = 0;
  C atMost = 0;
};

template <OddsCount C>
struct BasicOdds {
  C total = 0;                        // cases of the whole distribution
  std::vector<BasicOddsRow<C>> rows;  // in ascending order of the results
};

using OddsRow = BasicOddsRow<std::int64_t>;
using Odds = BasicOdds<std::int64_t>;
using WideOddsRow = BasicOddsRow<WideCount>;
using WideOdds = BasicOdds<WideCount>;

// Which chance a row is read for: of exactly its results, of at least its
// lowest, or of at most its highest.
enum class OddsView { exactly, atLeast, atMost };

// The row's cases in `view`.
template <OddsCount C>
const C& casesIn(const BasicOddsRow<C>& row, OddsView view);

// One row per result of `stats`: oddsOf for a record whose counts fit 64
// bits, wideOddsOf for any record.
Odds oddsOf(const DiceStatistics& stats);
WideOdds wideOddsOf(const DiceStatistics& stats);

// Neighbouring rows merged into at most `maxRows` groups of the same number
// of results each, counted from the smallest; only the last group may hold
// fewer. Odds that fit are returned as they are.
template <OddsCount C>
BasicOdds<C> groupOdds(const BasicOdds<C>& odds, std::size_t maxRows);

// The row holding `value`, or odds.rows.size() when no row does.
template <OddsCount C>
std::size_t rowOf(const BasicOdds<C>& odds, std::int64_t value);

// Cases whose result is at least / at most `value`, for any value.
template <OddsCount C>
C casesAtLeast(const BasicOdds<C>& odds, std::int64_t value);
template <OddsCount C>
C casesAtMost(const BasicOdds<C>& odds, std::int64_t value);

// The smallest result with at least `percent` percent (0 to 100) of the
// cases at or below it: percentile(odds, 50) is the median. Ungrouped odds.
template <OddsCount C>
std::int64_t percentile(const BasicOdds<C>& odds, int percent);

// The spread of the results around their mean, from exact integer sums
// rounded once. Ungrouped odds.
template <OddsCount C>
double standardDeviation(const BasicOdds<C>& odds);
// The same of a record's results, read from its counts in place.
double standardDeviation(const DiceStatistics& stats);

// `cases` out of `total` in percent, as the nearest double.
double percentOf(std::int64_t cases, std::int64_t total);
double percentOf(const WideCount& cases, const WideCount& total);

// "16.67%": two decimals, more where two would round a chance to 0.00% or
// 100.00%, so that at least two significant digits of it, and of its
// complement, show. "0%" and "100%" only for exactly none and all cases.
// Rounded half up from the exact quotient of the counts. A chance below
// 10^-16 percent, which only wide counts reach, reads "7.1 × 10^-777%".
std::string percentText(std::int64_t cases, std::int64_t total);
std::string percentText(const WideCount& cases, const WideCount& total);

// How a percentage is written: as percentText writes it, or as a script
// reads a number, without the sign, "16.67", a chance the window writes with
// its power of ten in exponent form, "7.5e-30", and one that near certainty
// in every digit, "99.9999999999999999999999999999925".
enum class PercentStyle { window, decimal };

// The percentages of one total, as percentText writes them. A table writes
// thousands of them against the same total; what depends on the total alone
// (how wide its arithmetic must be, the powers of ten a wide one takes) is
// worked out once, when the format is made. A format is one table's: it
// works a wide percentage in counts of its own.
template <OddsCount C>
class PercentFormat {
 public:
  explicit PercentFormat(C total);
  const C& total() const { return total_; }
  void append(std::string& out, const C& cases, PercentStyle style = PercentStyle::window) const;
  std::string text(const C& cases) const;
  // Whether the percentages are worked in 128 bits, as those of every total
  // below 2^114 are, and one of cases read as 128 bits in such a format.
  bool narrow() const { return narrow_; }
  void appendNarrow(std::string& out, UInt128 cases, PercentStyle style) const;

 private:
  // A percentage of a total that is not narrow, 0 < cases < total.
  void appendWide(std::string& out, const WideCount& cases, PercentStyle style) const;

  C total_;
  bool narrow_ = true;       // worked in 128 bits
  UInt128 narrowTotal_ = 0;  // the total of a narrow format, 0 for none
  // What each percentage of a total that is not narrow is scaled by or
  // compared with: 10^0 upwards, 19 times the total, half of it rounded
  // down and its bits; and counts to work it in.
  std::vector<WideCount> tens_;
  WideCount threshold_, half_;
  std::size_t totalBits_ = 0;
  mutable std::array<WideCount, 4> scratch_;
};

// A row's cells in a table, each after a tab: its cases, then the
// percentages of its cases, of those at least and at most it.
template <OddsCount C>
void appendOddsCells(std::string& out, const BasicOddsRow<C>& row, const PercentFormat<C>& percent);

// Rare chances (below one in ten) read better as "1 in 36": the exact
// quotient, or rounded half up to a tenth below 100 and to a whole above.
// A quotient of more than `maxDigits` digits is written rounded with its
// power of ten.
bool isRare(std::int64_t cases, std::int64_t total);
bool isRare(const WideCount& cases, const WideCount& total);
std::string oneInText(std::int64_t cases, std::int64_t total,
                      std::size_t maxDigits = std::numeric_limits<std::size_t>::max());
std::string oneInText(const WideCount& cases, const WideCount& total,
                      std::size_t maxDigits = std::numeric_limits<std::size_t>::max());

// A group's results: "7" or "991 to 996".
std::string rangeText(std::int64_t low, std::int64_t high);
template <OddsCount C>
std::string rangeText(const BasicOddsRow<C>& row);

// Every digit of the record's total, of whichever count it holds.
std::string totalText(const DiceStatistics& stats);

// The two lines of figures above a distribution:
// "Range: 2 to 12  |  Total Outcomes: 36" and "Average: 7.00  |  Most Common: 7".
// The total is written in full unless it has more than `maxTotalDigits`
// digits; the average shown lies within the range shown.
std::string rangeLine(const DiceStatistics& stats,
                      std::size_t maxTotalDigits = std::numeric_limits<std::size_t>::max());
std::string averageLine(const DiceStatistics& stats);
// The range line in the forms a drawing may choose from, longest first: the
// total written in full up to `maxTotalDigits` digits, then rounded with its
// power of ten. A total that a drawing of the record always writes in full,
// every total of 64 bits, has the first form alone.
std::vector<std::string> rangeLineForms(const DiceStatistics& stats, std::size_t maxTotalDigits);

// How deep the exploding terms of an expression are followed:
// "Explosions followed to depth 11: 3d6!" ("depth 11: 3d6!; depth 9: 2d10!!"
// for terms of different depths); empty without exploding terms.
std::string explosionLine(const DiceStatistics& stats);

// Two lines for each count of successes with failures:
// "Botch in 5d10>=6f1: 2.10% (2101 of 100000 cases)" and
// "Net below zero in 5d10>=6f1: 5.18% (5176 of 100000 cases)".
std::vector<std::string> poolLines(const DiceStatistics& stats);

// The table for a spreadsheet: a header line "value, cases, percent, at
// least, at most" separated by tabs, then one line per row.
template <OddsCount C>
std::string oddsTable(const BasicOdds<C>& odds);

// `cases` of `total` equally likely cases, as a reader takes it.
class Probability {
 public:
  Probability(std::int64_t cases, std::int64_t total) : counts_(Narrow{cases, total}) {}
  Probability(WideCount cases, WideCount total)
      : counts_(Wide{std::move(cases), std::move(total)}) {}

  // In percent, as the nearest double; 0 of no cases.
  double percent() const;
  bool none() const;
  // As percentText writes it: "16.67%".
  std::string percentText() const;
  // Below one in ten, where "1 in 36" says more than a percentage.
  bool isRare() const;
  // "1 in 36", with at most `maxDigits` digits before the quotient is
  // rounded with its power of ten.
  std::string oneInText(std::size_t maxDigits = allDigits) const;
  std::string casesText(std::size_t maxDigits = allDigits) const;
  std::string totalText(std::size_t maxDigits = allDigits) const;

 private:
  struct Narrow {
    std::int64_t cases;
    std::int64_t total;
  };
  struct Wide {
    WideCount cases;
    WideCount total;
  };
  std::variant<Narrow, Wide> counts_;
};

// The odds of one record in the counts it holds, behind one face: each
// row's results and chances, and the kernels visited in the concrete counts.
class ResultOdds {
 public:
  ResultOdds() = default;
  template <OddsCount C>
  explicit ResultOdds(BasicOdds<C> odds) : odds_(std::move(odds)) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The lowest and highest result of the i-th row, i below size().
  std::int64_t low(std::size_t i) const;
  std::int64_t high(std::size_t i) const;
  Probability chance(std::size_t i, OddsView view) const;
  double percent(std::size_t i, OddsView view) const;
  // The largest percent of any row in `view`, 0 without rows.
  double maxPercent(OddsView view) const;
  // The row holding `value`, or size() when no row does.
  std::size_t rowOf(std::int64_t value) const;
  // As groupOdds groups them.
  ResultOdds grouped(std::size_t maxRows) const;
  // As percentile and standardDeviation give them, of ungrouped odds.
  std::int64_t percentile(int percent) const;
  double standardDeviation() const;
  // As oddsTable writes it.
  std::string table() const;

  // Calls `f` with the odds in their counts: f(const BasicOdds<C>&).
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), odds_);
  }

 private:
  std::variant<Odds, WideOdds> odds_;
};

// One row per result of `stats`, in the counts it holds.
ResultOdds resultOddsOf(const DiceStatistics& stats);

}  // namespace kestrune
