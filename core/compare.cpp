/*
 * Splits a text at semicolons, analyses the parts under one shared budget, and sets their
 * distributions side by side: who is highest, and the odds of each at every value. Counting is
 * exact: 64-bit counts serve while every record has them, and one record in wide counts moves them
 * all to wide counts. The merging and sweeping rest on results in ascending order, so cursors only
 * move forward. Data goes from the compared expressions to a list of pointers into them, then to a
 * head to head, an axis of values, or joint odds that a table is written from.
 */
#include "core/compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/text.h"

namespace kestrune {

namespace {

// A count in the accumulator of a head to head: 64-bit counts are never
// negative, so they go into 128 unsigned bits as they are.
template <class Acc, class Count>
Acc widened(const Count& count) {
  if constexpr (std::same_as<Count, std::int64_t>) {
    return Acc(static_cast<std::uint64_t>(count));
  } else {
    return Acc(count);
  }
}

// The cases in which the expression `i` alone is highest: each of its cases
// times the cases of every other expression below its value. The values of
// each rise, so the cases below are running sums.
template <class Acc, class Count>
Acc casesHighest(const std::vector<const DistributionOf<Count>*>& results, std::size_t i) {
  const std::size_t k = results.size();
  std::vector<typename DistributionOf<Count>::const_iterator> next(k);
  std::vector<Count> below(k, Count(0));
  for (std::size_t j = 0; j < k; ++j)
    next[j] = results[j]->begin();
  Acc highest = 0;
  // Three expressions of d2, for the first: at 1 the others have 0 cases below, so the product is
  // 0; at 2 each has 1 below, so it is 1*1*1, and the first alone is highest in 1 of 8 cases.
  for (const auto& [value, cases] : *results[i]) {
    Acc product = widened<Acc>(cases);
    for (std::size_t j = 0; j < k; ++j) {
      if (j == i) continue;
      // Strictly below, so an equal value counts for neither side. The cursor and its sum carry
      // over to the next value, which is higher.
      for (; next[j] != results[j]->end() && next[j]->first < value; ++next[j])
        below[j] += next[j]->second;
      product *= widened<Acc>(below[j]);
    }
    highest += product;
  }
  return highest;
}

// Two expressions in one pass: the cases in which the first is higher and
// those in which the two are equal, from the second's cases below and at
// each value of the first.
template <class Acc, class Count>
void countHigherAndEqual(const DistributionOf<Count>& first, const DistributionOf<Count>& second,
                         HeadToHead& out) {
  Acc higher = 0;
  Acc equal = 0;
  Count below = 0;
  auto next = second.begin();
  // For d4 against d6 the cases below 1, 2, 3 and 4 are 0, 1, 2 and 3, so the first is higher in 6
  // of 24 cases. They are equal in 4, which leaves 14 to the second.
  for (const auto& [value, cases] : first) {
    for (; next != second.end() && next->first < value; ++next)
      below += next->second;
    const Acc c = widened<Acc>(cases);
    higher += c * widened<Acc>(below);
    // The cursor stays on the equal value, which joins the cases below only when the first moves
    // on to a higher one.
    if (next != second.end() && next->first == value) equal += c * widened<Acc>(next->second);
  }
  out.highest = {wideOf(higher), out.total - wideOf(higher) - wideOf(equal)};
  out.tied = wideOf(equal);
}

// Needs the total set and the list of highest counts empty, since the general way appends to it.
// Two expressions share a single pass; otherwise each one gets a pass of its own over all the
// others.
template <class Acc, class Count>
void countHighest(const std::vector<const DistributionOf<Count>*>& results, HeadToHead& out) {
  if (results.size() == 2) {
    countHigherAndEqual<Acc>(*results[0], *results[1], out);
    return;
  }
  JointCount sum = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    out.highest.push_back(wideOf(casesHighest<Acc>(results, i)));
    sum += out.highest.back();
  }
  // A case has either one sole highest or a shared top, so what is left over is tied: three d2
  // give 8 - 3 = 5.
  out.tied = out.total - sum;
}

// Whether any of them counts in wide counts, which all of them are then
// read in.
bool anyWide(const std::vector<const DiceStatistics*>& stats) {
  return std::any_of(stats.begin(), stats.end(), [](const DiceStatistics* s) {
    return countsOf(*s).visit([](const auto& /*results*/, const auto& total) {
      return std::is_same_v<std::decay_t<decltype(total)>, WideCount>;
    });
  });
}

// The results of a record in wide counts: its own where it holds them,
// else made wide into `converted`.
const WideDistribution* wideResultsOf(const DiceStatistics& stats,
                                      std::vector<WideDistribution>& converted) {
  return countsOf(stats).visit([&](const auto& results, const auto& /*total*/) {
    if constexpr (std::is_same_v<std::decay_t<decltype(results)>, WideDistribution>) {
      return &results;
    } else {
      // The caller keeps pointers to these elements, so `converted` must have room for every
      // record before the first call; growing it would leave the earlier pointers dangling.
      WideDistribution& wide = converted.emplace_back();
      wide.reserve(results.size());
      for (const auto& [value, cases] : results)
        wide.emplace_hint(wide.end(), value, cases);
      // The cast makes this branch return a pointer to const like the other one, so both kinds of
      // record give the same type.
      return static_cast<const WideDistribution*>(&wide);
    }
  });
}

// Keeps a tab-separated header one line per row and one cell per name.
std::string cellText(std::string_view name) {
  std::string cell(name);
  std::replace_if(
      cell.begin(), cell.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return cell;
}

// Walks one expression's rows along ascending values that include all of
// its own: the row at each value, with no cases where it has none.
template <OddsCount C>
class RowSweep {
 public:
  // Keeps a pointer, so the odds must outlive the sweep.
  explicit RowSweep(const BasicOdds<C>& odds) : odds_(&odds) {}

  // Values must be asked for in ascending order, as the cursor never goes back. In a gap the
  // cumulative counts come from the neighbours: with results 1 and 5 only, the row at 3 takes "at
  // least" from 5 and "at most" from 1. Below the first row "at most" stays 0, and above the last
  // one "at least" does.
  BasicOddsRow<C> at(std::int64_t value) {
    const std::vector<BasicOddsRow<C>>& rows = odds_->rows;
    while (next_ < rows.size() && rows[next_].high < value)
      ++next_;
    if (next_ < rows.size() && rows[next_].low == value) return rows[next_];
    BasicOddsRow<C> row{value, value, C(0), C(0), C(0)};
    if (next_ < rows.size()) row.atLeast = rows[next_].atLeast;
    if (next_ > 0) row.atMost = rows[next_ - 1].atMost;
    return row;
  }

 private:
  const BasicOdds<C>* odds_;
  // The first row that does not end below the value last asked for.
  std::size_t next_ = 0;
};

// The keys of every sequence, each ascending, merged into one ascending
// sequence without repeats: one pass with a cursor in each.
template <class Sequence, class KeyOf>
std::vector<std::int64_t> mergeKeys(const std::vector<const Sequence*>& sequences, KeyOf keyOf) {
  std::vector<typename Sequence::const_iterator> next;
  std::size_t largest = 0;
  for (const Sequence* s : sequences) {
    next.push_back(s->begin());
    largest = std::max(largest, s->size());
  }
  std::vector<std::int64_t> keys;
  // The merged keys are at least as many as the longest sequence has, and often no more.
  keys.reserve(largest);
  for (;;) {
    bool any = false;
    std::int64_t lowest = 0;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      if (next[i] == sequences[i]->end()) continue;
      const std::int64_t key = keyOf(*next[i]);
      if (!any || key < lowest) lowest = key;
      any = true;
    }
    // Every cursor is at its end; with no sequences at all this gives an empty list at once.
    if (!any) return keys;
    keys.push_back(lowest);
    // Every cursor standing on the lowest key moves, which is what drops repeats: 1, 2, 4 and 2, 3
    // merge to 1, 2, 3, 4. A key repeated within one sequence would still come out twice.
    for (std::size_t i = 0; i < sequences.size(); ++i)
      if (next[i] != sequences[i]->end() && keyOf(*next[i]) == lowest) ++next[i];
  }
}

// Results without gaps whose ranges overlap or touch, as most rolls give,
// make one range without a gap: its first value and size, or nothing.
std::optional<std::pair<std::int64_t, std::size_t>> unbrokenRange(
    const std::vector<const DiceStatistics*>& stats) {
  // Sorted in a copy, as the caller's order is the order of the expressions.
  std::vector<const DiceStatistics*> byLow = stats;
  std::sort(byLow.begin(), byLow.end(), [](const DiceStatistics* a, const DiceStatistics* b) {
    return a->MinValue < b->MinValue;
  });
  if (byLow.empty()) return std::nullopt;
  // One past the highest value may not fit 64 bits, nor may the span of a single record, hence
  // 128.
  Int128 reached = 0;  // one past the highest value so far
  for (std::size_t i = 0; i < byLow.size(); ++i) {
    const DiceStatistics& s = *byLow[i];
    const Int128 span = static_cast<Int128>(s.MaxValue) - s.MinValue + 1;
    const std::size_t size = countsOf(s).size();
    // As many results as the span is wide means no gap: 2d6 has 11 results from 2 to 12, while a
    // doubled d6 has only 6 over the same span.
    if (size == 0 || span != static_cast<Int128>(size)) return std::nullopt;
    // Touching is enough: after 1 to 6, `reached` is 7, so a range from 7 continues it and one
    // from 8 leaves a gap.
    if (i > 0 && s.MinValue > reached) return std::nullopt;
    const Int128 end = static_cast<Int128>(s.MaxValue) + 1;
    // The maximum is needed because a range that starts later may end earlier, as 2 to 8 does
    // after 1 to 20.
    reached = i == 0 ? end : std::max(reached, end);
  }
  const std::int64_t first = byLow.front()->MinValue;
  return std::pair{first, static_cast<std::size_t>(reached - first)};
}

// The sink gets a view of a buffer that is cleared and filled again after the call, so it must use
// or copy the text before it returns.
template <OddsCount C>
void tableInPieces(const std::vector<std::string>& names, const std::vector<BasicOdds<C>>& odds,
                   const std::function<void(std::string_view)>& sink) {
  constexpr std::size_t pieceSize = 1 << 16;
  std::string out = "value";
  for (const std::string& name : names) {
    const std::string cell = cellText(name);
    for (const char* column : {" cases", " percent", " at least", " at most"})
      out += '\t' + cell + column;
  }
  out += '\n';
  // One format per expression, as each percentage is taken of that expression's own total.
  std::vector<PercentFormat<C>> percents;
  percents.reserve(odds.size());
  for (const BasicOdds<C>& one : odds)
    percents.emplace_back(one.total);
  // The count type is written out because it cannot be deduced from a lambda passed as a
  // std::function.
  forEachJointRow<C>(odds, [&](std::int64_t value, const std::vector<BasicOddsRow<C>>& rows) {
    out += std::to_string(value);
    for (std::size_t i = 0; i < rows.size(); ++i)
      appendOddsCells(out, rows[i], percents[i]);
    out += '\n';
    // Looked at only after a whole row, so a piece ends at a line end and may run somewhat over
    // the size.
    if (out.size() >= pieceSize) {
      sink(out);
      out.clear();
    }
  });
  // Hands over the rest, which is empty if the last row has just filled a piece.
  sink(out);
}

}  // namespace

