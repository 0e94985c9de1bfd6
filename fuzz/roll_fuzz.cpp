#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/calculations.h"

namespace {

// The program's messages start with a small letter and end without a full
// stop; anything else is a message made by accident. A number literal quoted
// at the end may itself end in a point ("invalid number: 5.").
void checkMessage(const kestrune::Error& error) {
  std::string_view message = error.message;
  if (message.empty() || message.front() < 'a' || message.front() > 'z') std::abort();
  if (message.back() == '.' && !message.starts_with("invalid number: ")) std::abort();
}

// The dice as data match the term they came from: every die rolled is
// there (and the faces a reroll or an explosion added), each within the
// sides where they are numbered (dice with faces of their own list them),
// with a mark of whether it counts.
void checkTerms(const kestrune::DiceRoll& roll) {
  for (const kestrune::RolledTerm& term : roll.terms) {
    if (term.faces.size() < static_cast<std::size_t>(term.count)) std::abort();
    if (term.kept.size() != term.faces.size() || term.text.empty()) std::abort();
    if (term.dice.size() != term.faces.size() || term.sides < 1) std::abort();
    for (std::int64_t face : term.faces) {
      if (term.faceRanges.empty() && (face < 1 || face > term.sides)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto roll = kestrune::CalculateDice(text); !roll) {
    checkMessage(roll.error());
  } else if (roll->diceRolls.empty()) {
    std::abort();
  } else {
    checkTerms(*roll);
    kestrune::formatResult(roll->result);
  }
  if (auto value = kestrune::evaluateMathExpression(text); !value) {
    checkMessage(value.error());
  } else {
    kestrune::formatResult(*value);
  }
  return 0;
}
