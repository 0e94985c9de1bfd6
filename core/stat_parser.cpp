/*
 * Reads an expression by recursive descent into a flat plan, whose steps point by index into its
 * tables of terms, numbers, groups, branches and bindings. readExpression sets up one parser and
 * calls parseExpression, which goes down through comparisons and the levels of binary operators to
 * a factor; parentheses, groups, lets and branches lead back up to it. They share `pos`, `depth`
 * and the plan. An operator's step follows those of its operands, while a conditional or a let
 * puts its step ahead of the part it governs and fills in the lengths once that part is read. An
 * error ends the parse.
 */
#include "core/stat_parser.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "core/bounds.h"
#include "core/dice_term.h"
#include "core/text.h"

namespace kestrune {
namespace {

// The binary levels, loosest first: each reads operands of the level after
// it, the last of them factors. A term also multiplies an operand written
// right after it, which starts with one of `juxtaposed`.
struct Level {
  std::string_view operators;
  std::string_view juxtaposed;
};
// Lowercase letters other than d are not juxtaposed, so in `let x = 2 in x` the value ends before
// `in` instead of being multiplied by a name.
constexpr Level levels[] = {{"+-", ""}, {"*/", "(0123456789dHL"}, {"^", ""}};
constexpr int levelCount = static_cast<int>(std::size(levels));

// Stands for a number of 2^63 or more; number tokens have no sign, so no smaller one is stored as
// this value.
constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();

// A number token: digits, and a point with digits only where a digit
// follows the point.
std::size_t numberLength(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && isDigit(text[end]))
    ++end;
  if (end == 0) return 0;
  // `3.5` has length 3, but `3.` has length 1 and leaves its point unread; `.5` has length 0,
  // having no digit first.
  if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
    end += 2;
    while (end < text.size() && isDigit(text[end]))
      ++end;
  }
  return end;
}

// The operator of a comparison of totals at the start of `text`, and its
// length; none where no comparison starts there.
std::pair<dice::Compare, std::size_t> compareAt(std::string_view text) {
  // The two-character operators are tried first, or `>=` would be taken as `>` and its `=` left in
  // front of the right operand.
  if (text.starts_with(">=")) return {dice::Compare::greaterOrEqual, 2};
  if (text.starts_with("<=")) return {dice::Compare::lessOrEqual, 2};
  if (text.starts_with('>')) return {dice::Compare::greater, 1};
  if (text.starts_with('<')) return {dice::Compare::less, 1};
  if (text.starts_with('=')) return {dice::Compare::equal, 1};
  return {dice::Compare::equal, 0};
}

bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}

bool isNameByte(char c) {
  return isLower(c) || isDigit(c) || c == '_';
}

// The word that starts `text`: lowercase letters, digits and _.
std::string_view wordAt(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && isNameByte(text[end]))
    ++end;
  return text.substr(0, end);
}

// A leading d is refused because it starts a dice term, and `let` and `in` because the grammar
// needs them as words of its own.
bool isName(std::string_view word) {
  return !word.empty() && isLower(word.front()) && word.front() != 'd' && word != "let" &&
         word != "in";
}

// The message in copiesOf writes this bound out as text, so the two must change together.
constexpr std::int64_t maxCopies = 1000;

std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace

// Only spaces and tabs are blanks within an expression; a line break stops the parse like other
// characters the grammar does not know.
void statParser::skipWhitespace() {
  while (pos < std::ssize(expr) && (expr[pos] == ' ' || expr[pos] == '\t'))
    ++pos;
}

// Calls that give no operator resolve to this overload through its default argument; the byte
// overload also carries the comparison operators.
void statParser::push(StepKind kind, std::uint32_t index, std::int64_t start, std::int64_t end,
                      Combiner op) {
  push(kind, index, start, end, static_cast<std::uint8_t>(op));
}

void statParser::push(StepKind kind, std::uint32_t index, std::int64_t start, std::int64_t end,
                      std::uint8_t op) {
  // Callers may pass a range whose `pos` has already run over blanks, so the ends are trimmed
  // here.
  std::string_view text = trimSpacesAndTabs(
      expr.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  // The subtraction needs the trimmed view to lie within `expr`; the 32-bit offsets hold because
  // readExpression refuses longer texts.
  auto from = static_cast<std::uint32_t>(text.data() - expr.data());
  plan.steps.push_back({kind, op, index, from, from + static_cast<std::uint32_t>(text.size())});
}

std::string_view statParser::since(std::int64_t start) const {
  return trimSpacesAndTabs(
      expr.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start)));
}

