/*
 * Checks how dice terms are cut out of a text and turned into values. The scanning calls give the
 * pieces of a term as text, and readDiceTerm adds the checks that refuse a term with a message.
 * Each call takes the position by reference, so the tests set it to zero before a text and look at
 * where it stands afterwards. The dialect argument chooses between the reading for a roll and the
 * one for statistics, which part ways on zero counts and dx.
 */
#include "core/dice_term.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {
namespace {

// Each part of a term takes as much as it can, and a term ends where the
// grammar stops: the texts a roll and an analysis agree on.
TEST(DiceTermReader, TakesTheLongestTermThatStartsAtThePosition) {
  // An empty field means the term lacks that piece. The pieces need not add up to the term: the d
  // between count and sides belongs to neither.
  struct Case {
    std::string_view text;
    std::string_view term, count, sides, modifiers, success, tally;
  };
  // A sign is part of a term only after a comparison: 10d10=-3f compares with -3, while d6!-1 ends
  // after the exclamation mark and leaves -1 unread.
  const Case cases[] = {
      {"3d6+1", "3d6", "3", "6", "", "", ""},
      {"4d6d1", "4d6", "4", "6", "", "", ""},  // a d alone starts no selector
      {"4d6dl1", "4d6dl1", "4", "6", "dl1", "", ""},
      {"d6!-1", "d6!", "", "6", "!", "", ""},  // the minus subtracts
      {"d6!>-", "d6!>-", "", "6", "!>-", "", ""},
      {"d%r<=5!!p>90kh2", "d%r<=5!!p>90kh2", "", "%", "r<=5!!p>90kh2", "", ""},
      {"d{1,2", "d{1,2", "", "{1,2", "", "", ""},
      {"d{1,}}", "d{1,}", "", "{1,}", "", "", ""},
      {"8d10>=6f1c10", "8d10>=6f1c10", "8", "10", "", ">=6", "f1c10"},
      {"10d10=-3f", "10d10=-3f", "10", "10", "", "=-3", "f"},
      {"007d06 ", "007d06", "007", "06", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t pos = 0;
    auto token = scanDiceToken(c.text, pos, Dialect::statistics);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->text, c.term);
    EXPECT_EQ(pos, c.term.size());
    EXPECT_EQ(token->count, c.count);
    EXPECT_EQ(token->sides, c.sides);
    EXPECT_EQ(token->modifiers, c.modifiers);
    EXPECT_EQ(token->success, c.success);
    EXPECT_EQ(token->tally, c.tally);
  }
}

TEST(DiceTermReader, HighAndLowLettersAroundTheTerm) {
  std::size_t pos = 0;
  auto token = scanDiceToken("H2d20L", pos, Dialect::statistics);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->prefixModifier, "H");
  EXPECT_EQ(token->suffixModifier, "L");
  pos = 0;
  token = scanDiceToken("4d6kh3L>=5", pos, Dialect::roll);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->lateModifier, "L");
  EXPECT_EQ(token->success, ">=5");
}

TEST(DiceTermReader, NoTermLeavesThePositionWhereItWas) {
  // x3d6 and +d6 do hold a term further on, but scanDiceToken looks only at the position it is
  // given.
  for (std::string_view text : {"3d", "d", "2D6", "Hx", "H3", "x3d6", "+d6", "d-1"}) {
    SCOPED_TRACE(text);
    std::size_t pos = 0;
    EXPECT_FALSE(scanDiceToken(text, pos, Dialect::statistics).has_value());
    EXPECT_EQ(pos, 0u);
  }
  // Only a roll reads dx as a term, to refuse it by name.
  std::size_t pos = 0;
  EXPECT_FALSE(scanDiceToken("dx", pos, Dialect::statistics).has_value());
  EXPECT_TRUE(scanDiceToken("dx", pos, Dialect::roll).has_value());
  EXPECT_EQ(pos, 2u);
}

