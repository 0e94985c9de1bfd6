#include "calculations.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "text.h"

namespace kestrune {
namespace {

std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

std::string decimal(std::int64_t value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// One evaluation: a single pass over `expr` with one byte of lookahead,
// computing the value while it reads.
struct parser {
  std::string_view expr;
  std::int64_t pos = 0;
  // Open "(", prefix minus and "^" levels; each costs a few stack frames.
  int depth = 0;

  std::expected<double, Error> parseExpression();
  std::expected<double, Error> parseTerm();
  std::expected<double, Error> parseFactor();
  std::expected<double, Error> parsePower();
  std::expected<double, Error> parseNumber();
  void skipWhitespace();

  bool atEnd() const { return pos >= std::ssize(expr); }
  char current() const { return expr[static_cast<std::size_t>(pos)]; }
  std::string positionOf() const { return decimal(pos); }

  // Runs one nested level, refusing texts nested deeper than the stack
  // should be asked to follow.
  template <class Parse>
  std::expected<double, Error> nested(Parse parse) {
    if (depth >= maxNestingDepth) {
      return fail("expression nested too deeply (more than " + decimal(maxNestingDepth) +
                  " levels)");
    }
    ++depth;
    auto value = parse();
    --depth;
    return value;
  }
};

void parser::skipWhitespace() {
  while (!atEnd()) {
    char ch = current();
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') return;
    ++pos;
  }
}

std::expected<double, Error> parser::parseExpression() {
  auto left = parseTerm();
  if (!left) return left;
  for (;;) {
    skipWhitespace();
    if (atEnd() || (current() != '+' && current() != '-')) return left;
    char op = current();
    ++pos;
    auto right = parseTerm();
    if (!right) return right;
    *left = op == '+' ? *left + *right : *left - *right;
  }
}

std::expected<double, Error> parser::parseTerm() {
  auto left = parseFactor();
  if (!left) return left;
  for (;;) {
    skipWhitespace();
    if (atEnd() || (current() != '*' && current() != '/')) return left;
    char op = current();
    ++pos;
    auto right = parseFactor();
    if (!right) return right;
    if (op == '*') {
      *left *= *right;
    } else {
      if (*right == 0) return fail("division by zero");
      *left /= *right;
    }
  }
}

// The right operand takes every further "^" itself, so one check is enough
// and 2^3^2 groups as 2^(3^2).
std::expected<double, Error> parser::parseFactor() {
  auto left = parsePower();
  if (!left) return left;
  skipWhitespace();
  if (atEnd() || current() != '^') return left;
  ++pos;
  auto right = nested([this] { return parseFactor(); });
  if (!right) return right;
  return std::pow(*left, *right);
}

std::expected<double, Error> parser::parsePower() {
  skipWhitespace();
  if (atEnd()) return fail("unexpected end of expression");
  if (current() == '(') {
    ++pos;
    auto result = nested([this] { return parseExpression(); });
    if (!result) return result;
    skipWhitespace();
    if (atEnd() || current() != ')') return fail("missing closing parenthesis");
    ++pos;
    return result;
  }
  if (current() == '-') {
    ++pos;
    auto value = nested([this] { return parseFactor(); });
    if (!value) return value;
    return -*value;
  }
  return parseNumber();
}

// Literals are digits with at most one point and at least one digit: 5, 5.,
// 5.25, .25. No sign and no exponent.
bool isDecimalLiteral(std::string_view text) {
  auto points = std::ranges::count(text, '.');
  return points <= 1 && std::ssize(text) > points;
}

std::expected<double, Error> parser::parseNumber() {
  skipWhitespace();
  std::int64_t start = pos;
  while (!atEnd() && (isDigit(current()) || current() == '.'))
    ++pos;
  if (pos == start) {
    return fail("expected number at position " + positionOf() + ", got '" +
                byteAsCharacter(static_cast<unsigned char>(current())) + "'");
  }
  std::string_view numStr =
      expr.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start));
  if (!isDecimalLiteral(numStr)) return fail("invalid number: " + std::string(numStr));
  double num = 0;
  auto [end, ec] =
      std::from_chars(numStr.data(), numStr.data() + numStr.size(), num, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is either side of the doubles: a literal of 1 or more has
    // overflowed, a smaller one has underflowed and reads as zero.
    std::string_view whole = numStr.substr(0, numStr.find('.'));
    if (whole.find_first_not_of('0') != std::string_view::npos) {
      return fail("invalid number: " + std::string(numStr));
    }
    num = 0;
  } else if (ec != std::errc{} || end != numStr.data() + numStr.size()) {
    return fail("invalid number: " + std::string(numStr));
  }
  return num;
}

// The shortest digits that read back as `value`, and the decimal exponent of
// the first of them: value = d.ddd x 10^exponent.
struct shortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

shortestDigits decompose(double value) {
  char buffer[40];
  auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view text(buffer, end);
  shortestDigits result;
  if (text.front() == '-') {
    result.negative = true;
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  for (char ch : text.substr(0, e)) {
    if (ch != '.') result.digits += ch;
  }
  std::string_view exponent = text.substr(e + 1);
  if (exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), result.exponent);
  return result;
}

// The generator behind every die, seeded once when the program starts so
// that runs started at different times roll differently.
std::mt19937_64 generator(
    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()));