// A lone trailing semicolon counts too: "d6;" is several here, and the split then reports its
// second expression as empty.
bool isSeveral(std::string_view text) {
  return text.find(';') != std::string_view::npos;
}

// The parts are views into `text`, which must outlive them. No part may be empty: "d6;;d8" fails
// with "expression 2 of 3 is empty", and an empty text with "expression 1 of 1 is empty".
std::expected<std::vector<std::string_view>, Error> splitExpressions(std::string_view text,
                                                                     std::size_t most) {
  const auto count = static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1;
  // Checked before anything is split, so a text with far too many parts costs one scan.
  if (count > most) {
    return std::unexpected(Error{"too many expressions: " + std::to_string(count) + " (at most " +
                                 std::to_string(most) + ")"});
  }
  std::vector<std::string_view> parts;
  parts.reserve(count);
  for (std::size_t start = 0;;) {
    // Past the last semicolon the search gives npos, which the minimum turns into the end of the
    // text; that also ends the loop below.
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view part = trimSpace(text.substr(start, end - start));
    if (part.empty()) {
      return std::unexpected(Error{"expression " + std::to_string(parts.size() + 1) + " of " +
                                   std::to_string(count) + " is empty"});
    }
    parts.push_back(part);
    if (end == text.size()) break;
    start = end + 1;
  }
  return parts;
}

