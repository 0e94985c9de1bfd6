#include "app/speech.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "app/history.h"
#include "core/calculations.h"
#include "core/odds.h"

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

// A dice term as a row shows it, "(4d6kh3: 6, 2, [1], 5)", at `open`, or
// nothing when the text there is not one.
struct ShownTerm {
  std::string_view header;
  std::string_view dice;
  std::size_t end = 0;  // just past the closing parenthesis
};

bool readGroup(std::string_view rolls, std::size_t open, ShownTerm& g) {
  if (rolls[open] != '(') return false;
  const std::size_t close = rolls.find(')', open);
  if (close == std::string_view::npos) return false;
  const std::string_view inner = rolls.substr(open + 1, close - open - 1);
  const std::size_t colon = inner.find(": ");
  if (colon == std::string_view::npos || inner.find('(') != std::string_view::npos) return false;
  g = {inner.substr(0, colon), inner.substr(colon + 2), close + 1};
  return true;
}

// The sign of a comparison at the start of `text` in words, "at least" for
// ">=", and how many characters it takes; 0 when there is none.
std::string_view comparisonWords(std::string_view text, std::size_t& length) {
  static constexpr std::pair<std::string_view, std::string_view> signs[] = {{">=", "at least"},
                                                                            {"<=", "at most"},
                                                                            {">", "more than"},
                                                                            {"<", "less than"},
                                                                            {"=", "equals"}};
  for (const auto& [sign, words] : signs) {
    if (text.starts_with(sign)) {
      length = sign.size();
      return words;
    }
  }
  length = 0;
  return {};
}

// A compare point as written, ">=8", "<3", "=5" or a bare "10", said:
// "at least 8", "less than 3", "equals 5", "on 10". `length` is how many
// characters of `text` it took; 0 when there is none.
std::string spokenPoint(std::string_view text, std::size_t& length) {
  std::size_t at = 0;
  std::string said(comparisonWords(text, at));
  if (at == 0) said = "on";
  said += ' ';
  if (at < text.size() && text[at] == '-') {
    said += "minus ";
    ++at;
  }
  const std::size_t digits = at;
  while (at < text.size() && isDigit(text[at]))
    said += text[at++];
  length = at == digits ? 0 : at;
  return length == 0 ? std::string() : said;
}

// What follows the closing brace of a group, "kh2" or ">=15f1c20", said:
// "keep highest 2", "count at least 15, failures equal 1, ...".
std::string spokenGroupSuffix(std::string_view suffix, std::size_t& length) {
  static constexpr std::pair<std::string_view, const char*> selectors[] = {{"kh", "keep highest "},
                                                                           {"kl", "keep lowest "},
                                                                           {"dh", "drop highest "},
                                                                           {"dl", "drop lowest "},
                                                                           {"k", "keep highest "}};
  for (const auto& [letters, words] : selectors) {
    if (!suffix.starts_with(letters)) continue;
    std::size_t at = letters.size();
    while (at < suffix.size() && isDigit(suffix[at]))
      ++at;
    if (at == letters.size()) continue;
    length = at;
    return words + std::string(suffix.substr(letters.size(), at - letters.size()));
  }
  std::size_t taken = 0;
  comparisonWords(suffix, taken);
  std::string said = taken == 0 ? std::string() : spokenPoint(suffix, taken);
  if (taken == 0) {
    length = 0;
    return {};
  }
  said = "count " + said;
  for (const auto& [letter, words] :
       {std::pair{'f', ", failures "}, {'c', ", double successes "}}) {
    std::size_t point = 0;
    if (taken < suffix.size() && suffix[taken] == letter) {
      const std::string more = spokenPoint(suffix.substr(taken + 1), point);
      if (point == 0) break;
      said += words + more;
      taken += 1 + point;
    }
  }
  length = taken;
  return said;
}

// Whether a member's mark, "*", "**" or "x", stands at the start of `rest`:
// it ends the member, before the comma, brace or bracket after it.
std::size_t memberMark(std::string_view rest) {
  std::size_t at = 0;
  if (rest.starts_with("**")) {
    at = 2;
  } else if (rest.starts_with("*") || rest.starts_with("x")) {
    at = 1;
  } else {
    return 0;
  }
  if (at < rest.size() && rest[at] == 'x') ++at;
  if (at == rest.size() || rest[at] == ',' || rest[at] == '}' || rest[at] == ']') return at;
  return 0;
}

std::string spokenMemberMark(std::string_view mark) {
  std::string said;
  if (mark.starts_with("**")) {
    said = " double success";
  } else if (mark.starts_with("*")) {
    said = " success";
  }
  if (mark.ends_with("x")) said += said.empty() ? " failure" : " and failure";
  return said;
}

