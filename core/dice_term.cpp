/*
 * Turns written dice terms such as 4d6kh3>=5, and the suffix after a group, into structured values
 * in two steps. The scan functions move a cursor over the text and cut it into pieces by spelling
 * alone, without judging numbers or combinations. The read functions then convert those pieces,
 * check them against the dialect, and hand faces, modifiers and compare points to the dice
 * readers. A text that is no term yields nothing and leaves the caller's position alone, while a
 * term that scans but cannot be read yields an error.
 */
#include "core/dice_term.h"

#include <charconv>
#include <string>
#include <system_error>
#include <utility>

#include "core/count.h"
#include "core/text.h"

namespace kestrune {
namespace {

// Reading forward from `at`, each part of a term taking what it can.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  bool atEnd() const { return at >= text.size(); }
  char peek() const { return atEnd() ? '\0' : text[at]; }
  // A failed take leaves the cursor where it was, so callers can try one alternative after another
  // without rewinding.
  bool take(char c) {
    if (atEnd() || text[at] != c) return false;
    ++at;
    return true;
  }
  bool takeOneOf(std::string_view set) {
    if (atEnd() || !set.contains(text[at])) return false;
    ++at;
    return true;
  }
  void takeDigits() {
    while (!atEnd() && isDigit(text[at]))
      ++at;
  }
  std::string_view since(std::size_t start) const { return text.substr(start, at - start); }
};

// A compare point, (< | > | <= | >= | =) -? digits*, or digits alone.
void takePoint(Cursor& c) {
  // A minus is taken only after an operator. In d6r-1 the modifier is just r, and -1 is left for
  // whatever reads the text after the term. The digits may be missing too, since this only
  // measures the point.
  if (c.takeOneOf("<>")) {
    c.take('=');
    c.take('-');
  } else if (c.take('=')) {
    c.take('-');
  }
  c.takeDigits();
}

// The success point, then the failure and double-success points, that may
// follow a dice term or a group.
void takePoints(Cursor& c, std::string_view& success, std::string_view& tally) {
  std::size_t from = c.at;
  if (c.takeOneOf("<>=")) {
    // The operator was taken only as a test, so step back and let takePoint read it whole. Calling
    // takePoint untested would also accept bare digits, and d%5 would gain a success point of 5.
    c.at = from;
    takePoint(c);
  }
  success = c.since(from);
  from = c.at;
  while (c.takeOneOf("fc"))
    takePoint(c);
  tally = c.since(from);
}

// One modifier's letters: ro?, !!?p?, k[hl]? or d[hl].
bool takeModifierLetters(Cursor& c) {
  if (c.take('r')) {
    c.take('o');
  } else if (c.take('!')) {
    c.take('!');
    c.take('p');
  } else if (c.take('k')) {
    c.takeOneOf("hl");
  } else if (c.peek() == 'd' && c.at + 1 < c.text.size() &&
             (c.text[c.at + 1] == 'h' || c.text[c.at + 1] == 'l')) {
    // The d is a modifier only with h or l behind it, so in d6d8 the second d stays unread.
    c.at += 2;
  } else {
    return false;
  }
  return true;
}

// The faces after the d, or nothing.
bool takeSides(Cursor& c, Dialect dialect) {
  if (isDigit(c.peek())) {
    c.takeDigits();
    return true;
  }
  if (c.take('{')) {
    // Anything up to the closing brace is taken. Without one, the sides run to the end of the text
    // and still count as found.
    while (!c.atEnd() && c.peek() != '}')
      ++c.at;
    c.take('}');
    return true;
  }
  return c.takeOneOf("%F") || (dialect == Dialect::roll && c.take('x'));
}

// A run of digits as a positive signed 64-bit number, or nothing.
std::optional<std::int64_t> positive(std::string_view digits) {
  std::int64_t value = 0;
  // An empty run, an overflow and zero all come back as nothing, so the caller reports each with
  // the same message.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || value <= 0) return {};
  return value;
}

// A run of digits as a signed 64-bit number.
std::expected<std::int64_t, Error> integer(std::string_view digits) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Callers pass at least one digit and nothing else, so overflow is the only way to fail here.
  // Zero passes.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(Error{"cannot convert \"" + std::string(digits) +
                                 "\" to a 64-bit integer: value out of range"});
  }
  return value;
}

std::expected<std::int64_t, Error> countOf(std::string_view digits, Dialect dialect) {
  // Statistics accept a zero count, as in 0d6, which the other dialect refuses as invalid.
  if (dialect == Dialect::statistics) return integer(digits);
  if (auto count = positive(digits)) return *count;
  return std::unexpected(Error{"invalid dice count: " + std::string(digits)});
}