// Runs one parsing method a level deeper. The depth is lowered again whether or not the parse
// succeeds, and it is the same count that parentheses raise, so mixed nesting shares one bound.
std::expected<void, Error> statParser::nested(std::expected<void, Error> (statParser::*parse)()) {
  // Each form that holds an expression recurses; the bound keeps the stack
  // safe whatever the text.
  if (depth >= maxNesting) {
    return fail("expression nested too deeply (at most " + std::to_string(maxNesting) + " levels)");
  }
  ++depth;
  auto parsed = (this->*parse)();
  --depth;
  return parsed;
}

// Conditional and bind steps are pushed before their ends are known; this rewrites their range to
// run from `start` to the present `pos`.
void statParser::reach(std::size_t step, std::int64_t start) {
  std::string_view text = since(start);
  auto from = static_cast<std::uint32_t>(text.data() - expr.data());
  plan.steps[step].start = from;
  plan.steps[step].end = from + static_cast<std::uint32_t>(text.size());
}

// A conditional, the loosest of all: `C ? A : B`, B itself a conditional.
std::expected<void, Error> statParser::parseExpression() {
  skipWhitespace();
  const std::int64_t start = pos;
  if (auto condition = parseComparison(); !condition) return condition;
  skipWhitespace();
  // Without a `?` the comparison stands as read, and no step is added for this level.
  if (pos >= std::ssize(expr) || expr[pos] != '?') return {};
  ++pos;
  const std::size_t step = plan.steps.size();
  const auto index = static_cast<std::uint32_t>(plan.branches.size());
  // The entry is reserved before the branches are read because a nested conditional adds its own.
  // It is later reached by index, as a reference could dangle when the vector grows.
  plan.branches.push_back({});
  push(StepKind::conditional, index, start, pos);
  const std::size_t first = plan.steps.size();
  if (auto whenTrue = nested(&statParser::parseExpression); !whenTrue) return whenTrue;
  skipWhitespace();
  if (pos >= std::ssize(expr) || expr[pos] != ':')
    return fail("a conditional needs : and a second branch: " + std::string(since(start)));
  ++pos;
  const std::size_t second = plan.steps.size();
  if (auto whenFalse = nested(&statParser::parseExpression); !whenFalse) return whenFalse;
  // Each branch is recorded as its number of steps, so that it can be found or passed over. `1 > 2
  // ? 3 : 4+5` gives 1 and 3: one number, then two numbers and their combination.
  plan.branches[index] = {static_cast<std::uint32_t>(second - first),
                          static_cast<std::uint32_t>(plan.steps.size() - second)};
  reach(step, start);
  return {};
}

// Two totals compared, 1 where the comparison holds; comparisons do not
// chain.
std::expected<void, Error> statParser::parseComparison() {
  skipWhitespace();
  const std::int64_t start = pos;
  if (auto left = parseLevel(0); !left) return left;
  skipWhitespace();
  auto [op, length] = compareAt(expr.substr(static_cast<std::size_t>(pos)));
  if (length == 0) return {};
  pos += static_cast<std::int64_t>(length);
  if (auto right = parseLevel(0); !right) return right;
  // The comparison operator travels in the same byte that holds a combiner in other steps; the
  // step's kind tells which it is.
  push(StepKind::compare, 0, start, pos, static_cast<std::uint8_t>(op));
  skipWhitespace();
  auto [again, more] = compareAt(expr.substr(static_cast<std::size_t>(pos)));
  if (more == 0) return {};
  // The second comparison is read on only so that the message quotes it whole, as in `1<2<3`. Its
  // result is dropped, since the parse fails in either case.
  pos += static_cast<std::int64_t>(more);
  (void)parseLevel(0);
  return fail("comparisons do not chain: " + std::string(since(start)));
}

// Enters the grammar at `*` and `/`, so a `+` or `-` at this depth is left unread at `pos`.
std::expected<void, Error> statParser::parseTerm() {
  return parseLevel(1);
}

std::expected<void, Error> statParser::parsePower() {
  return parseLevel(2);
}

