#include "statistics.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algebra.h"
#include "bounds.h"
#include "text.h"

namespace kestrune {
namespace {

// Compiled once before any parse and only read afterwards, so parses on any
// thread share them without a lock. RE2's \d is ASCII only. A selector starts
// with k, dh or dl, never with a d alone, so 4d6d1 stays a product; an H or L
// after a selector is taken only to be refused.
const RE2 diceTokenPattern(R"(^([HL])?(\d*)d(\d+)([HL])?(?:((?:(?:k[hl]?|d[hl])\d*)+)([HL])?)?)");
const RE2 numberTokenPattern(R"(^(\d+(\.\d+)?))");

constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t maxCases = std::numeric_limits<std::int64_t>::max();

constexpr bool isWide(const std::int64_t*) {
  return false;
}
constexpr bool isWide(const WideCount*) {
  return true;
}
template <class Count>
constexpr bool wideCounts = isWide(static_cast<const Count*>(nullptr));

std::string_view groupText(const re2::StringPiece& group) {
  return group.data() == nullptr ? std::string_view()
                                 : std::string_view(group.data(), group.size());
}

std::expected<std::int64_t, Error> parseInteger(std::string_view digits) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(Error{"cannot convert \"" + std::string(digits) +
                                 "\" to a 64-bit integer: value out of range"});
  }
  return value;
}

// Whether the sides^count cases of a dice term fit in 2^63 - 1.
bool casesFit(std::int64_t count, std::int64_t sides) {
  if (count == 0 || sides <= 1) return true;
  Int128 cases = 1;
  for (std::int64_t die = 0; die < count; ++die) {
    cases *= sides;
    if (cases > maxCases) return false;
  }
  return true;
}

// Counting in 64 bits, the parse stops where they no longer hold the
// cases; the message is never shown, since the analysis is made again.
Error needsWideCounts(std::string_view what) {
  return Error{"counts beyond 64 bits: " + std::string(what)};
}

// The text of an operation in the expression, without the spaces and tabs
// that the grammar skipped around it.
std::string_view spanText(std::string_view expr, std::int64_t start, std::int64_t end) {
  std::string_view text =
      expr.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// The texts of a dice term, as its pattern takes them from the start of a
// text; a group that took nothing is empty.
struct diceToken {
  std::string_view text;  // the whole term
  std::string_view prefixModifier;
  std::string_view count;
  std::string_view sides;
  std::string_view suffixModifier;
  // The selectors after the sides ("kh3", or a faulty run such as "k3k2"),
  // and an H or L written after them.
  std::string_view selector;
  std::string_view lateModifier;
};

std::optional<diceToken> matchDiceToken(std::string_view text) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[7];
  if (!diceTokenPattern.Match(input, 0, input.size(), RE2::ANCHOR_START, groups, 7))
    return std::nullopt;
  return diceToken{groupText(groups[0]), groupText(groups[1]), groupText(groups[2]),
                   groupText(groups[3]), groupText(groups[4]), groupText(groups[5]),
                   groupText(groups[6])};
}

// A dice term as read, before any case is counted.
struct diceTerm {
  std::string_view text;
  std::int64_t count = 1;
  std::int64_t sides = 0;
  std::string_view modifier;
  // A selector keeps `kept` dice, the highest or the lowest.
  bool selected = false;
  std::int64_t kept = 0;
  bool keepHighest = true;

  bool single() const { return modifier == "H" || modifier == "L"; }
};

Error invalidTerm(std::string_view token, std::string_view reason) {
  return Error{"invalid dice term: " + std::string(token) + " (" + std::string(reason) + ")"};
}