std::expected<std::int64_t, Error> sidesOf(std::string_view digits, Dialect dialect) {
  if (dialect == Dialect::statistics) return integer(digits);
  if (auto sides = positive(digits)) return *sides;
  return std::unexpected(Error{"invalid dice sides: " + std::string(digits)});
}

// Whether some die of the term can meet its success point, without which
// a count of successes alone is always 0: a compound
// explosion's total grows past every face, a penetrating die shows one less.
bool reachable(const DiceTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  // A die without faces, such as d0 in statistics, is let through here rather than refused for its
  // success point.
  if (!m.counted || (m.explode && m.compound) || term.faces.ranges.empty()) return true;
  const dice::ComparePoint& p = m.success;
  for (const dice::FaceRange& range : term.faces.ranges) {
    // Only the low end moves for a penetrating die: with faces 1 to 6, d6!p=0 can be met, but d6=0
    // cannot.
    Int128 lo = Int128{range.lo} - (m.explode && m.penetrate ? 1 : 0);
    Int128 hi = range.hi;
    bool meets = false;
    switch (p.op) {
      case dice::Compare::equal:
        meets = lo <= p.n && p.n <= hi;
        break;
      case dice::Compare::less:
        meets = lo < p.n;
        break;
      case dice::Compare::lessOrEqual:
        meets = lo <= p.n;
        break;
      case dice::Compare::greater:
        meets = hi > p.n;
        break;
      case dice::Compare::greaterOrEqual:
        meets = hi >= p.n;
        break;
    }
    if (meets) return true;
  }
  return false;
}

}  // namespace

std::optional<DiceToken> scanDiceToken(std::string_view text, std::size_t& pos, Dialect dialect) {
  // The cursor is a copy, so `pos` moves only once a whole term is scanned. It must not lie beyond
  // the end of the text, where substr throws.
  Cursor c{text, pos};
  DiceToken token;
  std::size_t start = c.at;
  if (c.takeOneOf("HL")) token.prefixModifier = c.since(start);
  std::size_t count = c.at;
  c.takeDigits();
  token.count = c.since(count);
  if (!c.take('d')) return std::nullopt;
  std::size_t sides = c.at;
  if (!takeSides(c, dialect)) return std::nullopt;
  token.sides = c.since(sides);
  std::size_t suffix = c.at;
  if (c.takeOneOf("HL")) token.suffixModifier = c.since(suffix);
  std::size_t modifiers = c.at;
  // A point directly after modifier letters belongs to that modifier: d6!>5 has no success point,
  // while d6r<2>4 has the modifier r<2 and the success point >4. Each pass takes at least one
  // letter, so the loop ends.
  while (takeModifierLetters(c))
    takePoint(c);
  token.modifiers = c.since(modifiers);
  if (!token.modifiers.empty()) {
    std::size_t late = c.at;
    if (c.takeOneOf("HL")) token.lateModifier = c.since(late);
  }
  takePoints(c, token.success, token.tally);
  token.text = c.since(start);
  pos = c.at;
  return token;
}

// Tries a scan at each byte that can open a term and returns the first that succeeds, with `pos`
// just after it, or at the end of the text if there is none. Letters before a term do not hide it:
// add6 yields d6.
std::optional<DiceToken> findDiceToken(std::string_view text, std::size_t& pos, Dialect dialect) {
  for (std::size_t at = pos; at < text.size();) {
    char c = text[at];
    if (c != 'H' && c != 'L' && c != 'd' && !isDigit(c)) {
      ++at;
      continue;
    }
    if (auto token = scanDiceToken(text, at, dialect)) {
      pos = at;
      return token;
    }
    // No term starts inside a run of digits that none starts at: each
    // reaches the same byte after the run.
    if (isDigit(c)) {
      while (at < text.size() && isDigit(text[at]))
        ++at;
    } else {
      ++at;
    }
  }
  pos = text.size();
  return std::nullopt;
}