// Level 0 takes its operands from level 1, level 1 from level 2, and level 2 from parseFactor.
std::expected<void, Error> statParser::parseOperand(int level) {
  return level + 1 < levelCount ? parseLevel(level + 1) : parseFactor();
}

// The loop joins operands from the left at each level, powers included: `2^3^2` pushes 2, 3, ^, 2,
// ^ and so means (2^3)^2. Each combined step's text starts at the first operand, so `1+2+3` gives
// `1+2` and then `1+2+3`.
std::expected<void, Error> statParser::parseLevel(int level) {
  skipWhitespace();
  const std::int64_t start = pos;
  if (auto left = parseOperand(level); !left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return {};
    char c = expr[pos];
    // Stays `*` for an operand written right after another, as in `2(3+4)`. `pos` is not moved
    // then, because the character belongs to the operand itself.
    char op = '*';
    if (levels[level].operators.contains(c)) {
      op = c;
      ++pos;
    } else if (!levels[level].juxtaposed.contains(c)) {
      return {};
    }
    if (auto right = parseOperand(level); !right) return right;
    push(StepKind::combine, 0, start, pos, combinerOf(op));
  }
}

// The order of the trials matters: words come before dice, with d left to the dice, and dice come
// before plain numbers, since `2d6` also starts with digits.
std::expected<void, Error> statParser::parseFactor() {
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
    // Parentheses add no step of their own; they show only in the order of the steps inside. The
    // depth is counted here rather than through nested so that the message can speak of
    // parentheses.
    auto inner = parseExpression();
    --depth;
    if (!inner) return inner;
    skipWhitespace();
    if (pos < std::ssize(expr) && expr[pos] == ')') {
      ++pos;
      return {};
    }
    return std::unexpected(Error{"missing closing parenthesis"});
  }
  const std::int64_t start = pos;
  if (expr[pos] == '{') return nested(&statParser::parseGroup);
  // A word is scanned only where a name starts: d1d1... is a run of terms.
  if (isLower(expr[pos]) && expr[pos] != 'd') {
    std::string_view word = wordAt(expr.substr(static_cast<std::size_t>(pos)));
    pos += std::ssize(word);
    if (word == "let") return parseLet(start);
    return parseName(word, start);
  }
  auto at = static_cast<std::size_t>(pos);
  auto term = readDiceTerm(expr, at, dialect);
  // There are three outcomes: an error in a dice term, a term read, or no term here, in which case
  // the same place is tried as a number.
  if (!term) return std::unexpected(term.error());
  if (*term) {
    pos = static_cast<std::int64_t>(at);
    // Terms of equal text share one entry: `d6+d6` stores one term but pushes two dice steps with
    // the same index. The size passed in is the place that push_back then fills.
    auto [found, added] =
        termIndex.try_emplace((*term)->text, static_cast<std::uint32_t>(plan.terms.size()));
    if (added) plan.terms.push_back(std::move(**term));
    push(StepKind::dice, found->second, start, pos);
    return {};
  }
  std::string_view number = expr.substr(at, numberLength(expr.substr(at)));
  if (!number.empty()) {
    pos += std::ssize(number);
    skipWhitespace();
    if (pos < std::ssize(expr) && expr[pos] == '#') {
      // N#A alone: a group of N copies of the operand after it.
      ++pos;
      // The entry is taken before the operand is read, which may add groups of its own, and is
      // reached by index afterwards.
      const auto index = static_cast<std::uint32_t>(plan.groups.size());
      plan.groups.push_back({});
      // The operand is a single factor, so `2#d6+1` is a group of two d6 with 1 added to it.
      if (auto operand = nested(&statParser::parseFactor); !operand) return operand;
      // The count is checked after the operand so that the message can quote the whole repeat.
      auto copies = copiesOf(number, start);
      if (!copies) return std::unexpected(copies.error());
      plan.groups[index].copies = {*copies};
      plan.groups[index].repeat = true;
      push(StepKind::group, index, start, pos);
      return {};
    }
    // Goes back over the blanks skipped in looking for `#`.
    pos = start + std::ssize(number);
    if (auto booked = bookTerm(steps, number, stepsPerTerm); !booked)
      return std::unexpected(booked.error());
    auto value = decimalValue(number);
    if (!value) return std::unexpected(value.error());
    // Converting a double of 2^63 or more to a 64-bit integer is undefined, so the marker is
    // stored instead; the cast drops any fraction.
    std::int64_t n = *value >= 0x1p63 ? minValue : static_cast<std::int64_t>(*value);
    // Numbers are shared by value, not by text, so `3` and `03` have one entry.
    auto [found, added] =
        numberIndex.try_emplace(n, static_cast<std::uint32_t>(plan.numbers.size()));
    if (added) plan.numbers.push_back(n);
    push(StepKind::number, found->second, start, pos);
    return {};
  }
  const std::string character = byteAsCharacter(static_cast<unsigned char>(expr[pos]));
  // A roll names the place and quotes the character, as its arithmetic does.
  if (dialect == Dialect::roll) {
    return fail("unexpected character at position " + std::to_string(pos) + ": '" + character +
                "'");
  }
  return fail("unexpected character: " + character);
}

