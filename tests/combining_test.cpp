// The forms that combine whole rolls, in both dialects: groups with their
// selectors and success points, repeats, comparisons of totals,
// conditionals and bindings. Their counts against known figures and
// against the dice terms they equal; their rolls against the support of
// their counts, the record of each roll against its result; and the
// messages of what is malformed.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "calculations.h"
#include "count.h"
#include "statistics.h"

namespace kestrune {
namespace {

using Big = boost::multiprecision::cpp_int;
using Cases = std::map<std::int64_t, Big>;

struct Counted {
  Cases cases;
  Big total;
};

Counted counted(const std::string& text) {
  auto stats = CalculateDiceStatistics(text);
  EXPECT_TRUE(stats.has_value()) << text << ": " << (stats ? "" : stats.error().message);
  Counted c;
  if (!stats) return c;
  if (stats->IsWide()) {
    for (const auto& [value, count] : stats->WideResults)
      c.cases[value] = Big(countText(count));
  } else {
    for (const auto& [value, count] : stats->Results)
      c.cases[value] = Big(countText(count));
  }
  for (const auto& [value, count] : c.cases)
    c.total += count;
  return c;
}

// The chances of a distribution, which two counts in different totals share.
std::map<std::int64_t, double> chances(const Counted& c) {
  std::map<std::int64_t, double> p;
  for (const auto& [value, count] : c.cases)
    p[value] = static_cast<double>(count) / static_cast<double>(c.total);
  return p;
}

TEST(CombiningCounts, TheKnownFigures) {
  Counted cortex = counted("{d12,d10,d8,d8,d6}kh2");
  EXPECT_EQ(cortex.total, 46080);
  EXPECT_EQ(cortex.cases[15], 5368);

  Counted best = counted("{6#4d6kh3}kh1");
  EXPECT_EQ(best.total, Big("4738381338321616896"));
  EXPECT_NEAR(static_cast<double>(best.cases[18]) / static_cast<double>(best.total), 0.0934,
              0.00005);

  Counted reaches = counted("(3d6)>=10");
  EXPECT_EQ(reaches.total, 216);
  EXPECT_EQ(reaches.cases[1], 135);
  EXPECT_EQ(reaches.cases[0], 81);

  // The mean of the attack is exactly 117/20.
  Counted attack = counted("let x = d20 in x = 20 ? 4d6+3 : x+5 >= 15 ? 2d6+3 : 0");
  Big sum = 0;
  for (const auto& [value, count] : attack.cases)
    sum += count * value;
  EXPECT_EQ(sum * 20, attack.total * 117);

  Counted same = counted("let x = d20 in x - x");
  EXPECT_EQ(same.cases, (Cases{{0, 20}}));
}

// Each form against a dice term or a small mixture it equals.
TEST(CombiningCounts, EachFormCountsAsWhatItEquals) {
  struct Row {
    const char* form;
    const char* equal;
  };
  const Row rows[] = {
      {"{d6, d8}", "d6+d8"},
      {"{d6, d6, d6}kh2", "3d6kh2"},
      {"{d6, d6, d6}k2", "3d6kh2"},
      {"{d6, d6, d6}kl1", "3d6kl1"},
      {"{d6, d6, d6}dh1", "3d6kl2"},
      {"{d6, d6, d6}dl1", "3d6kh2"},
      {"{4#d10}>=8", "4d10>=8"},
      {"{5#d10}>=6f1c10", "5d10>=6f1c10"},
      {"3#d6", "3d6"},
      {"{3#d6}", "3d6"},
      {"{2#d20}kh1", "2d20kh1"},
      {"{{d6, d6}kh1, d6}", "2d6kh1+d6"},
      {"{d6+1, 2}", "d6+3"},
      {"(d6)>=4", "d2-1"},
      {"d6 > 3", "d2-1"},
      {"d6 < d6", "(d6 < d6)"},
      {"2d6 = 7", "(2d6 = 7)"},
      {"1 ? d4 : d6", "d4"},
      {"0 ? d4 : d6", "d6"},
      {"let x = d6 in x", "d6"},
      {"let x = d6 in x * 2", "d6 * 2"},
      {"let x = d4 in let y = d4 in x + y", "2d4"},
      {"d6d6", "d6*d6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.form);
    EXPECT_EQ(chances(counted(row.form)), chances(counted(row.equal)));
  }
}

TEST(CombiningCounts, MixturesAndComparisonsCountEveryCase) {
  // 1 of 2 cases takes d4 and the other d6, each case with 12 of the branch.
  EXPECT_EQ(counted("d2=1 ? d4 : d6").cases,
            (Cases{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 2}, {6, 2}}));
  EXPECT_EQ(counted("d6 < d6").cases, (Cases{{0, 21}, {1, 15}}));
  EXPECT_EQ(counted("let x = d6 in x = 6 ? x + d6 : x").cases, (Cases{{1, 6},
                                                                      {2, 6},
                                                                      {3, 6},
                                                                      {4, 6},
                                                                      {5, 6},
                                                                      {7, 1},
                                                                      {8, 1},
                                                                      {9, 1},
                                                                      {10, 1},
                                                                      {11, 1},
                                                                      {12, 1}}));
  // The comparison reads the total of its left side, a success point right
  // after a term counts its dice.
  EXPECT_EQ(counted("d20+5>=15").cases, (Cases{{0, 9}, {1, 11}}));
  EXPECT_EQ(counted("2d6>=4").cases, (Cases{{0, 9}, {1, 18}, {2, 9}}));
  // A repeat of 1000 members, each two cases, is counted exactly.
  Counted many = counted("{1000#d2}");
  EXPECT_EQ(many.total, Big(1) << 1000);
  EXPECT_EQ(many.cases[1000], 1);
}

// Malformed input, and the part each message names, in both dialects.
TEST(CombiningMessages, NameThePartInBothDialects) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"{}", "an empty group needs a member, as in {d6, d8}: {}"},
      {"{d6,}", "a group member is missing after a comma: {d6,}"},
      {"{d6", "missing closing brace: {d6"},
      {"{d6, d8", "missing closing brace: {d6, d8"},
      {"0#d6", "a repeat takes 1 to 1000 copies: 0#d6"},
      {"1001#d6", "a repeat takes 1 to 1000 copies: 1001#d6"},
      {"{99999999999999999999#d6}", "a repeat takes 1 to 1000 copies: 99999999999999999999#d6"},
      {"let x = d6 in y", "unknown name: y (a name is bound by let, as in let x = d20 in x+5)"},
      {"(let x = d6 in x) + x",
       "unknown name: x (a name is bound by let, as in let x = d20 in x+5)"},
      {"1 < 2 < 3", "comparisons do not chain: 1 < 2 < 3"},
      {"3d6>=10",
       "invalid dice term: 3d6>=10 (no die meets >=10; the total is compared as "
       "'(3d6)>=10')"},
      {"let in = 3 in in",
       "let needs a name: a lowercase letter other than d, then lowercase letters, digits or _, "
       "and neither let nor in: let in"},
      {"let dx = 3 in 1",
       "let needs a name: a lowercase letter other than d, then lowercase letters, digits or _, "
       "and neither let nor in: let dx"},
      {"let x 3 in x", "let needs = after its name: let x"},
      {"let x = d6 x", "let needs in after its value: let x = d6"},
      {"d6 > 3 ? 1", "a conditional needs : and a second branch: d6 > 3 ? 1"},
      {"{d6,d8}k",
       "invalid group selector: {d6,d8}k (a selector keeps or drops a number of "
       "members, as in {d6,d8}kh1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto stats = CalculateDiceStatistics(row.text);
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().message, row.message);
    auto roll = CalculateDice(row.text);
    ASSERT_FALSE(roll.has_value());
    EXPECT_EQ(roll.error().message, row.message);
  }
}