// The value of one group of dice as a number, where it is a plain sum of
// the faces kept ("6, 2, [1], 5" is 13); absent for dice whose marks make
// it a count of successes.
std::optional<double> plainValue(std::string_view dice) {
  double value = 0;
  std::size_t at = 0;
  while (at < dice.size()) {
    std::size_t end = dice.find(", ", at);
    if (end == std::string_view::npos) end = dice.size();
    const std::string_view die = dice.substr(at, end - at);
    at = end == dice.size() ? end : end + 2;
    if (die.starts_with("[") || die.starts_with("~")) continue;
    if (die.find_first_of("*x") != std::string_view::npos) return std::nullopt;
    std::size_t from = 0;
    while (from < die.size()) {
      std::size_t plus = die.find('+', from);
      if (plus == std::string_view::npos) plus = die.size();
      std::string_view part = die.substr(from, plus - from);
      from = plus + 1;
      bool less = false;
      if (part.size() > 2 && part.ends_with("-1") && part[part.size() - 3] != '-') {
        less = true;
        part.remove_suffix(2);
      }
      if (part.ends_with("!")) part.remove_suffix(1);
      double number = 0;
      const auto [stop, fault] = std::from_chars(part.data(), part.data() + part.size(), number);
      if (fault != std::errc() || stop != part.data() + part.size()) return std::nullopt;
      value += number - (less ? 1 : 0);
    }
  }
  return value;
}

// Whether the rolls are one group of members whose value counts those that
// meet a point: "{(1d10: 9)*, (1d10: 3)}>=8".
bool countsMembers(std::string_view rolls) {
  if (!rolls.starts_with("{")) return false;
  int depth = 0;
  for (std::size_t at = 0; at < rolls.size(); ++at) {
    if (rolls[at] == '{') ++depth;
    if (rolls[at] == '}' && --depth == 0) {
      const std::string_view suffix = rolls.substr(at + 1);
      std::size_t length = 0;
      comparisonWords(suffix, length);
      if (length == 0) return false;
      return spokenGroupSuffix(suffix, length).starts_with("count ") && length == suffix.size();
    }
  }
  return false;
}

// Where the " in " of the let whose name ends at `from` stands: the first
// one that no later let claims.
std::size_t bindingEnd(std::string_view rolls, std::size_t from) {
  int open = 1;
  for (std::size_t at = from; at < rolls.size(); ++at) {
    const std::string_view rest = rolls.substr(at);
    if (rest.starts_with("let ")) ++open;
    if (rest.starts_with(" in ") && --open == 0) return at;
  }
  return std::string_view::npos;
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
    case OddsView::atLeast:
      return spokenText("At least " + std::to_string(low));
    case OddsView::atMost:
      return spokenText("At most " + std::to_string(high));
    case OddsView::exactly:
      break;
  }
  if (low == high) return spokenText("Result " + std::to_string(low));
  return spokenText("Results " + std::to_string(low) + " to " + std::to_string(high));
}