std::expected<std::int64_t, Error> statParser::copiesOf(std::string_view digits,
                                                        std::int64_t start) const {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars must use up all the digits: `2.5` stops at its point and is refused, and so is a
  // count too large for 64 bits.
  if (ec != std::errc{} || end != digits.data() + digits.size() || n < 1 || n > maxCopies)
    return fail("a repeat takes 1 to 1000 copies: " + std::string(since(start)));
  return n;
}

// `{A, B, ...}` and what follows its brace: each member an expression, or
// N#A for N copies of one.
std::expected<void, Error> statParser::parseGroup() {
  // `pos` must be on the opening brace. The level of nesting was already counted by the caller, so
  // members are read by parseExpression directly.
  const std::int64_t start = pos;
  ++pos;
  const auto index = static_cast<std::uint32_t>(plan.groups.size());
  plan.groups.push_back({});
  // Kept apart from the plan while members are read, since a nested group can move the plan's
  // entries. It holds one count for each member, in order: `{2#d6, d8}` gives 2 and 1.
  std::vector<std::int64_t> copies;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return fail("missing closing brace: " + std::string(since(start)));
    // A brace here comes either right after the opening one or right after a comma, and whether a
    // member has been read tells which.
    if (expr[pos] == '}') {
      ++pos;
      if (copies.empty())
        return fail("an empty group needs a member, as in {d6, d8}: " + std::string(since(start)));
      return fail("a group member is missing after a comma: " + std::string(since(start)));
    }
    const std::int64_t member = pos;
    std::string_view digits = expr.substr(static_cast<std::size_t>(pos),
                                          numberLength(expr.substr(static_cast<std::size_t>(pos))));
    std::int64_t after = pos + std::ssize(digits);
    while (after < std::ssize(expr) && (expr[after] == ' ' || expr[after] == '\t'))
      ++after;
    const bool repeated = !digits.empty() && after < std::ssize(expr) && expr[after] == '#';
    // `pos` moves only once the `#` is seen; otherwise the digits are left to be read again as
    // part of the member, as in `{2d6}`. Within braces the count covers the whole member, so
    // `{2#d6+1}` holds two copies of d6+1.
    if (repeated) pos = after + 1;
    if (auto read = parseExpression(); !read) return read;
    std::int64_t n = 1;
    if (repeated) {
      auto counted = copiesOf(digits, member);
      if (!counted) return std::unexpected(counted.error());
      n = *counted;
    }
    copies.push_back(n);
    skipWhitespace();
    if (pos < std::ssize(expr) && expr[pos] == ',') {
      ++pos;
      continue;
    }
    if (pos < std::ssize(expr) && expr[pos] == '}') {
      ++pos;
      break;
    }
    return fail("missing closing brace: " + std::string(since(start)));
  }
  auto at = static_cast<std::size_t>(pos);
  GroupSuffix suffix = scanGroupSuffix(expr, at);
  // Moved past the suffix before it is judged, so that an error quotes the suffix as well.
  pos = static_cast<std::int64_t>(at);
  auto selection = readGroupSuffix(suffix, since(start));
  if (!selection) return std::unexpected(selection.error());
  // A reference will do here, because the members are read and no more groups are added before it
  // is last used.
  PlanGroup& group = plan.groups[index];
  group.copies = std::move(copies);
  group.selector = selection->selector;
  group.counted = selection->counted;
  group.points = std::move(selection->points);
  push(StepKind::group, index, start, pos);
  return {};
}