// One selector, k or kh, kl, dh or dl, and its number, turned into the dice
// the term keeps: dropping the lowest few keeps the highest rest. A number
// beyond 64 bits keeps or drops every die, as any number of at least the
// count does.
std::expected<void, Error> readSelector(diceTerm& term, std::string_view run, bool withModifier) {
  if (withModifier)
    return std::unexpected(invalidTerm(term.text, "H or L cannot go with a selector"));
  std::size_t letters = run.size() > 1 && (run[1] == 'h' || run[1] == 'l') ? 2 : 1;
  std::size_t digits = letters;
  while (digits < run.size() && run[digits] >= '0' && run[digits] <= '9')
    ++digits;
  if (digits == letters)
    return std::unexpected(invalidTerm(term.text, "a selector needs its number, as in 4d6kh3"));
  if (digits < run.size()) return std::unexpected(invalidTerm(term.text, "one selector at most"));
  std::int64_t n = 0;
  if (std::from_chars(run.data() + letters, run.data() + digits, n).ec != std::errc())
    n = std::numeric_limits<std::int64_t>::max();
  n = std::min(n, term.count);
  bool drop = run[0] == 'd', lowest = run[letters - 1] == 'l';
  term.selected = true;
  term.kept = drop ? term.count - n : n;
  term.keepHighest = drop == lowest;
  return {};
}

std::expected<diceTerm, Error> readDiceTerm(const diceToken& token) {
  diceTerm term;
  term.text = token.text;
  if (!token.count.empty()) {
    auto parsed = parseInteger(token.count);
    if (!parsed) return std::unexpected(parsed.error());
    term.count = *parsed;
  }
  auto sides = parseInteger(token.sides);
  if (!sides) return std::unexpected(sides.error());
  term.sides = *sides;
  term.modifier = token.suffixModifier.empty() ? token.prefixModifier : token.suffixModifier;
  if (!token.selector.empty()) {
    bool withModifier = !term.modifier.empty() || !token.lateModifier.empty();
    if (auto read = readSelector(term, token.selector, withModifier); !read)
      return std::unexpected(read.error());
  }
  return term;
}

termCost costOf(const diceTerm& term, std::int64_t countBits) {
  return diceTermCost(term.count, term.sides, term.single(), term.selected, term.kept, countBits);
}

// The term's distribution, once the bounds admitted it.
template <class Count>
DistributionOf<Count> outcomesOf(const diceTerm& term) {
  if (term.selected)
    return keptDiceOutcomes<Count>(term.count, term.sides, term.kept, term.keepHighest);
  return diceOutcomes<Count>(term.count, term.sides, term.modifier);
}

// The cases a combination counts, at most: the product of the operands'
// totals (a quotient leaves out those with a zero divisor).
Int128 casesOf(Combiner op, const Distribution& a, const Distribution& b) {
  Int128 right = totalOf(b);
  if (auto zero = b.find(0); op == Combiner::div && zero != b.end()) right -= zero->second;
  Int128 left = totalOf(a);
  if (left == 0 || right == 0) return 0;
  // Both below 2^63: the product may pass 2^127, so it is compared first.
  if (left > maxCases / right) return Int128{maxCases} + 1;
  return left * right;
}

// One step of a level's loop: the operator `op` applied to the running
// `left` and the operand just read, once the bounds allow it.
template <class Count>
std::expected<DistributionOf<Count>, Error> combineChecked(basicStatParser<Count>& parser, char op,
                                                           const DistributionOf<Count>& left,
                                                           const DistributionOf<Count>& right,
                                                           std::int64_t start) {
  Combiner combiner = combinerOf(op);
  std::string_view what = spanText(parser.expr, start, parser.pos);
  std::int64_t countBits = 0;
  if constexpr (wideCounts<Count>) {
    countBits = bitsOf(totalOf(left)) + bitsOf(totalOf(right));
  } else if (casesOf(combiner, left, right) > maxCases) {
    parser.needsWideCounts = true;
    return std::unexpected(needsWideCounts(what));
  }
  auto plan = admitCombination(parser.steps, what, combiner, left, right, countBits);
  if (!plan) return std::unexpected(plan.error());
  auto result = combineBy(combiner, left, right, *plan, maxOutcomes);
  if (!result) return std::unexpected(tooManyOutcomes(what, "has more than", maxOutcomes));
  return std::move(*result);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

template <class Count>
void basicStatParser<Count>::skipWhitespace() {
  while (pos < std::ssize(expr) && (expr[pos] == ' ' || expr[pos] == '\t'))
    ++pos;
}

template <class Count>
std::expected<DistributionOf<Count>, Error> basicStatParser<Count>::parseExpression() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parseTerm();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return left;
    char op = expr[pos];
    if (op != '+' && op != '-') return left;
    ++pos;
    auto right = parseTerm();
    if (!right) return right;
    left = combineChecked(*this, op, *left, *right, start);
    if (!left) return left;
  }
}

