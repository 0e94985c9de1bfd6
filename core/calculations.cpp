#include "core/calculations.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "core/count.h"
#include "core/dice.h"
#include "core/dice_term.h"
#include "core/plan_roll.h"
#include "core/roll_parts.h"
#include "core/stat_parser.h"
#include "core/text.h"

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
    if (depth >= maxNesting) {
      return fail("expression nested too deeply (more than " + decimal(maxNesting) + " levels)");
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
  std::string_view literal =
      expr.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start));
  if (!isDecimalLiteral(literal)) return fail("invalid number: " + std::string(literal));
  return decimalValue(literal);
}

// The shortest digits that read back as `value`, and the decimal exponent of
// the first of them: value = d.ddd x 10^exponent.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

ShortestDigits decompose(double value) {
  char buffer[40];
  auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view text(buffer, end);
  ShortestDigits result;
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

// One dice term found in a roll: where it lies, its texts as written and
// what they say once read.
struct FoundTerm {
  std::size_t start = 0;
  std::size_t end = 0;
  DiceToken token;
  DiceTerm term;
};

// Calls `visit` with every term, leftmost-first and non-overlapping, until
// it returns false. Every byte is one character, so stray bytes that are no
// valid UTF-8 cannot hide a term that follows them.
template <class Visit>
void forEachDiceTerm(std::string_view expression, Visit visit) {
  std::size_t from = 0;
  while (auto token = findDiceToken(expression, from, Dialect::roll)) {
    FoundTerm found;
    found.end = from;
    found.start = from - token->text.size();
    found.token = *token;
    found.term.text = token->text;
    if (!visit(found)) return;
  }
}

// The term that starts at `start`.
FoundTerm diceTermAt(std::string_view expression, std::size_t start) {
  FoundTerm found;
  forEachDiceTerm(expression.substr(start), [&](FoundTerm& term) {
    found = term;
    return false;
  });
  return found;
}

std::expected<void, Error> readCountAndSides(FoundTerm& found) {
  auto term = readDiceTerm(found.token, Dialect::roll);
  if (!term) return std::unexpected(term.error());
  found.term = std::move(*term);
  return {};
}

using detail::tooManyDice;

// One face thrown, as the roll shows it: rerolled away, exploded (so that
// another die follows), or added by a penetrating explosion and counted 1 less.
struct Throw {
  std::int64_t face = 0;
  bool rerolled = false;
  bool exploded = false;
  bool penalised = false;
  std::string mark = {};  // of a count of successes
};

// One die of a term with every face it threw: a reroll and an explosion make
// it more than one face, yet it stays one die for a selector. Its value is
// exact; 101 faces of 63 bits fit in 128.
struct Chain {
  std::vector<Throw> throws;
  Int128 value = 0;
  std::int64_t net = 0;  // of a count of successes
};

std::int64_t drawFace(const dice::Faces& faces) {
  std::uniform_int_distribution<std::int64_t> index(0, faces.total() - 1);
  return faces.faceAt(index(generator));
}

// What a roll may still throw and show: each die an explosion adds takes one
// of `dice`, each face shown rerolled away one of `rerolls`.
using RollBudget = detail::RollAllowance;

// Every die of a term thrown with its reroll and explosion.
std::expected<std::vector<Chain>, Error> throwTerm(const DiceTerm& term, RollBudget& left) {
  const dice::Modifiers& m = term.modifiers;
  std::vector<Chain> chains(static_cast<std::size_t>(term.count));
  if (term.numbered && m.reroll.empty() && !m.explode) {
    std::vector<std::int64_t> rolls = detail::rollDiceSet(term.count, term.sides);
    for (std::size_t i = 0; i < rolls.size(); ++i)
      chains[i] = Chain{{Throw{rolls[i]}}, rolls[i], m.counted ? m.net(rolls[i]) : 0};
    return chains;
  }
  dice::Faces settled = dice::settledFaces(term.faces, m);
  for (Chain& chain : chains) {
    for (int explosions = 0;; ++explosions) {
      std::int64_t face = drawFace(term.faces);
      if (m.rerollOnce && dice::matchesAny(m.reroll, face)) {
        chain.throws.push_back({face, true});
        face = drawFace(term.faces);
      }
      // A reroll while the face matches draws, past the rerolls it shows,
      // from the faces it keeps: the same chances, in bounded time and text.
      for (int rerolls = 0; !m.rerollOnce && dice::matchesAny(m.reroll, face); ++rerolls) {
        if (rerolls == dice::maxRerollsShown || left.rerolls == 0) {
          face = drawFace(settled);
          break;
        }
        chain.throws.push_back({face, true});
        --left.rerolls;
        face = drawFace(term.faces);
      }
      Throw shown{face};
      shown.penalised = m.penetrate && explosions > 0;
      shown.exploded =
          m.explode && explosions < dice::maxExplosions && dice::matchesAny(m.explodeOn, face);
      chain.throws.push_back(shown);
      chain.value += Int128{face} - (shown.penalised ? 1 : 0);
      if (m.counted && !m.compound) chain.net += m.net(face - (shown.penalised ? 1 : 0));
      if (!shown.exploded) break;
      if (--left.dice < 0) {
        return fail(tooManyDice(std::string(term.text) + " would throw more than " +
                                decimal(maxDicePerRoll) +
                                " in all with the dice its explosions add"));
      }
    }
    // A compound die is compared as one, on its total; a total beyond 64
    // bits is taken at its low bits, as the statistics' values wrap.
    if (m.counted && m.compound) chain.net = m.net(static_cast<std::int64_t>(chain.value));
  }
  return chains;
}

// Which dice a selector keeps: the `kept` highest or lowest, the earlier of
// two equal dice first. Without a selector every die counts.
std::vector<bool> keptDice(const DiceTerm& term, const std::vector<Chain>& chains) {
  const dice::Modifiers& m = term.modifiers;
  if (!m.selected) return std::vector<bool>(chains.size(), true);
  std::vector<std::size_t> order(chains.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (chains[a].value == chains[b].value) return a < b;
    return m.keepHighest ? chains[a].value > chains[b].value : chains[a].value < chains[b].value;
  });
  std::vector<bool> kept(chains.size(), false);
  for (std::size_t i = 0; i < static_cast<std::size_t>(m.kept); ++i)
    kept[order[i]] = true;
  return kept;
}