TEST(CombiningMessages, RollsAreBoundedByTheirDiceAndMembers) {
  auto dice = CalculateDice("1000#1000d6");
  ASSERT_FALSE(dice.has_value());
  EXPECT_EQ(dice.error().message,
            "too many dice: 1000d6 would throw more than 1000 in all (at most 1000 in one roll)");
  auto members = CalculateDice("1000#(1000#1)");
  ASSERT_FALSE(members.has_value());
  EXPECT_EQ(members.error().message,
            "too many members: 1000#(1000#1) would roll more than 1000 in all");
  EXPECT_TRUE(CalculateDice("1000#d6").has_value());
  // A success point that some die meets is read as before.
  EXPECT_TRUE(CalculateDice("3d6>=6").has_value());
  // A compound die's total passes its faces.
  EXPECT_TRUE(CalculateDiceStatistics("d6!!=6>=10").has_value());
}

// Every result a roll gives is one its count has, and its record adds up.
TEST(CombiningRolls, EveryResultLiesInTheSupportAndTheRecordAddsUp) {
  const char* forms[] = {
      "{d12,d10,d8,d8,d6}kh2",
      "{d8!,d6!}kh1",
      "{6#4d6kh3}kh1",
      "{10#3d6}kh3",
      "{4#(d20+5)}>=15",
      "{d10, d10, d6}dl1",
      "{d6, d6, d6}>=4f1c6",
      "6#4d6kh3",
      "(3d6)>=10",
      "d20+5>=15",
      "d6 < d6",
      "let x = d20 in x = 20 ? 4d6+3 : x+5 >= 15 ? 2d6+3 : 0",
      "let x = 3d6 in x * x - x",
      "d2=1 ? d4 : d6",
      "d6d6",
      "2d20kh1d20",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    const Counted c = counted(form);
    seedRolls(2027);
    for (int i = 0; i < 300; ++i) {
      auto roll = CalculateDice(form);
      ASSERT_TRUE(roll.has_value()) << roll.error().message;
      ASSERT_EQ(roll->result, std::floor(roll->result));
      ASSERT_TRUE(c.cases.contains(static_cast<std::int64_t>(roll->result))) << roll->result;
      for (const RolledGroup& group : roll->groups) {
        double sum = 0;
        for (const RolledMember& member : group.members) {
          if (!member.kept) continue;
          sum += group.text.find_first_of("<>=") != std::string::npos
                     ? static_cast<double>(member.successes)
                     : member.value;
          ASSERT_LE(member.firstTerm + member.termCount, roll->terms.size());
        }
        ASSERT_EQ(sum, group.value);
      }
    }
  }
}

