#include "compare.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "text.h"

namespace kestrune {

namespace {

__extension__ typedef unsigned __int128 Bits128;
__extension__ typedef __int128 Signed128;

// The cases in which the expression `i` alone is highest: each of its cases
// times the cases of every other expression below its value. The values of
// each rise, so the cases below are running sums.
template <class Acc>
Acc casesHighest(const std::vector<const Distribution*>& results, std::size_t i) {
  const std::size_t k = results.size();
  std::vector<Distribution::const_iterator> next(k);
  std::vector<std::int64_t> below(k, 0);
  for (std::size_t j = 0; j < k; ++j)
    next[j] = results[j]->begin();
  Acc highest = 0;
  for (const auto& [value, cases] : *results[i]) {
    Acc product = static_cast<std::uint64_t>(cases);
    for (std::size_t j = 0; j < k; ++j) {
      if (j == i) continue;
      for (; next[j] != results[j]->end() && next[j]->first < value; ++next[j])
        below[j] += next[j]->second;
      product *= static_cast<std::uint64_t>(below[j]);
    }
    highest += product;
  }
  return highest;
}

// Two expressions in one pass: the cases in which the first is higher and
// those in which the two are equal, from the second's cases below and at
// each value of the first.
template <class Acc>
void countHigherAndEqual(const Distribution& first, const Distribution& second, HeadToHead& out) {
  Acc higher = 0;
  Acc equal = 0;
  std::int64_t below = 0;
  auto next = second.begin();
  for (const auto& [value, cases] : first) {
    for (; next != second.end() && next->first < value; ++next)
      below += next->second;
    const auto c = static_cast<std::uint64_t>(cases);
    higher += Acc(c) * static_cast<std::uint64_t>(below);
    if (next != second.end() && next->first == value)
      equal += Acc(c) * static_cast<std::uint64_t>(next->second);
  }
  out.highest = {JointCount(higher), out.total - JointCount(higher) - JointCount(equal)};
  out.tied = JointCount(equal);
}

template <class Acc>
void countHighest(const std::vector<const Distribution*>& results, HeadToHead& out) {
  if (results.size() == 2) {
    countHigherAndEqual<Acc>(*results[0], *results[1], out);
    return;
  }
  JointCount sum = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    out.highest.push_back(JointCount(casesHighest<Acc>(results, i)));
    sum += out.highest.back();
  }
  out.tied = out.total - sum;
}

// Up to 10^n, exactly.
JointCount powerOfTen(int n) {
  JointCount power = 1;
  for (int i = 0; i < n; ++i)
    power *= 10;
  return power;
}

// As many decimals as show two significant digits of a chance and of its
// complement, as percentText chooses them, with no ceiling: a chance of the
// product of four totals can be far smaller than one of one.
int decimalsFor(double percent) {
  int decimals = 2;
  for (double scaled = percent * 100; scaled < 9.5 && decimals < 80; scaled *= 10)
    ++decimals;
  return decimals;
}

bool fitsInt64(const JointCount& n) {
  return n >= 0 && n <= std::numeric_limits<std::int64_t>::max();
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
class RowSweep {
 public:
  explicit RowSweep(const Odds& odds) : odds_(odds) {}

  OddsRow at(std::int64_t value) {
    const std::vector<OddsRow>& rows = odds_.rows;
    while (next_ < rows.size() && rows[next_].high < value)
      ++next_;
    if (next_ < rows.size() && rows[next_].low == value) return rows[next_];
    const std::int64_t atLeast = next_ < rows.size() ? rows[next_].atLeast : 0;
    const std::int64_t atMost = next_ > 0 ? rows[next_ - 1].atMost : 0;
    return {value, value, 0, atLeast, atMost};
  }

 private:
  const Odds& odds_;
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
    if (!any) return keys;
    keys.push_back(lowest);
    for (std::size_t i = 0; i < sequences.size(); ++i)
      if (next[i] != sequences[i]->end() && keyOf(*next[i]) == lowest) ++next[i];
  }
}

}  // namespace

bool isSeveral(std::string_view text) {
  return text.find(';') != std::string_view::npos;
}