// The term as data: every face thrown, in order, what it counts and whether
// it counts towards the term's value. H and L count the one die they keep,
// the earlier of equal dice; a selector the dice it keeps; a face rerolled
// away nothing.
RolledTerm rolledTerm(const DiceTerm& term, const std::vector<Chain>& chains,
                      std::vector<bool> kept) {
  const dice::Modifiers& m = term.modifiers;
  if (term.highLow != 0) {
    auto byValue = [](const Chain& a, const Chain& b) { return a.value < b.value; };
    auto one = term.highLow == 'H' ? std::ranges::max_element(chains, byValue)
                                   : std::ranges::min_element(chains, byValue);
    kept.assign(kept.size(), false);
    kept[static_cast<std::size_t>(one - chains.begin())] = true;
  }
  RolledTerm rolled{std::string(term.text), term.count, term.faces.total(), {}, {}};
  if (!term.numbered && term.faces.shown != "%") {
    for (const dice::FaceRange& range : term.faces.ranges)
      rolled.faceRanges.emplace_back(range.lo, range.hi);
  }
  // A count of successes marks a value: each face's, or a compound die's
  // total on its last face.
  auto mark = [&](RolledDie& die, std::int64_t value) {
    die.counts = m.net(value);
    die.success = m.success.matches(value);
    die.doubleSuccess = die.success && dice::matchesAny(m.doubleOn, value);
    die.failure = m.fails(value);
  };
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const std::vector<Throw>& throws = chains[i].throws;
    for (std::size_t j = 0; j < throws.size(); ++j) {
      const Throw& t = throws[j];
      RolledDie die{t.face};
      die.state = t.rerolled ? DieState::rerolled : kept[i] ? DieState::kept : DieState::dropped;
      die.exploded = t.exploded;
      const std::int64_t value = t.face - (t.penalised ? 1 : 0);
      if (t.rerolled) {
        die.counts = 0;
      } else if (!m.counted) {
        die.counts = value;
      } else if (!m.compound) {
        mark(die, value);
      } else if (j + 1 == throws.size()) {
        mark(die, static_cast<std::int64_t>(chains[i].value));
      }
      rolled.faces.push_back(t.face);
      rolled.kept.push_back(die.state == DieState::kept);
      rolled.dice.push_back(die);
    }
  }
  return rolled;
}