template <class Count>
std::expected<DistributionOf<Count>, Error> basicStatParser<Count>::parseTerm() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parsePower();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return left;
    char c = expr[pos];
    char op = '*';
    if (c == '*' || c == '/') {
      op = c;
      ++pos;
    } else if (!(c == '(' || isDigit(c) || c == 'd' || c == 'H' || c == 'L')) {
      return left;
    }
    auto right = parsePower();
    if (!right) return right;
    left = combineChecked(*this, op, *left, *right, start);
    if (!left) return left;
  }
}

template <class Count>
std::expected<DistributionOf<Count>, Error> basicStatParser<Count>::parsePower() {
  skipWhitespace();
  std::int64_t start = pos;
  auto left = parseFactor();
  if (!left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr) || expr[pos] != '^') return left;
    ++pos;
    auto right = parseFactor();
    if (!right) return right;
    left = combineChecked(*this, '^', *left, *right, start);
    if (!left) return left;
  }
}

template <class Count>
std::expected<DistributionOf<Count>, Error> basicStatParser<Count>::parseFactor() {
  skipWhitespace();
  if (pos >= std::ssize(expr)) return std::unexpected(Error{"unexpected end of expression"});
  if (expr[pos] == '(') {
    // The grammar recurses once for each parenthesis; the bound keeps the
    // stack safe whatever the text.
    if (depth >= maxNesting) {
      return std::unexpected(
          Error{"too many nested parentheses (at most " + std::to_string(maxNesting) + ")"});
    }
    ++pos;
    ++depth;
    auto dist = parseExpression();
    --depth;
    if (!dist) return dist;
    skipWhitespace();
    if (pos < std::ssize(expr) && expr[pos] == ')') {
      ++pos;
      return dist;
    }
    return std::unexpected(Error{"missing closing parenthesis"});
  }
  std::string_view remaining = expr.substr(static_cast<std::size_t>(pos));
  if (auto token = matchDiceToken(remaining)) {
    pos += std::ssize(token->text);
    auto term = readDiceTerm(*token);
    if (!term) return std::unexpected(term.error());
    std::int64_t countBits = 0;
    if constexpr (wideCounts<Count>) {
      countBits = caseBits(term->count, term->sides);
    } else if (!casesFit(term->count, term->sides)) {
      needsWideCounts = true;
      return std::unexpected(kestrune::needsWideCounts(term->text));
    }
    termCost cost = costOf(*term, countBits);
    if (cost.outcomes > maxOutcomes)
      return std::unexpected(tooManyOutcomes(term->text, "has", cost.outcomes));
    // Booked before the term is built: terms that wait for the operand to
    // their right, as in d1000000+(d1000000+(..., are held all at once.
    if (auto booked = bookTerm(steps, term->text, cost.steps); !booked)
      return std::unexpected(booked.error());
    return outcomesOf<Count>(*term);
  }
  re2::StringPiece input(remaining.data(), remaining.size());
  re2::StringPiece match;
  if (numberTokenPattern.Match(input, 0, input.size(), RE2::ANCHOR_START, &match, 1)) {
    pos += std::ssize(match);
    std::string_view number = groupText(match);
    if (auto booked = bookTerm(steps, number, stepsPerTerm); !booked)
      return std::unexpected(booked.error());
    double valFloat = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), valFloat);
    if (ec == std::errc::result_out_of_range) {
      // Only overflow is an error: a number below the smallest double is
      // nearest to 0, which is what it truncates to anyway.
      std::string_view whole = number.substr(0, number.find('.'));
      if (whole.find_first_not_of('0') != std::string_view::npos)
        return std::unexpected(Error{"invalid number: " + std::string(number)});
      valFloat = 0;
    } else if (ec != std::errc() || end != number.data() + number.size()) {
      return std::unexpected(Error{"invalid number: " + std::string(number)});
    }
    std::int64_t n = valFloat >= 0x1p63 ? minValue : static_cast<std::int64_t>(valFloat);
    return DistributionOf<Count>{{n, Count(1)}};
  }
  return std::unexpected(
      Error{"unexpected character: " + byteAsCharacter(static_cast<unsigned char>(expr[pos]))});
}

