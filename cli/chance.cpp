/*
 * Reads a typed comparison such as '>=15' into a Chance and writes one back, as symbols or in
 * words. One table of operators serves both ways. Parsing takes the first row whose symbol begins
 * the text and reads a number from the rest, while the writers find their row by its comparison.
 */
#include "cli/chance.h"

#include <array>
#include <charconv>
#include <utility>

#include "cli/messages.h"
#include "core/text.h"

namespace kestrune {
namespace {

struct Operator {
  std::string_view symbol;
  Comparison comparison;
  std::string_view words;
};

// Two-character operators first, so that ">=" is not read as ">".
constexpr std::array<Operator, 5> operators = {{
    {">=", Comparison::atLeast, "At least"},
    {"<=", Comparison::atMost, "At most"},
    {">", Comparison::moreThan, "More than"},
    {"<", Comparison::lessThan, "Less than"},
    {"=", Comparison::exactly, "Exactly"},
}};

// Each Comparison needs a row in the table: a value without one reaches std::unreachable, which is
// undefined behaviour.
const Operator& operatorOf(Comparison comparison) {
  for (const Operator& op : operators) {
    if (op.comparison == comparison) return op;
  }
  std::unreachable();
}

}  // namespace

std::expected<Chance, Error> parseChance(std::string_view text) {
  const Error wrong{"invalid chance: " + quotedPrefix(text) +
                    " (a comparison >=, <=, >, < or = and a whole number, as in '>=15')"};
  std::string_view rest = trimSpace(text);
  for (const Operator& op : operators) {
    if (!rest.starts_with(op.symbol)) continue;
    rest = trimSpace(rest.substr(op.symbol.size()));
    Chance chance{op.comparison, 0};
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), chance.value);
    // The number must fill the rest: '>=15x', '>=+5' and a value past 64 bits fail, while '=-2'
    // passes.
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) {
      return std::unexpected(wrong);
    }
    return chance;
  }
  return std::unexpected(wrong);
}

std::string chanceText(const Chance& chance) {
  return std::string(operatorOf(chance.comparison).symbol) + std::to_string(chance.value);
}

std::string chanceWords(const Chance& chance) {
  return std::string(operatorOf(chance.comparison).words) + " " + std::to_string(chance.value);
}

}  // namespace kestrune
