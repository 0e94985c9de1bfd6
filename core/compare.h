#pragma once

// Several expressions read against one another: a text split at ';' into
// its expressions, their results on one axis, how often each beats the
// others, and the table of all of them side by side. Every figure comes from
// the exact integer counts.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/cancel.h"
#include "core/count.h"
#include "core/error.h"
#include "core/odds.h"
#include "core/statistics.h"

namespace kestrune {

// Expressions drawn and counted together: each gets a colour of its own.
inline constexpr std::size_t maxCompared = 4;
// Expressions rolled with one Enter: a set of ability scores, a volley of
// attacks; bounded so that a pasted text cannot flood the history.
inline constexpr std::size_t maxRolledTogether = 100;

// Whether `text` holds more than one expression.
bool isSeveral(std::string_view text);

// The expressions of `text` separated by ';', each trimmed, in the order
// written; a text without ';' is one expression. An empty one is an error
// ("expression 2 of 2 is empty"), and so are more than `most`.
std::expected<std::vector<std::string_view>, Error> splitExpressions(std::string_view text,
                                                                     std::size_t most);

// A failure in one of `count` expressions, named by its place.
Error inExpression(const Error& error, std::size_t index, std::size_t count);

// Cases of several expressions together multiply, far past 64 bits.
using JointCount = WideCount;

struct Compared {
  std::string expression;
  DiceStatistics stats;
};

// Each expression of `text` analysed, at least two and at most
// `maxCompared`; the first that fails fails them all.
std::expected<std::vector<Compared>, Error> CompareExpressions(std::string_view text);
// The same, stopped with cancelledError() when `control` asks; its progress
// counts the expressions done.
std::expected<std::vector<Compared>, Error> CompareExpressions(std::string_view text,
                                                               const AnalysisControl& control);

std::vector<const DiceStatistics*> statsOf(const std::vector<Compared>& compared);

// Every combination of one case of each expression, told by which one is
// highest. For two, highest[0] is how often the first is higher, highest[1]
// how often it is lower, and tied how often they are equal.
struct HeadToHead {
  JointCount total;                 // the product of the totals
  std::vector<JointCount> highest;  // the cases in which each alone is highest
  JointCount tied;                  // the cases in which two or more share the highest
};

HeadToHead headToHead(const std::vector<const DiceStatistics*>& stats);

// The first expression's average less the second's.
double averageDifference(const DiceStatistics& first, const DiceStatistics& second);

// A difference of averages as both the window and kestrune-dice write it:
// "+1.25", "-0.40", and "0.00" for any that rounds to nothing.
std::string differenceText(double difference);

// Every result of any of the expressions, ascending, each once. Results
// without gaps, as most rolls give, are held as their ends alone.
class ResultAxis {
 public:
  ResultAxis() = default;
  ResultAxis(std::int64_t first, std::size_t size) : first_(first), size_(size) {}
  explicit ResultAxis(std::vector<std::int64_t> values)
      : size_(values.size()), values_(std::move(values)) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::int64_t operator[](std::size_t i) const {
    return values_.empty() ? first_ + static_cast<std::int64_t>(i) : values_[i];
  }
  // The place of the first result that is not below `value`.
  std::size_t lowerBound(std::int64_t value) const;

 private:
  std::int64_t first_ = 0;
  std::size_t size_ = 0;
  std::vector<std::int64_t> values_;  // empty for a range without gaps
};

ResultAxis axisOfResults(const std::vector<const DiceStatistics*>& stats);
std::vector<std::int64_t> unionOfResults(const std::vector<const DiceStatistics*>& stats);

// The odds of each expression, in one count type for all: wide where any of
// them counts beyond 64 bits, so that every figure of a comparison is read
// one way.
using ComparedOdds = std::variant<std::vector<Odds>, std::vector<WideOdds>>;

// The same odds behind one face: each expression's chances over a range of
// results, its spread and percentiles, and the kernels visited in the
// concrete counts.
class JointOdds {
 public:
  JointOdds() = default;
  JointOdds(ComparedOdds odds) : odds_(std::move(odds)) {}
  template <OddsCount C>
  JointOdds(std::vector<BasicOdds<C>> odds) : odds_(std::move(odds)) {}

  // The number of expressions.
  std::size_t size() const;
  // Each expression's chance in `view` over the results `low` to `high`,
  // whether or not they are results of it, as rowOver counts them.
  std::vector<Probability> chancesOver(std::int64_t low, std::int64_t high, OddsView view) const;
  std::vector<double> percentsOver(std::int64_t low, std::int64_t high, OddsView view) const;
  // Of the i-th expression, as percentile and standardDeviation give them.
  std::int64_t percentile(std::size_t i, int percent) const;
  double standardDeviation(std::size_t i) const;

  // Calls `f` with the odds in their counts: f(const std::vector<BasicOdds<C>>&).
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), odds_);
  }

 private:
  ComparedOdds odds_;
};

JointOdds jointOddsOf(const std::vector<const DiceStatistics*>& stats);

// The row of results `low` to `high` of `odds`, whether or not they are
// results of it: cases in the range, at least `low` and at most `high`.
template <OddsCount C>
BasicOddsRow<C> rowOver(const BasicOdds<C>& odds, std::int64_t low, std::int64_t high);

// Every result of any of the expressions, ascending, with each one's row
// at it (no cases where it has none), handed to `visit` one at a time.
template <OddsCount C>
void forEachJointRow(
    const std::vector<BasicOdds<C>>& odds,
    const std::function<void(std::int64_t, const std::vector<BasicOddsRow<C>>&)>& visit);

// The table for a spreadsheet: the value, then for each expression a group
// of its cases, percent, at least and at most, over every result of any of
// them. `names` label the groups; `odds` are ungrouped, one per expression.
std::string jointTable(const std::vector<std::string>& names, const JointOdds& odds);

// The same table handed to `sink` a piece at a time, so that a table of
// millions of lines never has to sit in memory whole.
void jointTableInPieces(const std::vector<std::string>& names, const JointOdds& odds,
                        const std::function<void(std::string_view)>& sink);

}  // namespace kestrune