template struct basicStatParser<std::int64_t>;
template struct basicStatParser<WideCount>;

std::expected<Distribution, Error> parseDiceToken(std::string_view token) {
  auto match = matchDiceToken(token);
  if (!match) return std::unexpected(Error{"invalid dice term: " + std::string(token)});
  auto term = readDiceTerm(*match);
  if (!term) return std::unexpected(term.error());
  termCost cost = costOf(*term, 0);
  if (cost.outcomes > maxOutcomes)
    return std::unexpected(tooManyOutcomes(term->text, "has", cost.outcomes));
  std::int64_t steps = 0;
  if (auto booked = bookTerm(steps, term->text, cost.steps); !booked)
    return std::unexpected(booked.error());
  return outcomesOf<std::int64_t>(*term);
}

std::vector<std::int64_t> DiceStatistics::GetSortedOutcomes() const {
  std::vector<std::int64_t> values;
  values.reserve(Percentages.size());
  for (const auto& entry : Percentages)
    values.push_back(entry.first);
  return values;
}

double DiceStatistics::GetMaxPercentage() const {
  double maxPercentage = 0;
  for (const auto& entry : Percentages) {
    if (entry.second > maxPercentage) maxPercentage = entry.second;
  }
  return maxPercentage;
}

namespace {

// The mean of `d`, from the exact sum of value x count rounded once, and
// its most common value.
template <class Count>
void averageAndMostCommon(const DistributionOf<Count>& d, double& average,
                          std::int64_t& mostCommon) {
  average = 0;
  mostCommon = 0;
  if (d.empty()) return;
  WideCount sum = 0;
  WideCount total = 0;
  Count maxCount = 0;
  // Values come in ascending order, so the first of the largest counts is
  // the smallest value that has it.
  for (const auto& [value, count] : d) {
    sum += WideCount(value) * count;
    total += count;
    if (count > maxCount) {
      mostCommon = value;
      maxCount = count;
    }
  }
  // The nearest double to a mean within the range may lie just outside it
  // (9223372036854775807d1): it is then the nearer end.
  average = std::clamp(quotientOf(sum, total), static_cast<double>(d.begin()->first),
                       static_cast<double>(d.rbegin()->first));
}

// The 64-bit sums fit 128 bits, which is several times quicker than GMP.
template <>
void averageAndMostCommon<std::int64_t>(const Distribution& d, double& average,
                                        std::int64_t& mostCommon) {
  average = 0;
  mostCommon = 0;
  if (d.empty()) return;
  __extension__ typedef unsigned __int128 UInt128;
  UInt128 sum = 0;
  std::uint64_t total = 0;
  std::int64_t maxCount = 0;
  for (auto [value, count] : d) {
    sum += static_cast<UInt128>(Int128{value} * count);
    total += static_cast<std::uint64_t>(count);
    if (count > maxCount) {
      mostCommon = value;
      maxCount = count;
    }
  }
  double mean = static_cast<double>(static_cast<Int128>(sum)) /
                static_cast<double>(static_cast<std::int64_t>(total));
  // Rounding the sum to a double and then the quotient can carry the mean
  // past the smallest or largest value (12345678901234567+0*d7), or lose its
  // low bits where the sum is near 2^65; the exact quotient, rounded once,
  // is taken where the sum's double is not exact.
  if (static_cast<Int128>(sum) >= Int128{1} << 53 ||
      static_cast<Int128>(sum) <= -(Int128{1} << 53)) {
    WideCount wide = 0;
    for (auto [value, count] : d)
      wide += WideCount(value) * count;
    mean = quotientOf(wide, WideCount(total));
  }
  average = std::clamp(mean, static_cast<double>(d.begin()->first),
                       static_cast<double>(d.rbegin()->first));
}

template <class Count>
DiceStatistics summaryOf(DistributionOf<Count>&& outcomes) {
  DiceStatistics stats;
  stats.MinValue = outcomes.begin()->first;
  stats.MaxValue = outcomes.rbegin()->first;
  typename decltype(stats.Percentages)::sequence_type percentages;
  percentages.reserve(outcomes.size());
  if constexpr (wideCounts<Count>) {
    WideCount total = totalOf(outcomes);
    for (const auto& [value, count] : outcomes)
      percentages.emplace_back(value, quotientOf(count * 100, total));
    stats.WideTotal = std::move(total);
  } else {
    std::uint64_t totalCount = 0;
    for (auto [value, count] : outcomes)
      totalCount += static_cast<std::uint64_t>(count);
    stats.Total = static_cast<std::int64_t>(totalCount);
    for (auto [value, count] : outcomes)
      percentages.emplace_back(value,
                               static_cast<double>(count) / static_cast<double>(stats.Total) * 100);
  }
  stats.Percentages.adopt_sequence(boost::container::ordered_unique_range, std::move(percentages));
  if constexpr (wideCounts<Count>) {
    stats.WideResults = std::move(outcomes);
  } else {
    stats.Results = std::move(outcomes);
  }
  stats.calculateAverageAndMedian();
  return stats;
}

}  // namespace