// One match of the dice pattern, with its groups (empty when absent) and the
// numbers read from them.
struct diceTerm {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;
  std::string_view prefixModifier;
  std::string_view countStr;
  std::string_view sidesStr;
  std::string_view suffixModifier;
  // The selectors written after the sides ("kh3", or a faulty run such as
  // "k3k2"), and an H or L written after them.
  std::string_view selectorStr;
  std::string_view lateModifier;
  std::int64_t count = 1;
  std::int64_t sides = 1;
  // What a selector keeps: `kept` dice, the highest or the lowest.
  std::string_view selectorLetters;
  std::string_view selectorDigits;
  std::int64_t kept = 0;
  bool keepHighest = true;
};

// Calls `visit` with every match, leftmost-first and non-overlapping, until
// it returns false.
template <class Visit>
void forEachDiceTerm(std::string_view expression, Visit visit) {
  // Latin-1 makes every byte one character, so stray bytes that are no valid
  // UTF-8 cannot hide a term that follows them. A selector starts with k, dh
  // or dl, never with a d alone, so 4d6d1 stays two terms; an H or L after a
  // selector is taken only to be refused.
  static const RE2 dicePattern(
      R"(([HL])?(\d+)?d(\d+|x)([HL])?(?:((?:(?:k[hl]?|d[hl])\d*)+)([HL])?)?)", RE2::Latin1);

  re2::StringPiece text(expression.data(), expression.size());
  re2::StringPiece groups[7];
  std::size_t from = 0;
  while (from < text.size() &&
         dicePattern.Match(text, from, text.size(), RE2::UNANCHORED, groups, 7)) {
    auto view = [](re2::StringPiece piece) { return std::string_view(piece.data(), piece.size()); };
    diceTerm term;
    term.start = static_cast<std::size_t>(groups[0].data() - text.data());
    term.end = term.start + groups[0].size();
    term.text = view(groups[0]);
    term.prefixModifier = view(groups[1]);
    term.countStr = view(groups[2]);
    term.sidesStr = view(groups[3]);
    term.suffixModifier = view(groups[4]);
    term.selectorStr = view(groups[5]);
    term.lateModifier = view(groups[6]);
    from = term.end;
    if (!visit(term)) return;
  }
}

// The match that starts at `start`.
diceTerm diceTermAt(std::string_view expression, std::size_t start) {
  diceTerm found;
  forEachDiceTerm(expression.substr(start), [&](diceTerm& term) {
    found = term;
    return false;
  });
  return found;
}