// `index` counts from 0, the message from 1.
Error inExpression(const Error& error, std::size_t index, std::size_t count) {
  return Error{"expression " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " +
               error.message};
}

namespace {

// Each expression analysed in turn; `progress`, where given, hears of each
// one done.
std::expected<std::vector<Compared>, Error> compareEach(std::string_view text,
                                                        AnalysisProgress* progress) {
  auto parts = splitExpressions(text, maxCompared);
  if (!parts) return std::unexpected(parts.error());
  // They are written out and held together, and bounded so.
  AnalysisBudget spent;
  std::vector<Compared> compared;
  compared.reserve(parts->size());
  for (std::size_t i = 0; i < parts->size(); ++i) {
    // Each call gets the same `spent`, so what earlier expressions used counts against the later
    // ones.
    auto stats = CalculateDiceStatistics((*parts)[i], spent);
    if (!stats) {
      // Passed on unchanged, because a cancelled analysis is known by its exact message and a
      // prefix would hide it.
      if (isCancelled(stats.error())) return std::unexpected(stats.error());
      return std::unexpected(inExpression(stats.error(), i, parts->size()));
    }
    // The text is copied, so the result does not depend on the caller's text staying alive.
    compared.push_back({std::string((*parts)[i]), std::move(*stats)});
    if (progress != nullptr) {
      // The steps belong to the expression in hand, so they start again at 0 for the next. Relaxed
      // stores promise a reader no order between the two numbers.
      progress->steps.store(0, std::memory_order_relaxed);
      progress->expressions.store(std::ssize(compared), std::memory_order_relaxed);
    }
  }
  return compared;
}

}  // namespace

