#include "speech.h"

#include <cctype>

#include "history.h"
#include "odds.h"

namespace kestrune {

namespace {

bool isDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// One die as the roll shows it, "~1", "6!", "6!-1", "8*", "10**", "1x",
// "-1", said in words.
std::string spokenDie(std::string_view die) {
  std::string said;
  std::size_t at = 0;
  bool rerolled = false;
  if (at < die.size() && die[at] == '~') {
    rerolled = true;
    ++at;
  }
  if (at < die.size() && die[at] == '-') {
    said += "minus ";
    ++at;
  }
  while (at < die.size() && (isDigit(die[at]) || die[at] == '.'))
    said += die[at++];
  if (rerolled) said += " rerolled";
  if (at < die.size() && die[at] == '!') {
    said += " exploded";
    ++at;
  }
  if (die.substr(at).starts_with("-1")) {
    said += said.ends_with("exploded") ? ", less 1" : " less 1";
    at += 2;
  }
  const std::string_view mark = die.substr(at);
  if (mark.starts_with("**")) {
    said += " double success";
  } else if (mark.starts_with("*")) {
    said += " success";
  }
  if (mark.ends_with("x")) said += mark.starts_with("*") ? " and failure" : " failure";
  return said;
}

// The dice of one group, "6, 2, [1], 5" or "10!+3, [2]": a die and what a
// compound explosion or a selector added to it are joined by "+".
std::string spokenDice(std::string_view dice) {
  std::string said;
  std::size_t at = 0;
  while (at < dice.size()) {
    std::size_t end = dice.find(", ", at);
    if (end == std::string_view::npos) end = dice.size();
    std::string_view die = dice.substr(at, end - at);
    if (!said.empty()) said += ", ";
    const bool dropped = die.starts_with("[") && die.ends_with("]");
    if (dropped) {
      said += "dropped ";
      die = die.substr(1, die.size() - 2);
    }
    // "10!+3": the faces of one die, added up.
    std::size_t from = 0;
    for (;;) {
      const std::size_t plus = die.find('+', from);
      said += spokenDie(die.substr(from, plus == std::string_view::npos ? plus : plus - from));
      if (plus == std::string_view::npos) break;
      said += ", plus ";
      from = plus + 1;
    }
    at = end == dice.size() ? end : end + 2;
  }
  return said;
}

// The arithmetic between the groups, one sign at a time.
void addSpokenSign(std::string& said, char c) {
  const char* word = nullptr;
  switch (c) {
    case '+':
      word = "plus";
      break;
    case '-':
      word = "minus";
      break;
    case '*':
      word = "times";
      break;
    case '/':
      word = "divided by";
      break;
    case '^':
      word = "to the power";
      break;
    default:
      said += c;
      return;
  }
  if (!said.empty() && said.back() != ' ' && said.back() != '(') said += ' ';
  said += word;
  said += ' ';
}

// Whether the header of a group, "10d10>=8" or "5d10!10>=6f1", counts
// successes: it has a compare point that does not belong to an explosion
// or a reroll, which stand right after "!", "!p", "r" or "ro".
bool countsSuccesses(std::string_view header) {
  const std::size_t sign = header.find_last_of("<>=");
  if (sign == std::string_view::npos) return false;
  const std::size_t start = header.find_last_not_of("<>=", sign);
  if (start == std::string_view::npos) return false;
  const char before = header[start];
  return before != '!' && before != 'p' && before != 'r' && before != 'o';
}

// A group "(4d6kh3: 6, 2, [1], 5)" at `open`, or nothing when the text
// there is not one.
struct group {
  std::string_view header;
  std::string_view dice;
  std::size_t end = 0;  // just past the closing parenthesis
};

bool readGroup(std::string_view rolls, std::size_t open, group& g) {
  if (rolls[open] != '(') return false;
  const std::size_t close = rolls.find(')', open);
  if (close == std::string_view::npos) return false;
  const std::string_view inner = rolls.substr(open + 1, close - open - 1);
  const std::size_t colon = inner.find(": ");
  if (colon == std::string_view::npos || inner.find('(') != std::string_view::npos) return false;
  g = {inner.substr(0, colon), inner.substr(colon + 2), close + 1};
  return true;
}

}  // namespace

std::string spokenChance(const Probability& chance) {
  std::string said = spokenText(chance.percentText()) + ", " +
                     spokenText(chance.casesText(spokenDigits)) + " of " +
                     spokenText(chance.totalText(spokenDigits)) + " cases";
  if (!chance.none() && chance.percent() < 1)
    said += ", " + spokenText(chance.oneInText(spokenDigits));
  return said;
}

std::string spokenResults(std::int64_t low, std::int64_t high, OddsView view) {
  switch (view) {
    case OddsView::AtLeast:
      return spokenText("At least " + std::to_string(low));
    case OddsView::AtMost:
      return spokenText("At most " + std::to_string(high));
    case OddsView::Exactly:
      break;
  }
  if (low == high) return spokenText("Result " + std::to_string(low));
  return spokenText("Results " + std::to_string(low) + " to " + std::to_string(high));
}

std::string spokenRolls(std::string_view rolls) {
  std::string said;
  std::size_t i = 0;
  while (i < rolls.size()) {
    group g;
    if (!readGroup(rolls, i, g)) {
      // A negative value is bracketed for the arithmetic: "(-2)".
      if (rolls.substr(i).starts_with("(-")) {
        std::size_t close = rolls.find(')', i);
        if (close != std::string_view::npos &&
            rolls.substr(i + 2, close - i - 2).find_first_not_of("0123456789.e+") ==
                std::string_view::npos) {
          said += "minus " + std::string(rolls.substr(i + 2, close - i - 2));
          i = close + 1;
          continue;
        }
      }
      addSpokenSign(said, rolls[i++]);
      continue;
    }
    if (!said.empty() && said.back() != ' ' && said.back() != '(') said += ", ";
    said += std::string(g.header) + ", " + spokenDice(g.dice);
    i = g.end;
    if (i < rolls.size() && rolls[i] != ')') said += ",";
  }
  // Signs said between parts leave a space at the end.
  while (!said.empty() && said.back() == ' ')
    said.pop_back();
  return said;
}

std::string spokenCalculation(const calculation& c) {
  std::string_view result = c.result;
  if (result.starts_with("= ")) result.remove_prefix(2);
  std::string value(result);
  if (value.starts_with("-")) value = "minus " + value.substr(1);
  // A roll of one count of successes gives a number of successes.
  group g;
  const std::string_view rolls = c.diceRolls;
  if (!rolls.empty() && readGroup(rolls, 0, g) && g.end == rolls.size() &&
      countsSuccesses(g.header)) {
    return spokenRolls(rolls) + ", " + value + (value == "1" ? " success" : " successes");
  }
  return spokenRolls(rolls) + ", result " + value;
}

std::string spokenText(std::string_view text) {
  std::string said;
  auto pause = [&said](const char* mark) {
    while (!said.empty() && said.back() == ' ')
      said.pop_back();
    if (!said.empty() && said.back() != '.' && said.back() != ',') said += mark;
    said += ' ';
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\n") || rest.starts_with("; ") || rest.starts_with("  |  ")) {
      pause(".");
      i += rest.starts_with("\n") ? 1 : rest.starts_with("; ") ? 2 : 5;
    } else if (rest.starts_with(": ")) {
      pause(",");
      i += 2;
    } else if (rest.starts_with(" (")) {
      // "2.78% (1 in 36)": the aside is said after a pause.
      pause(",");
      i += 2;
    } else if (rest.starts_with(")")) {
      ++i;
    } else if (rest.starts_with(" \u00d7 10^")) {
      said += " times 10 to the ";
      i += std::string_view(" \u00d7 10^").size();
    } else if (rest.starts_with("-") && (said.empty() || said.back() == ' ') && rest.size() > 1 &&
               isDigit(rest[1])) {
      said += "minus ";
      ++i;
    } else if (rest.starts_with("+") && (said.empty() || said.back() == ' ') && rest.size() > 1 &&
               isDigit(rest[1])) {
      said += "plus ";
      ++i;
    } else {
      said += text[i++];
    }
  }
  while (!said.empty() && (said.back() == ' ' || said.back() == ','))
    said.pop_back();
  return said;
}

}  // namespace kestrune
