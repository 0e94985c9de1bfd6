#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace kestrune {

// Evaluates a plain arithmetic text (numbers, + - * / ^, prefix minus,
// parentheses) to one double.
std::expected<double, Error> evaluateMathExpression(std::string_view expr);

// What became of one face thrown: it counts towards its term, a selector
// (or H or L) dropped its die, or a reroll threw it away.
enum class DieState { kept, dropped, rerolled };

// One face thrown, as data. `counts` is what it adds to its term's value
// when kept: the face, or 1 less on a die a penetrating explosion added; in
// a count of successes its net successes (1, 2 for a double success, less 1
// for a failure), which a compound die carries on its last face. A face
// rerolled away counts 0. The marks say what the face did.
struct RolledDie {
  std::int64_t face = 0;
  std::int64_t counts = 0;
  DieState state = DieState::kept;
  bool exploded = false;
  bool success = false;
  bool failure = false;
  bool doubleSuccess = false;  // a success that counts 2
};

// One dice term as rolled: the term as written, every die in the order
// rolled, and which of them count towards the term's value (for H and L the
// one die kept, the earlier of equal dice). `sides` is the number of faces of
// one die (100 for d%, 3 for dF, 4 for d{1,1,2,3}); dice whose faces are
// written out (dF, d{...}) list them in `faceRanges`, each range once for
// every time it is written. `dice` holds every face thrown with what it
// counts, in the order of `faces`.
struct RolledTerm {
  std::string text;
  std::int64_t count = 0;
  std::int64_t sides = 0;
  std::vector<std::int64_t> faces;
  std::vector<bool> kept;
  std::vector<RolledDie> dice = {};
  std::vector<std::pair<std::int64_t, std::int64_t>> faceRanges = {};
};

// The forms that combine whole rolls, and how a roll shows them. A text
// without them is rolled as it always was, term by term; one with them is
// read by the grammar the statistics read (stat_parser.h) and rolled step
// by step, each part shown where it is written:
//
//   {A, B, ...}   a group: each member shown as rolled, a member that is
//                 not one dice term or number bracketed with its value,
//                 members dropped by a selector in brackets, the suffix as
//                 written:  {(1d12: 7), [(1d10: 2)], (1d8: 8)}kh2
//                           {((1d20: 12)+5 = 17)*, ((1d20: 3)+5 = 8)}>=15
//                 a member that meets a success point carries * (** for a
//                 double success), one that meets a failure point x.
//   N#A           alone, a group of N copies of the operand after #
//                 (6#4d6kh3 is {4d6kh3, ...} shown with its six members);
//                 in a group, N members, each copy of the whole member.
//   A >= B ...    the two sides shown as rolled, the comparison as written;
//                 its value is 1 or 0.
//   C ? A : B     the condition, then only the branch rolled:
//                 (1d20: 20)=20 ? (4d6: 3, 5, 1, 6)+3    (A taken)
//                 (1d20: 7)=20 : 0                       (B taken)
//   let x = A in B
//                 A rolled once where it is bound; B shows its names as
//                 written:  let x = (1d20: 12) in x+5>=15 ? (2d6: 3, 4)+3
//   d6d6          juxtaposed dice terms multiply, in both forms of text:
//                 (1d6: 3)(1d6: 4) = 12.
//
// The messages of these forms, the part named after the colon:
//   "an empty group needs a member, as in {d6, d8}: {}"
//   "a group member is missing after a comma: {d6,}"
//   "missing closing brace: {d6"
//   "a repeat takes 1 to 1000 copies: 0#d6"
//   "unknown name: y (a name is bound by let, as in let x = d20 in x+5)"
//   "comparisons do not chain: 1 < 2 < 3"
//   "a conditional needs : and a second branch: d6>3 ? 1"
//   "let needs a name: a lowercase letter other than d, then lowercase
//    letters, digits or _, and neither let nor in: let in"
//   "let needs = after its name: let x"
//   "let needs in after its value: let x = d6"
//   "invalid dice term: 3d6>=10 (no die meets >=10; the total is compared
//    as '(3d6)>=10')"
//   "invalid group selector: {d6,d8}k (a selector keeps or drops a number
//    of members, as in {d6,d8}kh1)"
// A text with these forms that the grammar cannot read gets the grammar's
// message; a roll names a character it cannot read by its place,
// "unexpected character at position 4: '.'", where the statistics say
// "unexpected character: .". A text without them keeps the messages of the
// roll of terms. The grammar has no minus before an operand (-d20), which
// only a text without these forms may write.
//
// And a roll that would throw more than maxDicePerRoll dice in all, its
// repeats and groups included, names the term that passes the bound:
//   "too many dice: 1000d6 would throw more than 1000 in all (at most 1000
//    in one roll)"
// or roll more than maxDicePerRoll members, each copy of a repeat one:
//   "too many members: 1000#(1000#1) would roll more than 1000 in all"
// The roll's record lists every group (DiceRoll::groups, in the order
// rolled, an inner group before the one holding it) with its members, each
// with its value, whether it is kept, its net successes and the terms it
// threw, and every binding with the value its roll gave.

// A group as rolled: each member's value, whether it counts towards the
// group (a selector keeps it), its net successes where the group counts
// them, and the terms (indices into DiceRoll::terms) rolled for it.
struct RolledMember {
  std::string text;
  double value = 0;
  bool kept = true;
  std::int64_t successes = 0;
  std::size_t firstTerm = 0;
  std::size_t termCount = 0;
};

struct RolledGroup {
  std::string text;  // as written, or N#A for a repeat alone
  double value = 0;
  std::vector<RolledMember> members;
};

// A name bound by let, and the value its roll gave.
struct RolledBinding {
  std::string name;
  double value = 0;
};

// One roll: the value of the expression and the text that shows every die,
// with its terms as data, left to right, and its groups and bindings in
// the order they were rolled.
struct DiceRoll {
  double result = 0;
  std::string diceRolls;
  std::vector<RolledTerm> terms;
  std::vector<RolledGroup> groups = {};
  std::vector<RolledBinding> bindings = {};
};

// Rolls every dice term of `expression` and evaluates the arithmetic left.
std::expected<DiceRoll, Error> CalculateDice(std::string_view expression);

// A value in the general format with the shortest digits: 7, 3.5, 1e+06,
// 1.5e+300, +Inf, -Inf, NaN, -0.
std::string formatResult(double value);

// Restarts the generator from `seed`: from then on the same rolls follow on
// every run of the same build. The generator is otherwise seeded from the
// clock when the program starts.
void seedRolls(std::uint64_t seed);

// Most dice one roll may throw, over all its terms together. Every die is
// kept and shown, so this bounds the time of a roll and the width of its
// history row.
inline constexpr std::int64_t maxDicePerRoll = 1000;

}  // namespace kestrune