// A run of digits as a positive signed 64-bit number, or nothing.
std::optional<std::int64_t> parsePositive(std::string_view digits) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || value <= 0) return {};
  return value;
}

// Digits of a selector's number; a number beyond 64 bits keeps or drops every
// die, as any number of at least the count does.
std::int64_t selectorNumber(std::string_view digits) {
  std::int64_t value = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{})
    return std::numeric_limits<std::int64_t>::max();
  return value;
}

std::unexpected<Error> invalidTerm(const diceTerm& term, std::string_view reason) {
  return fail("invalid dice term: " + std::string(term.text) + " (" + std::string(reason) + ")");
}

// One selector, k or kh, kl, dh or dl, and its number, turned into the dice
// the term keeps: dropping the lowest few keeps the highest rest.
std::expected<void, Error> readSelector(diceTerm& term) {
  if (!term.prefixModifier.empty() || !term.suffixModifier.empty() || !term.lateModifier.empty())
    return invalidTerm(term, "H or L cannot go with a selector");
  std::string_view run = term.selectorStr;
  std::size_t letters = run.size() > 1 && (run[1] == 'h' || run[1] == 'l') ? 2 : 1;
  std::size_t digits = letters;
  while (digits < run.size() && isDigit(run[digits]))
    ++digits;
  if (digits == letters) return invalidTerm(term, "a selector needs its number, as in 4d6kh3");
  if (digits < run.size()) return invalidTerm(term, "one selector at most");
  term.selectorLetters = run.substr(0, letters);
  term.selectorDigits = run.substr(letters, digits - letters);
  std::int64_t n = std::min(selectorNumber(term.selectorDigits), term.count);
  bool drop = run[0] == 'd';
  bool lowest = term.selectorLetters.ends_with('l');
  term.kept = drop ? term.count - n : n;
  term.keepHighest = drop == lowest;
  return {};
}

std::expected<void, Error> readCountAndSides(diceTerm& term) {
  if (!term.countStr.empty()) {
    auto count = parsePositive(term.countStr);
    if (!count) return fail("invalid dice count: " + std::string(term.countStr));
    term.count = *count;
  }
  if (term.sidesStr == "x") {
    return fail("dx requires a number (e.g., d20). Please use a specific die like d20 or d100");
  }
  auto sides = parsePositive(term.sidesStr);
  if (!sides) return fail("invalid dice sides: " + std::string(term.sidesStr));
  term.sides = *sides;
  if (!term.selectorStr.empty()) return readSelector(term);
  return {};
}

std::string tooManyDice(std::string_view amount) {
  return "too many dice: " + std::string(amount) + " (at most " + decimal(maxDicePerRoll) +
         " in one roll)";
}

// Which dice a selector keeps: the `kept` highest or lowest, the earlier of
// two equal dice first. Without a selector every die counts.
std::vector<bool> keptDice(const diceTerm& term, const std::vector<std::int64_t>& rolls) {
  if (term.selectorStr.empty()) return std::vector<bool>(rolls.size(), true);
  std::vector<std::size_t> order(rolls.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (rolls[a] == rolls[b]) return a < b;
    return term.keepHighest ? rolls[a] > rolls[b] : rolls[a] < rolls[b];
  });
  std::vector<bool> kept(rolls.size(), false);
  for (std::size_t i = 0; i < static_cast<std::size_t>(term.kept); ++i)
    kept[order[i]] = true;
  return kept;
}

// The dice a term's value is made of: H and L count the one die they keep,
// the earlier of equal dice, beside which the display brackets nothing.
std::vector<bool> countedDice(const diceTerm& term, const std::vector<std::int64_t>& rolls,
                              std::vector<bool> kept) {
  std::string_view modifier =
      term.suffixModifier.empty() ? term.prefixModifier : term.suffixModifier;
  if (modifier.empty()) return kept;
  auto one = modifier == "H" ? std::ranges::max_element(rolls) : std::ranges::min_element(rolls);
  kept.assign(kept.size(), false);
  kept[static_cast<std::size_t>(one - rolls.begin())] = true;
  return kept;
}