// Opens no scope of its own, so a control already in force on this thread still applies.
std::expected<std::vector<Compared>, Error> CompareExpressions(std::string_view text) {
  return compareEach(text, nullptr);
}

std::expected<std::vector<Compared>, Error> CompareExpressions(std::string_view text,
                                                               const AnalysisControl& control) {
  // Must be in place before the first expression is counted, and lasts until the comparison
  // returns.
  AnalysisScope scope(control);
  return compareEach(text, control.progress);
}

// The pointers lead into `compared`, which must neither go away nor grow while they are used.
std::vector<const DiceStatistics*> statsOf(const std::vector<Compared>& compared) {
  std::vector<const DiceStatistics*> stats;
  for (const Compared& c : compared)
    stats.push_back(&c.stats);
  return stats;
}

HeadToHead headToHead(const std::vector<const DiceStatistics*>& stats) {
  HeadToHead out;
  // The rolls are independent, so the joint cases are the product of the totals: d4 against d6 has
  // 4*6 = 24.
  out.total = 1;
  for (const DiceStatistics* s : stats)
    out.total *= countsOf(*s).visit(
        [](const auto& /*results*/, const auto& total) { return JointCount(total); });
  if (anyWide(stats)) {
    // Counts beyond 64 bits only in unbounded integers, and then all of them.
    std::vector<WideDistribution> converted;
    // Room for every record up front keeps the pointers into `converted` valid while more are
    // added.
    converted.reserve(stats.size());
    std::vector<const WideDistribution*> results;
    for (const DiceStatistics* s : stats)
      results.push_back(wideResultsOf(*s, converted));
    countHighest<JointCount>(results, out);
    return out;
  }
  std::vector<const Distribution*> results;
  for (const DiceStatistics* s : stats)
    results.push_back(&s->Results);
  // Every product of cases is at most the product of the totals, and so is
  // every sum of them: where that fits 128 bits, so does all the counting,
  // which then runs several times faster than in unbounded integers.
  if (out.total < (JointCount(1) << 128)) {
    countHighest<UInt128>(results, out);
  } else {
    countHighest<JointCount>(results, out);
  }
  return out;
}