std::string spokenRolls(std::string_view rolls) {
  std::string said;
  // A pause between parts, unless the words already end in one.
  auto pause = [&said] {
    while (!said.empty() && said.back() == ' ')
      said.pop_back();
    if (!said.empty() && said.back() != ',' && said.back() != '.') said += ',';
    if (!said.empty()) said += ' ';
  };
  auto word = [&said](std::string_view words) {
    if (!said.empty() && said.back() != ' ') said += ' ';
    said += words;
    if (!said.ends_with(' ')) said += ' ';
  };
  int braces = 0;
  std::size_t i = 0;
  while (i < rolls.size()) {
    const std::string_view rest = rolls.substr(i);
    const char before = i == 0 ? ' ' : rolls[i - 1];
    ShownTerm g;
    if (readGroup(rolls, i, g)) {
      if (before == ')') {
        // Juxtaposed terms multiply: "(1d6: 3)(1d6: 4)".
        pause();
        said += "times ";
      } else if (!said.empty() && said.back() != ' ' && said.back() != '(') {
        said += ", ";
      }
      said += std::string(g.header) + ", " + spokenDice(g.dice);
      i = g.end;
      if (i < rolls.size() && rolls[i] != ')') said += ",";
      continue;
    }
    // A negative value is bracketed for the arithmetic: "(-2)".
    if (rest.starts_with("(-")) {
      const std::size_t close = rolls.find(')', i);
      if (close != std::string_view::npos &&
          rolls.substr(i + 2, close - i - 2).find_first_not_of("0123456789.e+") ==
              std::string_view::npos) {
        said += "minus " + std::string(rolls.substr(i + 2, close - i - 2));
        i = close + 1;
        continue;
      }
    }
    // "let x = (1d20: 12) in ...": the name and what its roll gave.
    if (rest.starts_with("let ") && (i == 0 || !std::isalnum(static_cast<unsigned char>(before)))) {
      const std::size_t equals = rolls.find(" = ", i + 4);
      const std::size_t in =
          equals == std::string_view::npos ? equals : bindingEnd(rolls, equals + 3);
      if (in != std::string_view::npos) {
        const std::string_view name = rolls.substr(i + 4, equals - i - 4);
        const std::string_view bound = rolls.substr(equals + 3, in - equals - 3);
        pause();
        said += std::string(name) + " is ";
        ShownTerm b;
        std::optional<double> value;
        if (readGroup(bound, 0, b) && b.end == bound.size() && !countsSuccesses(b.header))
          value = plainValue(b.dice);
        if (value && b.dice.find(", ") == std::string_view::npos) {
          said += formatResult(*value) + ", from " + std::string(b.header);
        } else if (value) {
          said += formatResult(*value) + ", from " + spokenRolls(bound);
        } else {
          said += spokenRolls(bound);
        }
        said += ". ";
        i = in + 4;
        continue;
      }
    }
    if (rest.starts_with("{")) {
      pause();
      said += "group, ";
      ++braces;
      ++i;
      continue;
    }
    if (rest.starts_with("}")) {
      --braces;
      std::size_t length = 0;
      const std::string suffix = spokenGroupSuffix(rest.substr(1), length);
      pause();
      said += suffix.empty() ? std::string("end of group") : suffix;
      i += 1 + length;
      if (i < rolls.size() && rolls[i] != ')' && rolls[i] != ',') said += ",";
      continue;
    }
    if (rest.starts_with("[")) {
      pause();
      said += "dropped ";
      ++i;
      continue;
    }
    // A member's brackets only show where it ends.
    if (rest.starts_with("]") || (braces > 0 && (rest.starts_with("(") || rest.starts_with(")")))) {
      ++i;
      continue;
    }
    if (const std::size_t mark = memberMark(rest);
        mark != 0 && braces > 0 && (before == ')' || before == ']' || isDigit(before))) {
      while (!said.empty() && (said.back() == ' ' || said.back() == ','))
        said.pop_back();
      said += spokenMemberMark(rest.substr(0, mark));
      i += mark;
      continue;
    }
    if (rest.starts_with(", ")) {
      pause();
      i += 2;
      continue;
    }
    // The conditional: its condition held ("?") or did not (":"), and the
    // branch rolled follows.
    if (rest.starts_with("?") || rest.starts_with(":")) {
      pause();
      said += rest.starts_with("?") ? "true, so " : "false, so ";
      ++i;
      continue;
    }
    if (rest.starts_with(">=") || rest.starts_with("<=") || rest.starts_with(">") ||
        rest.starts_with("<") || rest.starts_with("=")) {
      std::size_t sign = 0;
      word(comparisonWords(rest, sign));
      i += sign;
      continue;
    }
    if (rest.starts_with(" ")) {
      if (!said.empty() && said.back() != ' ') said += ' ';
      ++i;
      continue;
    }
    addSpokenSign(said, rolls[i++]);
  }
  // Signs said between parts leave a space at the end, and pauses may meet.
  std::string tidy;
  for (char c : said) {
    if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
    if (c == ',' && tidy.ends_with(" ")) tidy.pop_back();
    if (c == ',' && tidy.ends_with(",")) continue;
    tidy += c;
  }
  while (!tidy.empty() && (tidy.back() == ' ' || tidy.back() == ','))
    tidy.pop_back();
  return tidy;
}

std::string spokenCalculation(const calculation& c) {
  std::string_view result = c.result;
  if (result.starts_with("= ")) result.remove_prefix(2);
  std::string value(result);
  if (value.starts_with("-")) value = "minus " + value.substr(1);
  // A roll of one count of successes gives a number of successes.
  ShownTerm g;
  const std::string_view rolls = c.diceRolls;
  if (!rolls.empty() &&
      ((readGroup(rolls, 0, g) && g.end == rolls.size() && countsSuccesses(g.header)) ||
       countsMembers(rolls))) {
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
    } else if (rest.starts_with(": ") || rest.starts_with(" (")) {
      // "2.78% (1 in 36)": the aside is said after a pause, as what follows
      // a colon is.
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