// The value a term contributes: with a modifier the one die it keeps (a
// suffix letter wins over a prefix letter), otherwise the sum of the dice
// kept, added in the order rolled.
double termValue(const DiceTerm& term, const std::vector<Chain>& chains,
                 const std::vector<bool>& kept) {
  auto byValue = [](const Chain& a, const Chain& b) { return a.value < b.value; };
  if (term.highLow == 'H') return static_cast<double>(std::ranges::max(chains, byValue).value);
  if (term.highLow == 'L') return static_cast<double>(std::ranges::min(chains, byValue).value);
  double sum = 0;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (!kept[i]) continue;
    sum += static_cast<double>(term.modifiers.counted ? Int128{chains[i].net} : chains[i].value);
  }
  return sum;
}

// A face rerolled away reads ~1, one that exploded 6!, a penetrating die's
// 1 taken off 6-1. The faces of one die are joined by +, the dice an
// explosion adds follow with commas.
std::string describeChain(const Chain& chain, bool compound) {
  std::string text;
  for (const Throw& t : chain.throws) {
    if (!text.empty()) text += compound ? "+" : ", ";
    if (t.rerolled) text += "~";
    text += decimal(t.face);
    if (t.exploded) text += "!";
    if (t.penalised) text += "-1";
    text += t.mark;
  }
  return text;
}

// A success reads 8*, a double success 10**, a failure 1x.
std::string successMark(const dice::Modifiers& m, std::int64_t value) {
  std::string mark;
  if (m.success.matches(value)) mark = dice::matchesAny(m.doubleOn, value) ? "**" : "*";
  if (m.fails(value)) mark += "x";
  return mark;
}

// The marks of a count of successes: on each face, or on a compound die
// after its last face; dropped dice count nothing and carry none.
void markSuccesses(const DiceTerm& term, std::vector<Chain>& chains,
                   const std::vector<bool>& kept) {
  const dice::Modifiers& m = term.modifiers;
  if (!m.counted) return;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (!kept[i]) continue;
    if (m.compound) {
      chains[i].throws.back().mark = successMark(m, static_cast<std::int64_t>(chains[i].value));
      continue;
    }
    for (Throw& t : chains[i].throws) {
      if (!t.rerolled) t.mark = successMark(m, t.face - (t.penalised ? 1 : 0));
    }
  }
}

// "(3d6: 4, 1, 6)"; the modifiers are shown after the sides and every die a
// selector drops in brackets: "(4d6kh3: 6, 2, [1], 5)", "(5d10!kh3: 10!+3, [4], ...)".
std::string describeRoll(const DiceTerm& term, const std::vector<Chain>& chains,
                         const std::vector<bool>& kept) {
  std::string text = "(" + decimal(term.count) + "d" + term.faces.shown + term.modifiers.shown;
  text += ": ";
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (i > 0) text += ", ";
    // Under a selector a die and the dice its explosion added are one die.
    std::string chain =
        describeChain(chains[i], term.modifiers.compound || term.modifiers.selected);
    text += kept[i] ? chain : "[" + chain + "]";
  }
  text += ")";
  return text;
}

// Faces may be 0 or negative; a negative value is bracketed so that the
// arithmetic around it reads it whole: 4dF^2 with -2 is (-2)^2.
std::string numericValue(double value) {
  if (value < 0) return "(-" + detail::formatTermValue(-value) + ")";
  return detail::formatTermValue(value);
}

}  // namespace