// The value a term contributes: with a modifier the one die it keeps (a
// suffix letter wins over a prefix letter), otherwise the sum of the dice
// kept, added in the order rolled.
double termValue(const diceTerm& term, const std::vector<std::int64_t>& rolls,
                 const std::vector<bool>& kept) {
  std::string_view modifier =
      term.suffixModifier.empty() ? term.prefixModifier : term.suffixModifier;
  if (modifier == "H") return static_cast<double>(std::ranges::max(rolls));
  if (modifier == "L") return static_cast<double>(std::ranges::min(rolls));
  double sum = 0;
  for (std::size_t i = 0; i < rolls.size(); ++i) {
    if (kept[i]) sum += static_cast<double>(rolls[i]);
  }
  return sum;
}

// "(3d6: 4, 1, 6)"; a selector is shown after the sides and every die it
// drops in brackets: "(4d6kh3: 6, 2, [1], 5)".
std::string describeRoll(const diceTerm& term, const std::vector<std::int64_t>& rolls,
                         const std::vector<bool>& kept) {
  std::string text = "(" + decimal(term.count) + "d" + decimal(term.sides);
  if (!term.selectorStr.empty()) {
    std::string_view n = term.selectorDigits;
    n.remove_prefix(std::min(n.find_first_not_of('0'), n.size() - 1));
    text.append(term.selectorLetters).append(n);
  }
  text += ": ";
  for (std::size_t i = 0; i < rolls.size(); ++i) {
    if (i > 0) text += ", ";
    text += kept[i] ? decimal(rolls[i]) : "[" + decimal(rolls[i]) + "]";
  }
  text += ")";
  return text;
}

}  // namespace

namespace detail {

std::vector<std::int64_t> rollDiceSet(std::int64_t count, std::int64_t sides) {
  std::uniform_int_distribution<std::int64_t> face(0, sides - 1);
  std::vector<std::int64_t> rolls(static_cast<std::size_t>(count));
  for (std::int64_t& roll : rolls)
    roll = face(generator) + 1;
  return rolls;
}

std::string formatTermValue(double value) {
  shortestDigits shortest = decompose(value);
  std::string text = std::move(shortest.digits);
  auto units = static_cast<std::size_t>(shortest.exponent) + 1;
  if (text.size() < units) text.append(units - text.size(), '0');
  return text;
}

std::expected<DiceExpansion, Error> expandDiceNotation(std::string_view expression) {
  // The rightmost failing term is the one reported, and every term is read
  // before any die is thrown. A text of a few megabytes can hold millions of
  // terms, so the first pass keeps two bytes of each, its count of dice up to
  // one more than the bound, and where the last faulty term and the last
  // terms that the bound can fall on start; those are matched again.
  constexpr std::int64_t countCap = maxDicePerRoll + 1;
  static_assert(countCap <= std::numeric_limits<std::uint16_t>::max());
  std::vector<std::uint16_t> counts;
  std::vector<std::size_t> lastStarts(static_cast<std::size_t>(countCap));
  std::optional<std::size_t> faulty;
  forEachDiceTerm(expression, [&](diceTerm& term) {
    if (!readCountAndSides(term)) faulty = term.start;
    lastStarts[counts.size() % lastStarts.size()] = term.start;
    counts.push_back(static_cast<std::uint16_t>(std::min(term.count, countCap)));
    return true;
  });
  if (faulty) {
    diceTerm term = diceTermAt(expression, *faulty);
    return std::unexpected(readCountAndSides(term).error());
  }
  // Every term throws a die at least, so the bound falls on one of the last
  // countCap terms.
  std::int64_t dice = 0;
  for (std::size_t i = counts.size(); i-- > 0;) {
    dice += counts[i];
    if (dice > maxDicePerRoll) {
      if (counts[i] > maxDicePerRoll) {
        std::size_t start = lastStarts[i % lastStarts.size()];
        return fail(tooManyDice(diceTermAt(expression, start).countStr));
      }
      return fail(tooManyDice(decimal(dice) + " in all"));
    }
  }

  // At most maxDicePerRoll terms are left, each read in full.
  std::vector<diceTerm> matches;
  matches.reserve(counts.size());
  forEachDiceTerm(expression, [&](diceTerm& term) {
    (void)readCountAndSides(term);
    matches.push_back(term);
    return true;
  });

  // Terms take their dice from the generator from the last to the first.
  DiceExpansion expansion;
  std::vector<std::string> values(matches.size());
  std::vector<std::string> accounts(matches.size());
  expansion.terms.resize(matches.size());
  for (std::size_t i = matches.size(); i-- > 0;) {
    std::vector<std::int64_t> rolls = rollDiceSet(matches[i].count, matches[i].sides);
    std::vector<bool> kept = keptDice(matches[i], rolls);
    values[i] = formatTermValue(termValue(matches[i], rolls, kept));
    accounts[i] = describeRoll(matches[i], rolls, kept);
    std::vector<bool> counted = countedDice(matches[i], rolls, std::move(kept));
    expansion.terms[i] = RolledTerm{std::string(matches[i].text), matches[i].count,
                                    matches[i].sides, std::move(rolls), std::move(counted)};
  }

  // Splicing all replacements in one pass keeps a long text linear.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    std::string_view between = expression.substr(copied, matches[i].start - copied);
    expansion.result.append(between).append(values[i]);
    expansion.diceRollsStr.append(between).append(accounts[i]);
    copied = matches[i].end;
  }
  expansion.result.append(expression.substr(copied));
  expansion.diceRollsStr.append(expression.substr(copied));
  return expansion;
}

}  // namespace detail