TEST(CombiningRolls, ABoundNameIsOneRoll) {
  seedRolls(7);
  for (int i = 0; i < 200; ++i) {
    auto same = CalculateDice("let x = d20 in x - x");
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->result, 0);
    auto twice = CalculateDice("let x = d6 in x * 10 + x");
    ASSERT_TRUE(twice.has_value());
    ASSERT_EQ(twice->terms.size(), 1u);
    ASSERT_EQ(twice->bindings.size(), 1u);
    EXPECT_EQ(twice->bindings[0].name, "x");
    EXPECT_EQ(twice->result, twice->bindings[0].value * 11);
    EXPECT_EQ(twice->bindings[0].value, static_cast<double>(twice->terms[0].faces[0]));
  }
}

TEST(CombiningRolls, RowsShowEachPartWhereItIsWritten) {
  seedRolls(11);
  for (int i = 0; i < 100; ++i) {
    auto pool = CalculateDice("{d12,d10,d8}kh2");
    ASSERT_TRUE(pool.has_value());
    EXPECT_TRUE(std::regex_match(pool->diceRolls,
                                 std::regex(R"(\{\[?\(1d12: \d+\)\]?, \[?\(1d10: \d+\)\]?, )"
                                            R"(\[?\(1d8: \d+\)\]?\}kh2)")))
        << pool->diceRolls;
    EXPECT_EQ(std::ranges::count(pool->diceRolls, '['), 1) << pool->diceRolls;
    ASSERT_EQ(pool->groups.size(), 1u);
    EXPECT_EQ(pool->groups[0].members.size(), 3u);

    auto members = CalculateDice("{2#d20+5}>=15");
    ASSERT_TRUE(members.has_value());
    EXPECT_TRUE(std::regex_match(
        members->diceRolls,
        std::regex(R"(\{\(\(1d20: \d+\)\+5 = \d+\)\*?, \(\(1d20: \d+\)\+5 = \d+\)\*?\}>=15)")))
        << members->diceRolls;

    // Only the branch taken is rolled.
    auto branch = CalculateDice("d2 = 1 ? d4 : d6");
    ASSERT_TRUE(branch.has_value());
    ASSERT_EQ(branch->terms.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        branch->diceRolls,
        std::regex(R"(\(1d2: 1\) = 1 \? \(1d4: \d\)|\(1d2: 2\) = 1 : \(1d6: \d\))")))
        << branch->diceRolls;

    auto bound = CalculateDice("let x = d20 in x+5");
    ASSERT_TRUE(bound.has_value());
    EXPECT_TRUE(std::regex_match(bound->diceRolls, std::regex(R"(let x = \(1d20: \d+\) in x\+5)")))
        << bound->diceRolls;

    // Dice terms side by side multiply; their row is as before.
    auto side = CalculateDice("d6d6");
    ASSERT_TRUE(side.has_value());
    ASSERT_EQ(side->terms.size(), 2u);
    EXPECT_EQ(side->result, static_cast<double>(side->terms[0].faces[0] * side->terms[1].faces[0]));
    EXPECT_EQ(side->diceRolls, "(1d6: " + std::to_string(side->terms[0].faces[0]) +
                                   ")(1d6: " + std::to_string(side->terms[1].faces[0]) + ")");
  }
}

}  // namespace
}  // namespace kestrune
