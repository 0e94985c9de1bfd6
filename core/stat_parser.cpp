#include "stat_parser.h"

#include <limits>
#include <string>
#include <utility>

#include "bounds.h"
#include "dice_term.h"
#include "text.h"

namespace kestrune {
namespace {

// The binary levels, loosest first: each reads operands of the level after
// it, the last of them factors. A term also multiplies an operand written
// right after it, which starts with one of `juxtaposed`.
struct Level {
  std::string_view operators;
  std::string_view juxtaposed;
};
constexpr Level levels[] = {{"+-", ""}, {"*/", "(0123456789dHL"}, {"^", ""}};
constexpr int levelCount = static_cast<int>(std::size(levels));

constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();

// A number token: digits, and a point with digits only where a digit
// follows the point.
std::size_t numberLength(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && isDigit(text[end]))
    ++end;
  if (end == 0) return 0;
  if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
    end += 2;
    while (end < text.size() && isDigit(text[end]))
      ++end;
  }
  return end;
}

}  // namespace

void statParser::skipWhitespace() {
  while (pos < std::ssize(expr) && (expr[pos] == ' ' || expr[pos] == '\t'))
    ++pos;
}

void statParser::push(StepKind kind, std::uint32_t index, std::int64_t start, std::int64_t end,
                      Combiner op) {
  std::string_view text = trimSpacesAndTabs(
      expr.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  auto from = static_cast<std::uint32_t>(text.data() - expr.data());
  plan.steps.push_back({kind, static_cast<std::uint8_t>(op), index, from,
                        from + static_cast<std::uint32_t>(text.size())});
}

std::expected<void, Error> statParser::parseExpression() {
  return parseLevel(0);
}

std::expected<void, Error> statParser::parseTerm() {
  return parseLevel(1);
}

std::expected<void, Error> statParser::parsePower() {
  return parseLevel(2);
}

std::expected<void, Error> statParser::parseOperand(int level) {
  return level + 1 < levelCount ? parseLevel(level + 1) : parseFactor();
}

std::expected<void, Error> statParser::parseLevel(int level) {
  skipWhitespace();
  const std::int64_t start = pos;
  if (auto left = parseOperand(level); !left) return left;
  while (true) {
    skipWhitespace();
    if (pos >= std::ssize(expr)) return {};
    char c = expr[pos];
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
  auto at = static_cast<std::size_t>(pos);
  auto term = readDiceTerm(expr, at, Dialect::statistics);
  if (!term) return std::unexpected(term.error());
  if (*term) {
    pos = static_cast<std::int64_t>(at);
    auto [found, added] =
        termIndex.try_emplace((*term)->text, static_cast<std::uint32_t>(plan.terms.size()));
    if (added) plan.terms.push_back(std::move(**term));
    push(StepKind::dice, found->second, start, pos);
    return {};
  }
  std::string_view number = expr.substr(at, numberLength(expr.substr(at)));
  if (!number.empty()) {
    pos += std::ssize(number);
    if (auto booked = bookTerm(steps, number, stepsPerTerm); !booked)
      return std::unexpected(booked.error());
    auto value = decimalValue(number);
    if (!value) return std::unexpected(value.error());
    std::int64_t n = *value >= 0x1p63 ? minValue : static_cast<std::int64_t>(*value);
    auto [found, added] =
        numberIndex.try_emplace(n, static_cast<std::uint32_t>(plan.numbers.size()));
    if (added) plan.numbers.push_back(n);
    push(StepKind::number, found->second, start, pos);
    return {};
  }
  return std::unexpected(
      Error{"unexpected character: " + byteAsCharacter(static_cast<unsigned char>(expr[pos]))});
}

std::expected<ExpressionPlan, Error> readExpression(std::string_view text) {
  // Steps name their text by 32-bit offsets.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Error{"expression too long (at most " +
                                 std::to_string(std::numeric_limits<std::uint32_t>::max()) +
                                 " bytes)"});
  }
  statParser parser{text};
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
  if (parser.pos < std::ssize(text)) {
    return std::unexpected(
        Error{"unexpected character at position " + std::to_string(parser.pos) + ": '" +
              byteAsCharacter(static_cast<unsigned char>(text[parser.pos])) + "'"});
  }
  return std::move(parser.plan);
}

}  // namespace kestrune