std::expected<std::vector<std::string_view>, Error> splitExpressions(std::string_view text,
                                                                     std::size_t most) {
  const auto count = static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1;
  if (count > most) {
    return std::unexpected(Error{"too many expressions: " + std::to_string(count) + " (at most " +
                                 std::to_string(most) + ")"});
  }
  std::vector<std::string_view> parts;
  parts.reserve(count);
  for (std::size_t start = 0;;) {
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

Error inExpression(const Error& error, std::size_t index, std::size_t count) {
  return Error{"expression " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " +
               error.message};
}

std::expected<std::vector<Compared>, Error> CompareExpressions(std::string_view text) {
  auto parts = splitExpressions(text, maxCompared);
  if (!parts) return std::unexpected(parts.error());
  std::vector<Compared> compared;
  compared.reserve(parts->size());
  for (std::size_t i = 0; i < parts->size(); ++i) {
    auto stats = CalculateDiceStatistics((*parts)[i]);
    if (!stats) return std::unexpected(inExpression(stats.error(), i, parts->size()));
    compared.push_back({std::string((*parts)[i]), std::move(*stats)});
  }
  return compared;
}

HeadToHead headToHead(const std::vector<const DiceStatistics*>& stats) {
  HeadToHead out;
  out.total = 1;
  std::vector<const Distribution*> results;
  for (const DiceStatistics* s : stats) {
    out.total *= s->Total;
    results.push_back(&s->Results);
  }
  // Every product of cases is at most the product of the totals, and so is
  // every sum of them: where that fits 128 bits, so does all the counting,
  // which then runs several times faster than in unbounded integers.
  if (out.total <= JointCount(std::numeric_limits<Bits128>::max())) {
    countHighest<Bits128>(results, out);
  } else {
    countHighest<JointCount>(results, out);
  }
  return out;
}

double averageDifference(const DiceStatistics& first, const DiceStatistics& second) {
  return first.Average - second.Average;
}

std::string jointPercentText(const JointCount& cases, const JointCount& total) {
  if (fitsInt64(cases) && fitsInt64(total))
    return percentText(static_cast<std::int64_t>(cases), static_cast<std::int64_t>(total));
  if (total <= 0 || cases <= 0) return "0%";
  if (cases >= total) return "100%";
  const double percent = static_cast<double>(cases) / static_cast<double>(total) * 100;
  const double complement = static_cast<double>(total - cases) / static_cast<double>(total) * 100;
  const int decimals = std::max(decimalsFor(percent), decimalsFor(complement));
  // Rounded half up from the exact quotient, as percentText rounds.
  const JointCount scaled = cases * powerOfTen(decimals + 2);
  JointCount units = scaled / total;
  if (2 * (scaled % total) >= total) ++units;
  const JointCount unit = powerOfTen(decimals);
  std::string fraction = JointCount(units % unit).str();
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return JointCount(units / unit).str() + "." + fraction + "%";
}

std::vector<std::int64_t> unionOfResults(const std::vector<const DiceStatistics*>& stats) {
  // Results without gaps whose ranges overlap or touch, as most rolls give,
  // make one range without a gap: no merge is needed.
  std::vector<const DiceStatistics*> byLow = stats;
  std::sort(byLow.begin(), byLow.end(), [](const DiceStatistics* a, const DiceStatistics* b) {
    return a->MinValue < b->MinValue;
  });
  bool contiguous = !byLow.empty();
  Signed128 reached = 0;  // one past the highest value so far
  for (std::size_t i = 0; i < byLow.size() && contiguous; ++i) {
    const DiceStatistics& s = *byLow[i];
    const Signed128 span = static_cast<Signed128>(s.MaxValue) - s.MinValue + 1;
    contiguous = !s.Results.empty() && span == static_cast<Signed128>(s.Results.size()) &&
                 (i == 0 || s.MinValue <= reached);
    reached = i == 0 ? s.MaxValue + static_cast<Signed128>(1)
                     : std::max(reached, s.MaxValue + static_cast<Signed128>(1));
  }
  if (contiguous) {
    std::vector<std::int64_t> keys(static_cast<std::size_t>(reached - byLow.front()->MinValue));
    std::int64_t value = byLow.front()->MinValue;
    for (std::int64_t& key : keys)
      key = value++;
    return keys;
  }
  std::vector<const Distribution*> results;
  for (const DiceStatistics* s : stats)
    results.push_back(&s->Results);
  return mergeKeys(results, [](const auto& entry) { return entry.first; });
}

OddsRow rowOver(const Odds& odds, std::int64_t low, std::int64_t high) {
  const std::int64_t atLeast = casesAtLeast(odds, low);
  const std::int64_t atMost = casesAtMost(odds, high);
  // The cases up to `high` less those below `low`, which never pass the
  // total, however near 2^63 it is.
  const std::int64_t below = odds.total - atLeast;
  const std::int64_t cases = low <= high ? atMost - below : 0;
  return {low, high, std::max<std::int64_t>(cases, 0), atLeast, atMost};
}

void jointTableInPieces(const std::vector<std::string>& names, const std::vector<Odds>& odds,
                        const std::function<void(std::string_view)>& sink) {
  std::vector<const std::vector<OddsRow>*> rows;
  for (const Odds& o : odds)
    rows.push_back(&o.rows);
  const std::vector<std::int64_t> values =
      mergeKeys(rows, [](const OddsRow& row) { return row.low; });

  constexpr std::size_t pieceSize = 1 << 16;
  std::string out = "value";
  for (const std::string& name : names) {
    const std::string cell = cellText(name);
    for (const char* column : {" cases", " percent", " at least", " at most"})
      out += '\t' + cell + column;
  }
  out += '\n';
  std::vector<RowSweep> sweeps(odds.begin(), odds.end());
  for (const std::int64_t value : values) {
    out += std::to_string(value);
    for (std::size_t i = 0; i < odds.size(); ++i) {
      const OddsRow row = sweeps[i].at(value);
      out += '\t';
      out += std::to_string(row.cases);
      out += '\t';
      out += percentText(row.cases, odds[i].total);
      out += '\t';
      out += percentText(row.atLeast, odds[i].total);
      out += '\t';
      out += percentText(row.atMost, odds[i].total);
    }
    out += '\n';
    if (out.size() >= pieceSize) {
      sink(out);
      out.clear();
    }
  }
  sink(out);
}

std::string jointTable(const std::vector<std::string>& names, const std::vector<Odds>& odds) {
  std::string table;
  jointTableInPieces(names, odds, [&table](std::string_view piece) { table += piece; });
  return table;
}

}  // namespace kestrune