double averageDifference(const DiceStatistics& first, const DiceStatistics& second) {
  return first.Average - second.Average;
}

std::string differenceText(double difference) {
  // Anything that would round to zero is shown without a sign, so -0.004 does not become "-0.00".
  // Above that a plus is added by hand, while a negative number brings its own sign.
  if (std::fabs(difference) < 0.005) return "0.00";
  return (difference > 0 ? "+" : "") + fixedText(difference, 2);
}

// The index of the first value not below `value`, or the size if all are below. A listed axis is
// searched; an unbroken one is worked out from its first value.
std::size_t ResultAxis::lowerBound(std::int64_t value) const {
  if (!values_.empty())
    return static_cast<std::size_t>(std::lower_bound(values_.begin(), values_.end(), value) -
                                    values_.begin());
  if (value <= first_) return 0;
  // Unsigned subtraction gives the right distance even where the signed one would overflow. On an
  // axis of 16 values from 3, the value 10 gives 7, and 30 gives 27, held to 16.
  const auto above = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(first_);
  return static_cast<std::size_t>(std::min<std::uint64_t>(above, size_));
}

ResultAxis axisOfResults(const std::vector<const DiceStatistics*>& stats) {
  // An unbroken range needs only its first value and size, so nothing is merged or listed.
  if (const auto range = unbrokenRange(stats)) return ResultAxis(range->first, range->second);
  if (!anyWide(stats)) {
    std::vector<const Distribution*> results;
    for (const DiceStatistics* s : stats)
      results.push_back(&s->Results);
    return ResultAxis(mergeKeys(results, [](const auto& entry) { return entry.first; }));
  }
  std::vector<std::vector<std::int64_t>> outcomes;
  for (const DiceStatistics* s : stats)
    outcomes.push_back(s->GetSortedOutcomes());
  // Pointers are taken only once `outcomes` is complete, since adding to it could move its
  // elements.
  std::vector<const std::vector<std::int64_t>*> keys;
  for (const std::vector<std::int64_t>& o : outcomes)
    keys.push_back(&o);
  return ResultAxis(mergeKeys(keys, [](std::int64_t key) { return key; }));
}

