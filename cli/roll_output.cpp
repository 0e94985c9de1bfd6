/*
 * Turns finished rolls into text, JSON or tab-separated rows, returned as strings for the caller
 * to print, and checks the size of a request before anything is rolled. JSON and table rows take
 * the result through the same conversion and so agree on it, while text uses formatResult. Table
 * fields match their header by position only.
 */
#include "cli/roll_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.h"

namespace kestrune {

// Divides the limit rather than multiplying count by the length, so a huge count cannot overflow.
// Rounding down loses nothing: with a limit of 100 and 7 bytes, 100 / 7 is 14, and 15 rolls would
// make 105. An empty expression counts as one byte, which also avoids dividing by zero.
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

// Whole doubles from -2^63 up to below 2^63 are 64-bit integers exactly.
bool isInteger(double value) {
  // 2^63 itself is excluded because it is one past the largest int64_t, and the cast in resultJson
  // would be undefined. Negative zero is turned down since an integer would lose its sign.
  return std::isfinite(value) && value == std::trunc(value) && value >= -0x1p63 && value < 0x1p63 &&
         !(value == 0 && std::signbit(value));
}

// 14.0 becomes the integer 14, 2.5 stays a double, and infinity or NaN becomes a string, because
// JSON has no number for them and the library would write null.
nlohmann::ordered_json resultJson(double value) {
  if (isInteger(value)) return static_cast<std::int64_t>(value);
  if (std::isfinite(value)) return value;
  return formatResult(value);
}

}  // namespace

// A string is taken out as it is, since dump() would put quotes around it.
std::string exactResult(double value) {
  const nlohmann::ordered_json result = resultJson(value);
  return result.is_string() ? result.get<std::string>() : result.dump();
}

// Ends without a line break, which the caller adds; rollJson and rollTableRows end their own
// lines.
std::string rollText(std::string_view expression, const DiceRoll& roll) {
  std::string line;
  appendField(line, trimSpace(expression));
  line += '\t';
  appendField(line, roll.diceRolls);
  line += "\t= ";
  line += formatResult(roll.result);
  return line;
}

namespace {

const char* stateName(DieState state) {
  switch (state) {
    case DieState::kept:
      return "kept";
    case DieState::dropped:
      return "dropped";
    case DieState::rerolled:
      return "rerolled";
  }
  return "";
}

// The marks of a die, in the order the roll's columns name them.
std::array<std::pair<const char*, bool>, 4> marksOf(const RolledDie& die) {
  // rollTableRows writes these flags without their names, so a change of order or a new mark has
  // to be made in rollTableHeader as well. In rollJson the names are the keys.
  return {{{"exploded", die.exploded},
           {"success", die.success},
           {"failure", die.failure},
           {"doubleSuccess", die.doubleSuccess}}};
}

}  // namespace

// ordered_json keeps keys as inserted, so the order of these statements is the order of the
// output. Bytes that are not valid UTF-8 are replaced when dumping; the default handler would
// throw.
std::string rollJson(std::string_view expression, const DiceRoll& roll,
                     std::optional<std::int64_t> line) {
  nlohmann::ordered_json json;
  if (line) json["line"] = *line;
  json["expression"] = trimSpace(expression);
  json["diceRolls"] = roll.diceRolls;
  json["result"] = resultJson(roll.result);
  json["terms"] = nlohmann::ordered_json::array();
  for (const RolledTerm& term : roll.terms) {
    nlohmann::ordered_json dice = nlohmann::ordered_json::array();
    for (const RolledDie& die : term.dice) {
      nlohmann::ordered_json object = {{"face", die.face},
                                       {"kept", die.state == DieState::kept},
                                       {"counts", die.counts},
                                       {"state", stateName(die.state)}};
      // A mark is written only where the die has it.
      for (const auto& [name, marked] : marksOf(die))
        if (marked) object[name] = true;
      dice.push_back(std::move(object));
    }
    nlohmann::ordered_json object = {
        {"term", term.text}, {"count", term.count}, {"sides", term.sides}};
    if (!term.faceRanges.empty()) {
      nlohmann::ordered_json faces = nlohmann::ordered_json::array();
      for (const auto& [lo, hi] : term.faceRanges)
        faces.push_back({lo, hi});
      object["faces"] = std::move(faces);
    }
    object["dice"] = std::move(dice);
    json["terms"].push_back(std::move(object));
  }
  // Groups and bindings only where the expression writes them, so that a
  // roll of dice terms alone reads as it always has.
  if (!roll.groups.empty()) {
    json["groups"] = nlohmann::ordered_json::array();
    for (const RolledGroup& group : roll.groups) {
      nlohmann::ordered_json members = nlohmann::ordered_json::array();
      for (const RolledMember& member : group.members) {
        nlohmann::ordered_json object = {{"member", member.text},
                                         {"value", resultJson(member.value)},
                                         {"kept", member.kept},
                                         {"successes", member.successes},
                                         {"terms", nlohmann::ordered_json::array()}};
        // Terms are named by number instead of repeating their dice: firstTerm 2 with termCount 3
        // gives [2,3,4].
        for (std::size_t t = 0; t < member.termCount; ++t)
          object["terms"].push_back(member.firstTerm + t);
        members.push_back(std::move(object));
      }
      json["groups"].push_back({{"group", group.text},
                                {"value", resultJson(group.value)},
                                {"members", std::move(members)}});
    }
  }
  if (!roll.bindings.empty()) {
    json["bindings"] = nlohmann::ordered_json::array();
    for (const RolledBinding& binding : roll.bindings)
      json["bindings"].push_back({{"name", binding.name}, {"value", resultJson(binding.value)}});
  }
  // Every character beyond ASCII is escaped, whatever the locale.
  return json.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

// `lines` must be true exactly when the rows are given a line number, or the columns shift by one.
std::string rollTableHeader(bool lines) {
  return std::string(lines ? "line\t" : "") +
         "roll\texpression\tresult\tterm\tface\tkept\tcounts\tstate\texploded\tsuccess\tfailure\t"
         "doubleSuccess\n";
}

std::string rollTableRows(std::string_view expression, const DiceRoll& roll, std::int64_t number,
                          std::optional<std::int64_t> line) {
  // The fields shared by all rows of this roll are built once and repeated before each die.
  std::string start = line ? std::to_string(*line) + "\t" : "";
  start += std::to_string(number) + "\t";
  appendField(start, trimSpace(expression));
  start += "\t" + exactResult(roll.result) + "\t";
  // A roll without terms still gets one row, so its result is not lost; the fields from term on
  // stay empty.
  if (roll.terms.empty()) return start + "\t\t\t\t\t\t\t\t\n";
  std::string rows;
  for (const RolledTerm& term : roll.terms) {
    for (const RolledDie& die : term.dice) {
      rows += start;
      appendField(rows, term.text);
      rows += "\t" + std::to_string(die.face) + "\t" +
              (die.state == DieState::kept ? "true" : "false") + "\t" + std::to_string(die.counts) +
              "\t" + stateName(die.state);
      for (const auto& [name, marked] : marksOf(die))
        rows += marked ? "\ttrue" : "\tfalse";
      rows += "\n";
    }
  }
  return rows;
}

}  // namespace kestrune