// A roll finds its terms anywhere, leftmost first, never inside one.
TEST(DiceTermReader, FindsEveryTermLeftmostFirst) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> terms;
  };
  // The literal with raw bytes is written in parts because a hex escape takes every hex digit
  // after it: "\xffd20" in one piece would draw d20 into the escape.
  const Case cases[] = {
      {"2dd6", {"d6"}},
      {"12345x6d6", {"6d6"}},
      {"(3d6)*d%+L4d6kh3", {"3d6", "d%", "L4d6kh3"}},
      {"d6d6d6", {"d6", "d6", "d6"}},
      {"\xff"
       "d20\xe9"
       "2d4",
       {"d20", "2d4"}},
      {"99999999999999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string_view> found;
    std::size_t pos = 0;
    // Each call starts where the last term ended and moves pos past the one it returns. With no
    // term left it puts pos at the end of the text, which the check after the loop relies on.
    while (auto token = findDiceToken(c.text, pos, Dialect::roll))
      found.push_back(token->text);
    EXPECT_EQ(found, c.terms);
    EXPECT_EQ(pos, c.text.size());
  }
}

// The dialects read one grammar and differ in what they accept of it.
TEST(DiceTermReader, EachDialectRefusesWhatItCannotThrowOrCount) {
  struct Case {
    std::string_view text;
    std::string roll, statistics;  // the message, or "" where it is read
  };
  const std::string dx =
      "dx requires a number (e.g., d20). Please use a specific die like d20 or d100";
  const std::string tooLong =
      "cannot convert \"99999999999999999999\" to a 64-bit integer: value out of range";
  // Zero is refused by a roll alone, while a number beyond 64 bits is refused by both dialects in
  // different words. In 0dx the count is complained of before the dx.
  const Case cases[] = {
      {"0d6", "invalid dice count: 0", ""},
      {"d0", "invalid dice sides: 0", ""},
      {"99999999999999999999d6", "invalid dice count: 99999999999999999999", tooLong},
      {"3d99999999999999999999", "invalid dice sides: 99999999999999999999", tooLong},
      {"0dx", "invalid dice count: 0", "no term"},
      {"2dx", dx, "no term"},
      {"d6r7", "invalid dice term: d6r7 (the reroll matches no face)",
       "invalid dice term: d6r7 (the reroll matches no face)"},
      {"4d6k3k2", "invalid dice term: 4d6k3k2 (one selector at most)",
       "invalid dice term: 4d6k3k2 (one selector at most)"},
      {"4d6kh3", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (Dialect dialect : {Dialect::roll, Dialect::statistics}) {
      const std::string& expected = dialect == Dialect::roll ? c.roll : c.statistics;
      std::size_t pos = 0;
      auto term = readDiceTerm(c.text, pos, dialect);
      if (expected == "no term") {
        // The result has two layers: the outer one holds a value unless there was an error, and
        // the inner one is empty where no term starts.
        ASSERT_TRUE(term.has_value());
        EXPECT_FALSE(term->has_value());
      } else if (expected.empty()) {
        ASSERT_TRUE(term.has_value()) << term.error().message;
        EXPECT_TRUE(term->has_value());
      } else {
        ASSERT_FALSE(term.has_value());
        EXPECT_EQ(term.error().message, expected);
      }
    }
  }
  std::size_t pos = 0;
  auto term = readDiceTerm("L4d6kh3", pos, Dialect::statistics);
  ASSERT_FALSE(term.has_value());
  EXPECT_EQ(term.error().message, "invalid dice term: L4d6kh3 (H or L cannot go with a selector)");
  pos = 0;
  auto high = readDiceTerm("H2d20L", pos, Dialect::statistics);
  ASSERT_TRUE(high.has_value() && high->has_value());
  EXPECT_EQ((*high)->highLow, 'L') << "a suffix wins over a prefix";
  EXPECT_EQ((*high)->count, 2);
}

}  // namespace
}  // namespace kestrune