std::expected<DiceTerm, Error> readDiceTerm(const DiceToken& token, Dialect dialect) {
  DiceTerm term;
  term.text = token.text;
  if (!token.count.empty()) {
    auto count = countOf(token.count, dialect);
    if (!count) return std::unexpected(count.error());
    term.count = *count;
  }
  // Tested before the other forms, because x is neither a digit nor a set of faces and deserves
  // its own message.
  if (token.sides == "x") {
    return std::unexpected(
        Error{"dx requires a number (e.g., d20). Please use a specific die like d20 or d100"});
  }
  if (isDigit(token.sides.front())) {
    auto sides = sidesOf(token.sides, dialect);
    if (!sides) return std::unexpected(sides.error());
    term.sides = *sides;
    // Zero sides leave the faces empty, which `reachable` relies on.
    if (term.sides >= 1) term.faces = dice::numberedFaces(term.sides);
  } else {
    auto faces = dice::readFaces(token.sides, term.text);
    if (!faces) return std::unexpected(faces.error());
    term.numbered = false;
    term.faces = std::move(*faces);
  }
  // The letter after the sides wins over the one in front: Hd20L keeps L.
  std::string_view highLow =
      token.suffixModifier.empty() ? token.prefixModifier : token.suffixModifier;
  if (!highLow.empty()) term.highLow = highLow.front();
  // A late H or L is not stored in the term; it only tells the readers below that one was written.
  bool withHighLow = term.highLow != 0 || !token.lateModifier.empty();
  if (!token.modifiers.empty()) {
    // Count and faces must be set by now, as the modifiers are read against them. The success
    // points come later because this assignment replaces the whole set of modifiers.
    auto modifiers =
        dice::readModifiers(token.modifiers, term.faces, term.count, withHighLow, term.text);
    if (!modifiers) return std::unexpected(modifiers.error());
    term.modifiers = std::move(*modifiers);
  }
  if (token.success.empty() && token.tally.empty()) return term;
  if (auto read =
          dice::readSuccesses(token.success, token.tally, withHighLow, term.text, term.modifiers);
      !read)
    return std::unexpected(read.error());
  // With a tally the count can change even if no die succeeds, so only a lone success point is
  // tested.
  if (token.tally.empty() && !reachable(term)) {
    // The success point ends the text here, so cutting it off leaves the dice: 3d6>7 gives 3d6,
    // and the message suggests (3d6)>7.
    std::string_view dice =
        term.text.substr(0, term.text.size() - token.success.size() - token.tally.size());
    return dice::invalidTerm(term.text, "no die meets " + std::string(token.success) +
                                            "; the total is compared as '(" + std::string(dice) +
                                            ")" + std::string(token.success) + "'");
  }
  return term;
}

// Always succeeds: with no suffix every piece is empty and `pos` stays put. A selector without a
// number is scanned all the same and refused in readGroupSuffix.
GroupSuffix scanGroupSuffix(std::string_view text, std::size_t& pos) {
  Cursor c{text, pos};
  GroupSuffix suffix;
  std::size_t start = c.at;
  if (c.take('k')) {
    c.takeOneOf("hl");
    c.takeDigits();
  } else if (c.peek() == 'd' && c.at + 1 < text.size() &&
             (text[c.at + 1] == 'h' || text[c.at + 1] == 'l')) {
    c.at += 2;
    c.takeDigits();
  }
  suffix.selector = c.since(start);
  takePoints(c, suffix.success, suffix.tally);
  suffix.text = c.since(start);
  pos = c.at;
  return suffix;
}

std::expected<GroupSelection, Error> readGroupSuffix(const GroupSuffix& suffix,
                                                     std::string_view group) {
  GroupSelection read;
  if (std::string_view s = suffix.selector; !s.empty()) {
    // The selector is one letter in k3 and two in kh3 or dl1. A bare k keeps the highest, through
    // the last branch below.
    std::size_t letters = s.size() > 1 && !isDigit(s[1]) ? 2 : 1;
    std::string_view which = s.substr(0, letters);
    std::string_view digits = s.substr(letters);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
      return std::unexpected(Error{"invalid group selector: " + std::string(group) +
                                   " (a selector keeps or drops a number of members, as in "
                                   "{d6,d8}kh1)"});
    }
    read.selector.n = n;
    read.selector.selection = which == "kl"   ? Selection::keepLowest
                              : which == "dh" ? Selection::dropHighest
                              : which == "dl" ? Selection::dropLowest
                                              : Selection::keepHighest;
  }
  if (suffix.success.empty() && suffix.tally.empty()) return read;
  if (auto points = dice::readSuccesses(suffix.success, suffix.tally, false, group, read.points);
      !points)
    return std::unexpected(points.error());
  read.counted = true;
  return read;
}

// Three outcomes: an empty optional with `pos` unmoved when no term starts here, a term, or an
// error. In the last two `pos` is already past the term.
std::expected<std::optional<DiceTerm>, Error> readDiceTerm(std::string_view text, std::size_t& pos,
                                                           Dialect dialect) {
  auto token = scanDiceToken(text, pos, dialect);
  if (!token) return std::optional<DiceTerm>();
  auto term = readDiceTerm(*token, dialect);
  if (!term) return std::unexpected(term.error());
  return std::optional<DiceTerm>(std::move(*term));
}

}  // namespace kestrune