namespace detail {

std::string tooManyDice(std::string_view amount) {
  return "too many dice: " + std::string(amount) + " (at most " + decimal(maxDicePerRoll) +
         " in one roll)";
}

std::string termValueText(double value) {
  return numericValue(value);
}

std::expected<ThrownTerm, Error> throwDiceTerm(const DiceTerm& term, RollAllowance& left) {
  if (term.count > left.dice) {
    return fail(tooManyDice(std::string(term.text) + " would throw more than " +
                            decimal(maxDicePerRoll) + " in all"));
  }
  left.dice -= term.count;
  auto chains = throwTerm(term, left);
  if (!chains) return std::unexpected(chains.error());
  std::vector<bool> kept = keptDice(term, *chains);
  markSuccesses(term, *chains, kept);
  ThrownTerm thrown;
  thrown.value = termValue(term, *chains, kept);
  thrown.shown = describeRoll(term, *chains, kept);
  thrown.rolled = rolledTerm(term, *chains, kept);
  return thrown;
}

std::vector<std::int64_t> rollDiceSet(std::int64_t count, std::int64_t sides) {
  std::uniform_int_distribution<std::int64_t> face(0, sides - 1);
  std::vector<std::int64_t> rolls(static_cast<std::size_t>(count));
  for (std::int64_t& roll : rolls)
    roll = face(generator) + 1;
  return rolls;
}

std::string formatTermValue(double value) {
  ShortestDigits shortest = decompose(value);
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
  bool strayCompare = false;
  std::size_t after = 0;  // the end of the last term
  auto compares = [](std::string_view text) {
    return text.find_first_of("<>=") != std::string_view::npos;
  };
  forEachDiceTerm(expression, [&](FoundTerm& found) {
    strayCompare = strayCompare || compares(expression.substr(after, found.start - after));
    after = found.end;
    if (!readCountAndSides(found)) faulty = found.start;
    lastStarts[counts.size() % lastStarts.size()] = found.start;
    counts.push_back(static_cast<std::uint16_t>(std::min(found.term.count, countCap)));
    return true;
  });
  if (faulty) {
    FoundTerm found = diceTermAt(expression, *faulty);
    return std::unexpected(readCountAndSides(found).error());
  }
  if (strayCompare || compares(expression.substr(after))) return fail(std::string(comparesATotal));
  // Every term throws a die at least, so the bound falls on one of the last
  // countCap terms.
  std::int64_t dice = 0;
  for (std::size_t i = counts.size(); i-- > 0;) {
    dice += counts[i];
    if (dice > maxDicePerRoll) {
      if (counts[i] > maxDicePerRoll) {
        std::size_t start = lastStarts[i % lastStarts.size()];
        return fail(tooManyDice(diceTermAt(expression, start).token.count));
      }
      return fail(tooManyDice(decimal(dice) + " in all"));
    }
  }

  // At most maxDicePerRoll terms are left, each read in full.
  std::vector<FoundTerm> matches;
  matches.reserve(counts.size());
  forEachDiceTerm(expression, [&](FoundTerm& found) {
    (void)readCountAndSides(found);
    matches.push_back(std::move(found));
    return true;
  });

  // Terms take their dice from the generator from the last to the first.
  DiceExpansion expansion;
  RollBudget left{maxDicePerRoll - dice};
  std::vector<std::string> values(matches.size());
  std::vector<std::string> accounts(matches.size());
  expansion.terms.resize(matches.size());
  for (std::size_t i = matches.size(); i-- > 0;) {
    auto chains = throwTerm(matches[i].term, left);
    if (!chains) return std::unexpected(chains.error());
    std::vector<bool> kept = keptDice(matches[i].term, *chains);
    markSuccesses(matches[i].term, *chains, kept);
    values[i] = numericValue(termValue(matches[i].term, *chains, kept));
    accounts[i] = describeRoll(matches[i].term, *chains, kept);
    expansion.terms[i] = rolledTerm(matches[i].term, *chains, kept);
  }

  // Splicing all replacements in one pass keeps a long text linear.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    std::string_view between = expression.substr(copied, matches[i].start - copied);
    expansion.result.append(between);
    // Dice terms written side by side multiply, as the statistics count them.
    if (i > 0 && trimSpacesAndTabs(between).empty()) expansion.result += '*';
    expansion.result.append(values[i]);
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
  // A group, a repeat, a conditional or a binding combines whole rolls, and
  // the roll of terms reads none of them: such a text goes straight to the
  // grammar the statistics read, no die thrown for a reading that fails.
  if (!writesCombiningForms(trimmed)) {
    auto expansion = detail::expandDiceNotation(trimmed);
    std::expected<double, Error> result =
        expansion ? evaluateMathExpression(expansion->result) : std::unexpected(expansion.error());
    if (result)
      return DiceRoll{*result, std::move(expansion->diceRollsStr), std::move(expansion->terms)};
    // A comparison of totals is the one combining form a text may write
    // without its own mark; any other failure keeps the first reading's
    // message.
    if (result.error().message != comparesATotal) return std::unexpected(result.error());
  }
  auto plan = readExpression(trimmed, Dialect::roll);
  if (!plan) return std::unexpected(plan.error());
  return rollPlan(*plan);
}

std::string formatResult(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
  ShortestDigits shortest = decompose(value);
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
