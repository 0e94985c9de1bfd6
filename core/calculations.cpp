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

#include "dice.h"
#include "text.h"

namespace kestrune {
namespace {

__extension__ typedef __int128 Wide;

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
  // The modifiers written after the sides ("kh3", "r1!", or a faulty run such
  // as "k3k2"), and an H or L written after them.
  std::string_view modifierStr;
  std::string_view lateModifier;
  // A success point after all of them (">=8"), and failure and double-success
  // points after it ("f1c10").
  std::string_view successStr;
  std::string_view tallyStr;
  std::int64_t count = 1;
  std::int64_t sides = 1;  // for sides written in digits
  bool numbered = true;
  dice::Faces faces;
  dice::Modifiers modifiers;
};

// Calls `visit` with every match, leftmost-first and non-overlapping, until
// it returns false.
template <class Visit>
void forEachDiceTerm(std::string_view expression, Visit visit) {
  // Latin-1 makes every byte one character, so stray bytes that are no valid
  // UTF-8 cannot hide a term that follows them. A selector starts with k, dh
  // or dl, never with a d alone, so 4d6d1 stays two terms; an H or L after the
  // modifiers is taken only to be refused. A minus sign belongs to a compare
  // point only after its operator, so 4dF!-1 subtracts.
  static const RE2 dicePattern(
      R"(([HL])?(\d+)?d(\d+|x|%|F|\{[^}]*\}?)([HL])?)"
      R"((?:((?:(?:ro?|!!?p?|k[hl]?|d[hl])(?:(?:[<>]=?|=)-?\d*|\d*))+)([HL])?)?)"
      R"((?:((?:[<>]=?|=)-?\d*)?((?:[fc](?:(?:[<>]=?|=)-?\d*|\d*))+)?))",
      RE2::Latin1);

  re2::StringPiece text(expression.data(), expression.size());
  re2::StringPiece groups[9];
  std::size_t from = 0;
  while (from < text.size() &&
         dicePattern.Match(text, from, text.size(), RE2::UNANCHORED, groups, 9)) {
    auto view = [](re2::StringPiece piece) { return std::string_view(piece.data(), piece.size()); };
    diceTerm term;
    term.start = static_cast<std::size_t>(groups[0].data() - text.data());
    term.end = term.start + groups[0].size();
    term.text = view(groups[0]);
    term.prefixModifier = view(groups[1]);
    term.countStr = view(groups[2]);
    term.sidesStr = view(groups[3]);
    term.suffixModifier = view(groups[4]);
    term.modifierStr = view(groups[5]);
    term.lateModifier = view(groups[6]);
    term.successStr = view(groups[7]);
    term.tallyStr = view(groups[8]);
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

std::expected<void, Error> readCountAndSides(diceTerm& term) {
  if (!term.countStr.empty()) {
    auto count = parsePositive(term.countStr);
    if (!count) return fail("invalid dice count: " + std::string(term.countStr));
    term.count = *count;
  }
  if (term.sidesStr == "x") {
    return fail("dx requires a number (e.g., d20). Please use a specific die like d20 or d100");
  }
  if (isDigit(term.sidesStr.front())) {
    auto sides = parsePositive(term.sidesStr);
    if (!sides) return fail("invalid dice sides: " + std::string(term.sidesStr));
    term.sides = *sides;
    term.faces = dice::numberedFaces(term.sides);
  } else {
    auto faces = dice::readFaces(term.sidesStr, term.text);
    if (!faces) return std::unexpected(faces.error());
    term.numbered = false;
    term.faces = std::move(*faces);
  }
  bool withHighLow =
      !term.prefixModifier.empty() || !term.suffixModifier.empty() || !term.lateModifier.empty();
  if (!term.modifierStr.empty()) {
    auto modifiers =
        dice::readModifiers(term.modifierStr, term.faces, term.count, withHighLow, term.text);
    if (!modifiers) return std::unexpected(modifiers.error());
    term.modifiers = std::move(*modifiers);
  }
  if (term.successStr.empty() && term.tallyStr.empty()) return {};
  return dice::readSuccesses(term.successStr, term.tallyStr, withHighLow, term.text,
                             term.modifiers);
}

// A compare point anywhere but after a dice term would compare a total.
const char* const comparesATotal =
    "a compare point counts the dice of one term, as in 10d10>=8; the chance of a total is "
    "the statistics window's At least view";

std::string tooManyDice(std::string_view amount) {
  return "too many dice: " + std::string(amount) + " (at most " + decimal(maxDicePerRoll) +
         " in one roll)";
}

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
  Wide value = 0;
  std::int64_t net = 0;  // of a count of successes
};

std::int64_t drawFace(const dice::Faces& faces) {
  std::uniform_int_distribution<std::int64_t> index(0, faces.total() - 1);
  return faces.faceAt(index(generator));
}

// What a roll may still throw and show: each die an explosion adds takes one
// of `dice`, each face shown rerolled away one of `rerolls`.
struct rollBudget {
  std::int64_t dice = maxDicePerRoll;
  std::int64_t rerolls = maxDicePerRoll;
};

// Every die of a term thrown with its reroll and explosion.
std::expected<std::vector<Chain>, Error> throwTerm(const diceTerm& term, rollBudget& left) {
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
      chain.value += Wide{face} - (shown.penalised ? 1 : 0);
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
std::vector<bool> keptDice(const diceTerm& term, const std::vector<Chain>& chains) {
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
RolledTerm rolledTerm(const diceTerm& term, const std::vector<Chain>& chains,
                      std::vector<bool> kept) {
  const dice::Modifiers& m = term.modifiers;
  std::string_view modifier =
      term.suffixModifier.empty() ? term.prefixModifier : term.suffixModifier;
  if (!modifier.empty()) {
    auto byValue = [](const Chain& a, const Chain& b) { return a.value < b.value; };
    auto one = modifier == "H" ? std::ranges::max_element(chains, byValue)
                               : std::ranges::min_element(chains, byValue);
    kept.assign(kept.size(), false);
    kept[static_cast<std::size_t>(one - chains.begin())] = true;
  }
  RolledTerm rolled{std::string(term.text), term.count, term.faces.total(), {}, {}};
  if (!term.numbered && term.sidesStr != "%") {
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
double termValue(const diceTerm& term, const std::vector<Chain>& chains,
                 const std::vector<bool>& kept) {
  std::string_view modifier =
      term.suffixModifier.empty() ? term.prefixModifier : term.suffixModifier;
  auto byValue = [](const Chain& a, const Chain& b) { return a.value < b.value; };
  if (modifier == "H") return static_cast<double>(std::ranges::max(chains, byValue).value);
  if (modifier == "L") return static_cast<double>(std::ranges::min(chains, byValue).value);
  double sum = 0;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (!kept[i]) continue;
    sum += static_cast<double>(term.modifiers.counted ? Wide{chains[i].net} : chains[i].value);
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
void markSuccesses(const diceTerm& term, std::vector<Chain>& chains,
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
std::string describeRoll(const diceTerm& term, const std::vector<Chain>& chains,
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
  bool strayCompare = false;
  std::size_t after = 0;  // the end of the last term
  auto compares = [](std::string_view text) {
    return text.find_first_of("<>=") != std::string_view::npos;
  };
  forEachDiceTerm(expression, [&](diceTerm& term) {
    strayCompare = strayCompare || compares(expression.substr(after, term.start - after));
    after = term.end;
    if (!readCountAndSides(term)) faulty = term.start;
    lastStarts[counts.size() % lastStarts.size()] = term.start;
    counts.push_back(static_cast<std::uint16_t>(std::min(term.count, countCap)));
    return true;
  });
  if (faulty) {
    diceTerm term = diceTermAt(expression, *faulty);
    return std::unexpected(readCountAndSides(term).error());
  }
  if (strayCompare || compares(expression.substr(after))) return fail(comparesATotal);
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
  rollBudget left{maxDicePerRoll - dice};
  std::vector<std::string> values(matches.size());
  std::vector<std::string> accounts(matches.size());
  expansion.terms.resize(matches.size());
  for (std::size_t i = matches.size(); i-- > 0;) {
    auto chains = throwTerm(matches[i], left);
    if (!chains) return std::unexpected(chains.error());
    std::vector<bool> kept = keptDice(matches[i], *chains);
    markSuccesses(matches[i], *chains, kept);
    values[i] = numericValue(termValue(matches[i], *chains, kept));
    accounts[i] = describeRoll(matches[i], *chains, kept);
    expansion.terms[i] = rolledTerm(matches[i], *chains, kept);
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