// `let x = A in B`, `pos` past the let: A read once, B with x bound.
std::expected<void, Error> statParser::parseLet(std::int64_t start) {
  skipWhitespace();
  std::string_view name = wordAt(expr.substr(static_cast<std::size_t>(pos)));
  pos += std::ssize(name);
  if (!isName(name)) {
    return fail(
        "let needs a name: a lowercase letter other than d, then lowercase letters, digits or "
        "_, and neither let nor in: " +
        std::string(since(start)));
  }
  skipWhitespace();
  if (pos >= std::ssize(expr) || expr[pos] != '=')
    return fail("let needs = after its name: " + std::string(since(start)));
  ++pos;
  // The value is read before the name is bound, so an x inside the value of `let x = ...` means an
  // outer x or is unknown.
  if (auto bound = nested(&statParser::parseExpression); !bound) return bound;
  skipWhitespace();
  // The whole word is compared, so a word such as `inner` does not pass for `in`.
  if (wordAt(expr.substr(static_cast<std::size_t>(pos))) != "in")
    return fail("let needs in after its value: " + std::string(since(start)));
  pos += 2;
  const std::size_t step = plan.steps.size();
  // Slots number the bindings in the order they are made and are not reused, so an inner x and the
  // outer x it hides stay distinct.
  const auto slot = static_cast<std::uint32_t>(plan.bindings.size());
  plan.bindings.push_back({name, slot, 0});
  // The step stands between the value's steps and the body's. `let x = 4 in x+5` gives number,
  // bind, name, number, combine, and so a body of 3 steps.
  push(StepKind::bind, slot, start, pos);
  names.emplace_back(name, slot);
  const std::size_t body = plan.steps.size();
  auto read = nested(&statParser::parseExpression);
  // The name goes out of scope before the error check, so `names` is restored on both paths.
  names.pop_back();
  if (!read) return read;
  plan.bindings[slot].body = static_cast<std::uint32_t>(plan.steps.size() - body);
  reach(step, start);
  return {};
}

std::expected<void, Error> statParser::parseName(std::string_view name, std::int64_t start) {
  // The search runs from the innermost binding outwards: in `let x = 1 in let x = 2 in x` the last
  // x takes slot 1.
  for (auto bound = names.rbegin(); bound != names.rend(); ++bound) {
    if (bound->first == name) {
      push(StepKind::name, bound->second, start, pos);
      return {};
    }
  }
  return fail("unknown name: " + std::string(name) +
              " (a name is bound by let, as in let x = d20 in x+5)");
}

std::expected<ExpressionPlan, Error> readExpression(std::string_view text, Dialect dialect) {
  // Steps name their text by 32-bit offsets.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Error{"expression too long (at most " +
                                 std::to_string(std::numeric_limits<std::uint32_t>::max()) +
                                 " bytes)"});
  }
  // The parser and the plan keep views into `text` rather than copies, so its characters must
  // outlive the plan.
  statParser parser{text};
  parser.dialect = dialect;
  parser.plan.text = text;
  // A step takes a byte of the text at least, and an operation joins two;
  // the pages reserved beyond those used are never touched.
  parser.plan.steps.reserve(2 * text.size());
  if (auto read = parser.parseExpression(); !read) return std::unexpected(read.error());
  parser.skipWhitespace();
  // A compare point left over, where the grammar stopped or after it, would
  // compare a total, as a roll says too.
  if (parser.pos < std::ssize(text) &&
      text.find_first_of("<>=", static_cast<std::size_t>(parser.pos)) != std::string_view::npos)
    return std::unexpected(Error{std::string(comparesATotal)});
  // The grammar can stop early without an error, as at the parenthesis in `2)`, which is reported
  // at position 1, counted from 0.
  if (parser.pos < std::ssize(text)) {
    return std::unexpected(
        Error{"unexpected character at position " + std::to_string(parser.pos) + ": '" +
              byteAsCharacter(static_cast<unsigned char>(text[parser.pos])) + "'"});
  }
  // The plan is a member of a local object, which a plain return would copy, so it is moved
  // explicitly.
  return std::move(parser.plan);
}

}  // namespace kestrune
