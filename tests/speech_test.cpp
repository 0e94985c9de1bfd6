/*
 * Checks the wording handed to a screen reader, by comparing what three functions return with the
 * exact text expected. spokenCalculation takes a history entry, its rolls and its result, and is
 * tried on plain rolls and pools first, then on groups, comparisons, conditionals and bindings.
 * spokenText takes the text of figures, and spokenChance a probability. The expected texts are
 * complete, so a change to one comma or full stop, which set the reader's pauses, fails a case.
 * The tests share no state and can run in any order.
 */
#include "app/speech.h"

#include <gtest/gtest.h>

#include <string>

#include "app/history.h"

namespace kestrune {
namespace {

// One row of a table: the two texts of a history entry and the words they must become. A new form
// of roll needs only a new row, as the loops below treat all rows alike.
struct SaidCase {
  // Used only in the failure trace, so it has no effect on what is compared.
  const char* name;
  // The rolls as the history shows them: the term, a colon, then the dice with their marks, as in
  // "(4d6kh3: 6, 2, [1], 5)" where the brackets hold the dropped die.
  const char* rolls;
  // Carries its own equals sign, which is spoken as "result" or, for a pool, replaced by a count
  // such as "3 successes".
  const char* result;
  const char* said;
};

// Every mark the history draws, as a screen reader should say it: words,
// with commas and full stops between, and none of the signs a reader names
// aloud at its usual punctuation level (: ; ( ) ~ - [ ] * + =).
TEST(Speech, EveryMarkOfARollIsSaidInWords) {
  // A mark's meaning depends on the term before the colon. In 2d10!>=8 the comparison belongs to
  // the explosion, so 9, 3 and 4 add up to "result 16"; in 2d10!10>=8 the explosion has its own
  // point, 10, so >=8 counts dice and 10 and 9 give "2 successes". Failures are taken off:
  // 8d10>=6f1 has four successes and one failure, hence 3.
  const SaidCase cases[] = {
      {"plain", "(3d6: 4, 1, 6)", "= 11", "3d6, 4, 1, 6, result 11"},
      {"arithmetic", "(3d1: 1, 1, 1)+4", "= 7", "3d1, 1, 1, 1, plus 4, result 7"},
      {"no dice", "2+3*4", "= 14", "2 plus 3 times 4, result 14"},
      {"dropped", "(4d6kh3: 6, 2, [1], 5)", "= 13", "4d6kh3, 6, 2, dropped 1, 5, result 13"},
      {"rerolled", "(1d20ro1: ~1, 14)", "= 14", "1d20ro1, 1 rerolled, 14, result 14"},
      {"exploded", "(3d6!: 6!, 6!, 2, 4, 3)", "= 21",
       "3d6!, 6 exploded, 6 exploded, 2, 4, 3, result 21"},
      {"compound", "(2d10!!: 10!+4, 7)", "= 21", "2d10!!, 10 exploded, plus 4, 7, result 21"},
      {"compound twice", "(1d10!!: 10!+10!+1)", "= 21",
       "1d10!!, 10 exploded, plus 10 exploded, plus 1, result 21"},
      {"penetrating", "(1d6!p: 6!, 6!-1, 3-1)", "= 13",
       "1d6!p, 6 exploded, 6 exploded, less 1, 3 less 1, result 13"},
      {"kept chains", "(5d10!kh3: 10!+3, [2], 9, [4], 8)", "= 30",
       "5d10!kh3, 10 exploded, plus 3, dropped 2, 9, dropped 4, 8, result 30"},
      {"fate", "(4dF: -1, 0, 1, 1)", "= 1", "4dF, minus 1, 0, 1, 1, result 1"},
      {"negative result", "(1d1: 1)-4", "= -3", "1d1, 1, minus 4, result minus 3"},
      {"pool", "(8d10>=6f1: 7*, 1x, 3, 10*, 6*, 2, 9*, 5)", "= 3",
       "8d10>=6f1, 7 success, 1 failure, 3, 10 success, 6 success, 2, 9 success, 5, 3 successes"},
      {"double success", "(4d10>=8c10: 10**, 8*, 4, 2)", "= 3",
       "4d10>=8c10, 10 double success, 8 success, 4, 2, 3 successes"},
      {"one success", "(2d6>=6: 6*, 2)", "= 1", "2d6>=6, 6 success, 2, 1 success"},
      {"no success", "(2d6>=6: 1, 2)", "= 0", "2d6>=6, 1, 2, 0 successes"},
      {"ten again", "(2d10!10>=8: 10!*, 3, 9*)", "= 2",
       "2d10!10>=8, 10 exploded success, 3, 9 success, 2 successes"},
      {"pool in arithmetic", "(5d10>=6f1: 7*, 2, 3, 4, 5)+2", "= 3",
       "5d10>=6f1, 7 success, 2, 3, 4, 5, plus 2, result 3"},
      {"explosion point is no pool", "(2d10!>=8: 9!, 3, 4)", "= 16",
       "2d10!>=8, 9 exploded, 3, 4, result 16"},
      {"reroll point is no pool", "(2d6r<=2: ~1, 4, 5)", "= 9",
       "2d6r<=2, 1 rerolled, 4, 5, result 9"},
      {"negative value in arithmetic", "(1d1: 1)*(-2)", "= -2",
       "1d1, 1, times minus 2, result minus 2"},
  };
  for (const SaidCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two fields are the same for every row, so the words can differ only through the
    // rolls and the result. EXPECT rather than ASSERT lets the remaining rows run after a
    // mismatch.
    EXPECT_EQ(spokenCalculation(calculation{0, "", c.rolls, c.result}), c.said);
  }
}

// Groups, repeats, comparisons of totals, conditionals and bindings as the
// history shows them, said in words: no brace, bracket, question mark or
// comparison sign reaches the reader.
TEST(Speech, TheFormsThatCombineRollsAreSaidInWords) {
  // The end of a group has to be heard. A selector or count after the brace marks it, as in "keep
  // highest 2"; without one, "end of group" is said, so that the +2 in {(1d6: 3), (1d8: 5)}+2 is
  // not taken for part of the last member. A binding gives its value before its dice: 1, 2 and 3
  // become "x is 6, from 3d6, 1, 2, 3", while a single die is not repeated after "x is 12, from
  // 1d20".
  const SaidCase cases[] = {
      {"group kept", "{(1d12: 7), [(1d10: 2)], (1d8: 8)}kh2", "= 15",
       "group, 1d12, 7, dropped 1d10, 2, 1d8, 8, keep highest 2, result 15"},
      {"group dropping", "{[(1d6: 1)], (1d6: 5)}dl1", "= 5",
       "group, dropped 1d6, 1, 1d6, 5, drop lowest 1, result 5"},
      {"group without selector", "{(1d6: 3), (1d8: 5)}+2", "= 10",
       "group, 1d6, 3, 1d8, 5, end of group, plus 2, result 10"},
      {"members counted", "{((1d20: 12)+5 = 17)*, ((1d20: 3)+5 = 8)}>=15", "= 1",
       "group, 1d20, 12, plus 5 equals 17 success, 1d20, 3, plus 5 equals 8, count at least 15, "
       "1 success"},
      {"members with failures", "{(1d10: 10)**, (1d10: 1)x, (1d10: 6)*}>=6f1c10", "= 2",
       "group, 1d10, 10 double success, 1d10, 1 failure, 1d10, 6 success, count at least 6, "
       "failures on 1, double successes on 10, 2 successes"},
      {"nested group", "{(1d6: 4), {(1d4: 2), [(1d4: 1)]}kh1}", "= 6",
       "group, 1d6, 4, group, 1d4, 2, dropped 1d4, 1, keep highest 1, end of group, result 6"},
      {"comparison of a total", "(3d6: 4, 5, 2)>=10", "= 1", "3d6, 4, 5, 2, at least 10, result 1"},
      {"each comparison", "(1d6: 3)>2+(1d6: 1)<2+(1d6: 4)<=4+(1d6: 5)=5", "= 3",
       "1d6, 3, more than 2 plus 1d6, 1, less than 2 plus 1d6, 4, at most 4 plus 1d6, 5, equals "
       "5, result 3"},
      {"branch taken", "(1d20: 20)=20 ? (4d6: 3, 5, 1, 6)+3", "= 18",
       "1d20, 20, equals 20, true, so 4d6, 3, 5, 1, 6, plus 3, result 18"},
      {"other branch", "(1d20: 7)=20 : 0", "= 0", "1d20, 7, equals 20, false, so 0, result 0"},
      {"binding", "let x = (1d20: 12) in x+5>=15 ? (2d6: 3, 4)+3", "= 10",
       "x is 12, from 1d20. x plus 5 at least 15, true, so 2d6, 3, 4, plus 3, result 10"},
      {"binding of dice", "let x = (3d6: 1, 2, 3) in x*x-x", "= 30",
       "x is 6, from 3d6, 1, 2, 3. x times x minus x, result 30"},
      {"attack missed", "let x = (1d20: 4) in x = 20 : x+5 >= 15 : 0", "= 0",
       "x is 4, from 1d20. x equals 20, false, so x plus 5 at least 15, false, so 0, result 0"},
      {"juxtaposed terms multiply", "(1d6: 3)(1d6: 4)", "= 12", "1d6, 3, times 1d6, 4, result 12"},
      {"six scores as rolled", "{(4d6kh3: 1, 1, [1], 5), (4d6kh3: 5, 2, [1], 4)}", "= 18",
       "group, 4d6kh3, 1, 1, dropped 1, 5, 4d6kh3, 5, 2, dropped 1, 4, end of group, result 18"},
      {"success point on a die", "(1d20=20: 2) : 0", "= 0", "1d20=20, 2, false, so 0, result 0"},
      {"comparison of a bracketed total", "((3d6: 5, 1, 2))>=10", "= 0",
       "(3d6, 5, 1, 2) at least 10, result 0"},
      {"spaced binding", "let x = (3d6: 5, 1, 2) in x * x - x", "= 56",
       "x is 8, from 3d6, 5, 1, 2. x times x minus x, result 56"},
      {"numbers as members", "{3, [7]}kl1", "= 3", "group, 3, dropped 7, keep lowest 1, result 3"},
      {"exploding members", "{[(1d8!: 2)], (1d6!: 6!, 5)}kh1", "= 11",
       "group, dropped 1d8!, 2, 1d6!, 6 exploded, 5, keep highest 1, result 11"},
  };
  for (const SaidCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spokenCalculation(calculation{0, "", c.rolls, c.result}), c.said);
  }
}

TEST(Speech, FiguresAreSaidWithPausesForTheirSigns) {
  // Line breaks and upright bars become full stops, colons and parentheses become commas. A minus
  // is spoken both before a value and inside an exponent.
  const std::pair<const char*, const char*> cases[] = {
      {"At least 3: 100%\nAt most 3: 0.46% (1 in 216)",
       "At least 3, 100%. At most 3, 0.46%, 1 in 216"},
      {"Range: -3 to 3  |  Average: 0.00", "Range, minus 3 to 3. Average, 0.00"},
      {"1.337 \u00d7 10^31", "1.337 times 10 to the 31"},
      {"7.1 \u00d7 10^-30%", "7.1 times 10 to the minus 30%"},
      {"Average difference: +0.32", "Average difference, plus 0.32"},
  };
  // The source text is printed on failure because these pairs carry no name.
  for (const auto& [text, said] : cases)
    EXPECT_EQ(spokenText(text), said) << text;
}

TEST(Speech, AChanceSaysOneInNOnlyBelowOnePercent) {
  // 1/216 is about 0.463%, below one percent, so the "1 in 216" form is added.
  EXPECT_EQ(spokenChance(Probability(1, 216)), "0.46%, 1 of 216 cases, 1 in 216");
  EXPECT_EQ(spokenChance(Probability(1, 36)), "2.78%, 1 of 36 cases") << "2.78% says it all";
  // Zero is below one percent too, but no "1 in N" can express it, so that part is left out.
  EXPECT_EQ(spokenChance(Probability(0, 36)), "0%, 0 of 36 cases");
  // The count has 32 digits, more than any integer literal can hold, so it is built from a string.
  // Its inverse is about 7.48 times 10 to the minus 32, which as a percentage is 7.5 times 10 to
  // the minus 30.
  EXPECT_EQ(spokenChance(Probability(WideCount(1), WideCount("13367494538843734067838845976576"))),
            "7.5 times 10 to the minus 30%, 1 of 1.337 times 10 to the 31 cases, 1 in 1.337 "
            "times 10 to the 31")
      << "long counts are said rounded";
}

}  // namespace
}  // namespace kestrune
