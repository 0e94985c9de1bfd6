/*
 * Puts together the text of the dice notation sheet from one fixed block of lines, with a failure
 * message above it when there is one. It keeps no state: a call builds a new string from its
 * argument alone, so the same failure gives the same sheet.
 */
#include "app/notation.h"

namespace kestrune {

std::string notationText(const std::string& failure) {
  // An empty failure adds nothing, and the sheet then starts at its heading. Otherwise the two
  // newlines end the message and leave one blank line before the heading; the message itself goes
  // in unchanged.
  std::string text = failure.empty() ? std::string() : failure + "\n\n";
  // Adjacent literals join into one string, so a line of the sheet ends only where a newline is
  // written. The closing sentence spans two literals with none between them, and the space after
  // "history," keeps its words apart. A new entry needs its own newline, or it runs into the next
  // one.
  text +=
      "Dice notation\n"
      "d20, 3d6: one twenty-sided die; the sum of three six-sided dice\n"
      "2d20H, H2d20: roll two, keep the highest\n"
      "4d6L, L4d6: roll four, keep the lowest\n"
      "4d6kh3, 4d6k3: roll four, keep the highest three and add them\n"
      "2d20kl1: roll two, keep the lowest one\n"
      "4d6dl1: roll four, drop the lowest one (the same as 4d6kh3)\n"
      "5d10dh2: roll five, drop the highest two\n"
      "d{1,1,2,3}: a die with these faces, each equally likely\n"
      "d{-1..1}, d{1..3,5}: faces from a range of whole numbers\n"
      "4dF: four Fate dice, each d{-1,0,1}\n"
      "d%: a percentile die, d100\n"
      "d6r, d6r1: reroll while the die shows its lowest face; while it shows 1\n"
      "2d6r<=2, d8r1r8: reroll while it shows 2 or less; while it shows 1 or 8\n"
      "d20ro1, 2d6ro<=2: reroll once on a 1, or on 2 or less\n"
      "3d6!: exploding: each 6 rolls one more die, which may explode again\n"
      "d10!>=8: explode on 8 or more (compare points =8, 8, <3, <=3, >7, >=8)\n"
      "2d10!!: compound: a 10 adds the next roll into the same die\n"
      "d6!p, d6!!p: penetrating: every added die counts 1 less\n"
      "5d10!kh3: explode, then keep the three highest dice\n"
      "10d10>=8: a count of successes: the dice showing 8 or more\n"
      "8d10>=6f1: successes less one for each die showing 1 (failures)\n"
      "10d10>=8c10: a 10 counts as two successes\n"
      "10d10!10>=8: 10 again: each 10 adds a die, every die compared on its own\n"
      "12d6kh8>=5, 5d10>=6f1+2: the kept dice alone are counted\n"
      "+ - * / ^ ( ): arithmetic; ^ is a power; d6d6 multiplies\n"
      "{d12,d10,d8}: a group, the sum of its members\n"
      "{d8!,d6!}kh1: keep members, as for dice (kh k kl dh dl)\n"
      "{4#(d20+5)}>=15: the members that meet the point\n"
      "6#4d6kh3, {6#4d6kh3}kh1: six copies; the best of six\n"
      "(3d6)>=10, d20+5>=15: 1 when it holds, 0 when not\n"
      "d20+5>=15 ? 2d6 : 0: 2d6 on a hit, else 0\n"
      "let x = d20 in x+5: x is one roll of d20 wherever named\n"
      "A; B: up to four expressions compared in one window (Ctrl+Enter)\n"
      "\n"
      "Enter rolls, Ctrl+Enter opens the statistics, Up and Down recall the history, "
      "Escape closes this sheet.";
  return text;
}

}  // namespace kestrune
