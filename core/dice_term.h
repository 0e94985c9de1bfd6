#pragma once

// The one reader of a dice term, for both dialects: where a term starts and
// ends, its count, its faces and its modifiers. A roll and an analysis read
// the same grammar; the dialect says only what differs between them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "core/dice.h"
#include "core/error.h"
#include "core/selector.h"

namespace kestrune {

enum class Dialect {
  roll,        // a count of 1 or more, and dx refused by name
  statistics,  // a count of 0 or more; dx is no term
};

// The texts of a dice term as written; a part not written is empty. The
// grammar, leftmost and taking as much as it can at each part:
//   [HL]? digits* d (digits+ | % | F | {...} | x in a roll) [HL]?
//   (modifiers [HL]?)?  success-point?  (f or c points)*
// A modifier is ro? | !!?p? | k[hl]? | d[hl] with a compare point or digits;
// a selector starts with k, dh or dl, never with a d alone, so 4d6d1 stays a
// product. A minus sign belongs to a compare point only after its operator,
// so d6!-1 subtracts. An H or L after the modifiers is taken only to be
// refused.
struct DiceToken {
  std::string_view text;  // the whole term
  std::string_view prefixModifier;
  std::string_view count;
  std::string_view sides;
  std::string_view suffixModifier;
  std::string_view modifiers;  // "kh3", "r1!", or a faulty run such as "k3k2"
  std::string_view lateModifier;
  std::string_view success;  // ">=8"
  std::string_view tally;    // failure and double-success points: "f1c10"
};

// The dice term that starts at `pos`, which then moves past it; nothing, and
// `pos` unmoved, where none starts there.
std::optional<DiceToken> scanDiceToken(std::string_view text, std::size_t& pos, Dialect dialect);

// The first dice term at or after `pos`, which then moves past it.
std::optional<DiceToken> findDiceToken(std::string_view text, std::size_t& pos, Dialect dialect);

// A dice term as read, before any die is thrown or any case counted.
struct DiceTerm {
  std::string_view text;
  std::int64_t count = 1;
  std::int64_t sides = 0;  // of sides written in digits
  bool numbered = true;    // faces 1 to `sides`
  char highLow = 0;        // 'H' or 'L': the one die kept; a suffix wins over a prefix
  dice::Faces faces;       // none for sides of 0
  dice::Modifiers modifiers;
};

// Reads a scanned term: the count, then the sides, the faces, the modifiers
// and the successes, the first fault found being the one returned.
std::expected<DiceTerm, Error> readDiceTerm(const DiceToken& token, Dialect dialect);

// The dice term at `pos`, which then moves past it: nothing where none starts
// there, or the fault of the one that does.
std::expected<std::optional<DiceTerm>, Error> readDiceTerm(std::string_view text, std::size_t& pos,
                                                           Dialect dialect);

// What follows the closing brace of a group, as written: a selector (k,
// kh, kl, dh or dl and a number), then a success point and its failure and
// double-success points, scanned as a dice term's are.
struct GroupSuffix {
  std::string_view text;
  std::string_view selector;
  std::string_view success;
  std::string_view tally;
};

GroupSuffix scanGroupSuffix(std::string_view text, std::size_t& pos);

// What a group's value adds: the members its selector keeps, or their net
// successes where a success point follows.
struct GroupSelection {
  Selector selector;
  bool counted = false;
  dice::Modifiers points;
};

// Reads a scanned suffix; `group` names the whole group in a message.
std::expected<GroupSelection, Error> readGroupSuffix(const GroupSuffix& suffix,
                                                     std::string_view group);

// A compare point anywhere but after a dice term would compare a total.
inline constexpr std::string_view comparesATotal =
    "a compare point counts the dice of one term, as in 10d10>=8; the chance of a total is "
    "the statistics window's At least view";

}  // namespace kestrune