void seedRolls(std::uint64_t seed) {
  generator.seed(seed);
}

std::expected<double, Error> evaluateMathExpression(std::string_view expr) {
  std::string_view trimmed = trimSpace(expr);
  if (trimmed.empty()) return fail("empty expression");
  parser p{trimmed};
  auto value = p.parseExpression();
  if (!value) return value;
  p.skipWhitespace();
  if (!p.atEnd()) {
    return fail("unexpected character at position " + p.positionOf() + ": '" +
                byteAsCharacter(static_cast<unsigned char>(p.current())) + "'");
  }
  return value;
}

std::expected<DiceRoll, Error> CalculateDice(std::string_view expression) {
  std::string_view trimmed = trimSpace(expression);
  if (trimmed.empty()) return fail("empty expression");
  auto expansion = detail::expandDiceNotation(trimmed);
  if (!expansion) return std::unexpected(expansion.error());
  auto result = evaluateMathExpression(expansion->result);
  if (!result) return std::unexpected(result.error());
  return DiceRoll{*result, std::move(expansion->diceRollsStr), std::move(expansion->terms)};
}

std::string formatResult(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
  shortestDigits shortest = decompose(value);
  const std::string& digits = shortest.digits;
  int e = shortest.exponent;
  std::string text = shortest.negative ? "-" : "";
  if (e >= -4 && e < 6) {
    if (e < 0) {
      text += "0.";
      text.append(static_cast<std::size_t>(-e - 1), '0');
      text += digits;
    } else {
      auto units = static_cast<std::size_t>(e) + 1;
      text += digits.substr(0, units);
      if (digits.size() < units) text.append(units - digits.size(), '0');
      if (digits.size() > units) text += "." + digits.substr(units);
    }
    return text;
  }
  text += digits.substr(0, 1);
  if (digits.size() > 1) text += "." + digits.substr(1);
  text += e < 0 ? "e-" : "e+";
  if (std::abs(e) < 10) text += "0";
  text += decimal(std::abs(e));
  return text;
}

}  // namespace kestrune
