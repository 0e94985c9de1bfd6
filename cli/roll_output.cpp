#include "roll_output.h"

#include <algorithm>

#include "calculations.h"
#include "text.h"

namespace kestrune {

std::expected<void, Error> checkRolledBytes(std::string_view expression, std::int64_t count) {
  const auto bytes = std::max<std::int64_t>(std::ssize(expression), 1);
  if (count > maxRolledBytes / bytes) {
    return std::unexpected(Error{"too many rolls: " + std::to_string(count) + " rolls of a " +
                                 std::to_string(bytes) + "-byte expression (at most " +
                                 std::to_string(maxRolledBytes) + " bytes in all)"});
  }
  return {};
}

namespace {

// Tabs and line breaks inside an expression would split its line or its
// fields; they are shown as the spaces they count as.
void appendField(std::string& line, std::string_view field) {
  for (char c : field)
    line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

}  // namespace

std::expected<std::string, Error> rollLine(std::string_view expression) {
  auto rolled = CalculateDice(expression);
  if (!rolled) return std::unexpected(std::move(rolled.error()));
  std::string line;
  appendField(line, trimSpace(expression));
  line += '\t';
  appendField(line, rolled->diceRolls);
  line += "\t= ";
  line += formatResult(rolled->result);
  return line;
}

}  // namespace kestrune
