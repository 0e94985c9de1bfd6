#pragma once

// The parser of the statistics dialect: reads an expression into a plan,
// refusing a text that is not one before anything is counted.

#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/expression_plan.h"

namespace kestrune {

// One parse. Each level appends its steps to `plan` in the order they are
// counted, an operator after its operands; `pos` only grows.
struct statParser {
  std::string_view expr;
  std::int64_t pos = 0;
  std::int64_t depth = 0;  // parentheses open at `pos`
  // The work of the numbers read, which bounds a text of numbers alone as
  // its counting would.
  std::int64_t steps = 0;
  ExpressionPlan plan = {};
  std::unordered_map<std::string_view, std::uint32_t> termIndex = {};
  std::unordered_map<std::int64_t, std::uint32_t> numberIndex = {};
  Dialect dialect = Dialect::statistics;
  // The names bound where `pos` is, innermost last, each with its slot.
  std::vector<std::pair<std::string_view, std::uint32_t>> names = {};

  std::expected<void, Error> parseExpression();
  std::expected<void, Error> parseTerm();
  std::expected<void, Error> parsePower();
  std::expected<void, Error> parseFactor();
  void skipWhitespace();

 private:
  std::expected<void, Error> parseComparison();
  std::expected<void, Error> parseGroup();
  std::expected<void, Error> parseLet(std::int64_t start);
  std::expected<void, Error> parseName(std::string_view name, std::int64_t start);
  std::expected<void, Error> nested(std::expected<void, Error> (statParser::*parse)());
  std::expected<std::int64_t, Error> copiesOf(std::string_view digits, std::int64_t start) const;
  std::string_view since(std::int64_t start) const;
  void reach(std::size_t step, std::int64_t start);
  std::expected<void, Error> parseLevel(int level);
  std::expected<void, Error> parseOperand(int level);
  void push(StepKind kind, std::uint32_t index, std::int64_t start, std::int64_t end,
            Combiner op = Combiner::add);
  void push(StepKind kind, std::uint32_t index, std::int64_t start, std::int64_t end,
            std::uint8_t op);
};

// Reads an expression, already trimmed, whole: the faults of its grammar
// and its dice terms, and any text the grammar leaves. A roll reads the
// forms that combine whole rolls by the same grammar, its dice terms as a
// roll reads them.
std::expected<ExpressionPlan, Error> readExpression(std::string_view text,
                                                    Dialect dialect = Dialect::statistics);

}  // namespace kestrune