void DiceStatistics::calculateAverageAndMedian() {
  if (IsWide()) {
    averageAndMostCommon<WideCount>(WideResults, Average, MostCommon);
  } else {
    averageAndMostCommon<std::int64_t>(Results, Average, MostCommon);
  }
}

std::expected<DiceStatistics, Error> CalculateDiceStatistics(std::string_view expression) {
  std::string_view text = trimSpace(expression);
  if (text.empty()) return std::unexpected(Error{"empty expression"});
  auto finish = [&](auto& parser, auto&& outcomes) -> std::expected<DiceStatistics, Error> {
    if (!outcomes) return std::unexpected(outcomes.error());
    parser.skipWhitespace();
    if (parser.pos < std::ssize(text)) {
      return std::unexpected(
          Error{"unexpected character at position " + std::to_string(parser.pos) + ": '" +
                byteAsCharacter(static_cast<unsigned char>(text[parser.pos])) + "'"});
    }
    if (outcomes->empty()) return std::unexpected(Error{"no valid outcomes for expression"});
    return summaryOf(std::move(*outcomes));
  };
  // The count type is chosen here, once: 64 bits while every total fits
  // them, wide counts for the whole analysis when one does not. The work
  // already spent counts against the bound of the second parse.
  statParser narrow{text};
  auto outcomes = narrow.parseExpression();
  if (!narrow.needsWideCounts) return finish(narrow, outcomes);
  basicStatParser<WideCount> wide{text};
  wide.steps = narrow.steps;
  auto wideOutcomes = wide.parseExpression();
  return finish(wide, wideOutcomes);
}

}  // namespace kestrune