// Writes out even an unbroken range value by value, so it takes memory for each, unlike the axis.
std::vector<std::int64_t> unionOfResults(const std::vector<const DiceStatistics*>& stats) {
  const ResultAxis axis = axisOfResults(stats);
  std::vector<std::int64_t> values(axis.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = axis[i];
  return values;
}

// All the odds get one count type, because a joint row holds the rows of every expression in one
// vector.
static ComparedOdds comparedOddsOf(const std::vector<const DiceStatistics*>& stats) {
  if (anyWide(stats)) {
    std::vector<WideOdds> odds;
    for (const DiceStatistics* s : stats)
      odds.push_back(wideOddsOf(*s));
    return odds;
  }
  std::vector<Odds> odds;
  for (const DiceStatistics* s : stats)
    odds.push_back(oddsOf(*s));
  return odds;
}

// Both ends are included. For d6 from 3 to 5, 4 cases are at least 3 and 5 at most 5; 6 - 4 = 2
// lie below, which leaves 3. With `low` above `high` there are no cases, but the two cumulative
// counts are still filled in.
template <OddsCount C>
BasicOddsRow<C> rowOver(const BasicOdds<C>& odds, std::int64_t low, std::int64_t high) {
  BasicOddsRow<C> row{low, high, C(0), casesAtLeast(odds, low), casesAtMost(odds, high)};
  // The cases up to `high` less those below `low`, which never pass the
  // total, however near 2^63 it is.
  if (low <= high) {
    const C below = odds.total - row.atLeast;
    // A range within a gap or outside the results makes the two equal, and the cases stay 0.
    if (row.atMost > below) row.cases = row.atMost - below;
  }
  return row;
}

// The template is defined in this source file, so other files can link only against the count
// types instantiated here.
template BasicOddsRow<std::int64_t> rowOver(const BasicOdds<std::int64_t>&, std::int64_t,
                                            std::int64_t);
template BasicOddsRow<WideCount> rowOver(const BasicOdds<WideCount>&, std::int64_t, std::int64_t);

template <OddsCount C>
void forEachJointRow(
    const std::vector<BasicOdds<C>>& odds,
    const std::function<void(std::int64_t, const std::vector<BasicOddsRow<C>>&)>& visit) {
  std::vector<const std::vector<BasicOddsRow<C>>*> rows;
  for (const BasicOdds<C>& o : odds)
    rows.push_back(&o.rows);
  // The union holds the start of every row of every expression, so no sweep passes over one of its
  // own rows.
  const std::vector<std::int64_t> values =
      mergeKeys(rows, [](const BasicOddsRow<C>& row) { return row.low; });
  std::vector<RowSweep<C>> sweeps(odds.begin(), odds.end());
  // One vector is reused for all values, so a visitor that wants to keep the rows must copy them.
  std::vector<BasicOddsRow<C>> at(odds.size());
  for (const std::int64_t value : values) {
    for (std::size_t i = 0; i < odds.size(); ++i)
      at[i] = sweeps[i].at(value);
    visit(value, at);
  }
}

template void forEachJointRow(
    const std::vector<BasicOdds<std::int64_t>>&,
    const std::function<void(std::int64_t, const std::vector<BasicOddsRow<std::int64_t>>&)>&);
template void forEachJointRow(
    const std::vector<BasicOdds<WideCount>>&,
    const std::function<void(std::int64_t, const std::vector<BasicOddsRow<WideCount>>&)>&);

JointOdds jointOddsOf(const std::vector<const DiceStatistics*>& stats) {
  return JointOdds(comparedOddsOf(stats));
}

std::size_t JointOdds::size() const {
  return visit([](const auto& odds) { return odds.size(); });
}

// Each chance is out of its own expression's total, in the order of the expressions; `view` picks
// which count of the row is used.
std::vector<Probability> JointOdds::chancesOver(std::int64_t low, std::int64_t high,
                                                OddsView view) const {
  return visit([&](const auto& odds) {
    std::vector<Probability> chances;
    chances.reserve(odds.size());
    for (const auto& o : odds)
      chances.emplace_back(casesIn(rowOver(o, low, high), view), o.total);
    return chances;
  });
}

std::vector<double> JointOdds::percentsOver(std::int64_t low, std::int64_t high,
                                            OddsView view) const {
  return visit([&](const auto& odds) {
    std::vector<double> percent;
    percent.reserve(odds.size());
    for (const auto& o : odds)
      percent.push_back(percentOf(casesIn(rowOver(o, low, high), view), o.total));
    return percent;
  });
}

// The qualified name is needed, as the member would otherwise hide the free function. The index is
// not checked here, nor is it for the standard deviation.
std::int64_t JointOdds::percentile(std::size_t i, int percent) const {
  return visit([&](const auto& odds) { return kestrune::percentile(odds[i], percent); });
}

double JointOdds::standardDeviation(std::size_t i) const {
  return visit([i](const auto& odds) { return kestrune::standardDeviation(odds[i]); });
}

void jointTableInPieces(const std::vector<std::string>& names, const JointOdds& odds,
                        const std::function<void(std::string_view)>& sink) {
  odds.visit([&](const auto& each) { tableInPieces(names, each, sink); });
}

std::string jointTable(const std::vector<std::string>& names, const JointOdds& odds) {
  std::string table;
  // Each piece is appended within the call, before its buffer is reused.
  jointTableInPieces(names, odds, [&table](std::string_view piece) { table += piece; });
  return table;
}

}  // namespace kestrune
