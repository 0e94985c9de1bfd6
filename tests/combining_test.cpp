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
#include <sstream>
#include <string>
#include <vector>

#include "core/calculations.h"
#include "core/count.h"
#include "core/statistics.h"

namespace kestrune {
namespace {

using Big = boost::multiprecision::cpp_int;
using Cases = std::map<std::int64_t, Big>;

// Holds one distribution as exact whole counts: how many equally weighted cases give each result,
// and the sum of those counts. Big integers are needed because a total such as 2^1000 fits no
// built-in type.
struct Counted {
  Cases cases;
  Big total;
};

// Runs the counting entry point and copies its result into one shape that every test here can
// compare. A refused text records a non-fatal failure and yields an empty Counted with total zero,
// because the fatal assertions of GoogleTest cannot be used in a function that returns a value.
// Callers then carry on, so one bad row does not stop the rest of a table.
Counted counted(const std::string& text) {
  auto stats = CalculateDiceStatistics(text);
  EXPECT_TRUE(stats.has_value()) << text << ": " << (stats ? "" : stats.error().message);
  Counted c;
  if (!stats) return c;
  // The counts sit in one of two maps depending on their width. Both are carried over as decimal
  // text, so no digit is lost on the way to Big.
  if (stats->IsWide()) {
    for (const auto& [value, count] : stats->WideResults)
      c.cases[value] = Big(countText(count));
  } else {
    for (const auto& [value, count] : stats->Results)
      c.cases[value] = Big(countText(count));
  }
  // The total is added up from the cases themselves, starting from the zero of a default cpp_int,
  // so a missing or extra case changes it.
  for (const auto& [value, count] : c.cases)
    c.total += count;
  return c;
}

// The chances of a distribution, which two counts in different totals share.
std::map<std::int64_t, double> chances(const Counted& c) {
  // Equal ratios give identical doubles here as long as the counts convert exactly, since division
  // rounds the same quotient the same way: 3/6 and 1/2 are both 0.5. With no cases the loop never
  // divides, so a zero total does no harm.
  std::map<std::int64_t, double> p;
  for (const auto& [value, count] : c.cases)
    p[value] = static_cast<double>(count) / static_cast<double>(c.total);
  return p;
}

TEST(CombiningCounts, TheKnownFigures) {
  // The total is the product of the five dice, 12*10*8*8*6 = 46080, so dropping three members must
  // not shrink the number of cases.
  Counted cortex = counted("{d12,d10,d8,d8,d6}kh2");
  EXPECT_EQ(cortex.total, 46080);
  // Indexing with [] inserts a zero for an absent result, so a missing 15 shows as 0 against 5368
  // instead of throwing.
  EXPECT_EQ(cortex.cases[15], 5368);

  Counted best = counted("{6#4d6kh3}kh1");
  // Six copies of 4d6 are 24 dice, and 6^24 is this total. The tolerance below is half a unit in
  // the fourth decimal, the precision of the quoted chance.
  EXPECT_EQ(best.total, Big("4738381338321616896"));
  EXPECT_NEAR(static_cast<double>(best.cases[18]) / static_cast<double>(best.total), 0.0934,
              0.00005);

  // The comparison turns 216 sums into just two results, 1 when it holds and 0 when it does not,
  // so 135 and 81 must add up to the total.
  Counted reaches = counted("(3d6)>=10");
  EXPECT_EQ(reaches.total, 216);
  EXPECT_EQ(reaches.cases[1], 135);
  EXPECT_EQ(reaches.cases[0], 81);

  // The mean of the attack is exactly 117/20.
  Counted attack = counted("let x = d20 in x = 20 ? 4d6+3 : x+5 >= 15 ? 2d6+3 : 0");
  // The mean is checked by cross-multiplying whole numbers, without division or rounding. By hand:
  // a 20 gives 17 on average with chance 1/20, and 10 to 19 give 10 with chance 10/20, so 0.85 + 5
  // = 5.85 = 117/20.
  Big sum = 0;
  for (const auto& [value, count] : attack.cases)
    sum += count * value;
  EXPECT_EQ(sum * 20, attack.total * 117);

  // Both uses of x read the same roll, so there are 20 cases, all zero. Two separate d20 would
  // give 400 cases spread from -19 to 19.
  Counted same = counted("let x = d20 in x - x");
  EXPECT_EQ(same.cases, (Cases{{0, 20}}));
}

// Programs agreed with the peer library, written in the notation: each
// count's chance is the peer's, value for value (a mixture may be counted
// in another total). The figures are the ones scripts/peer-groups.py prints.
TEST(CombiningCounts, AgreeWithThePeerLibrary) {
  struct Row {
    const char* text;
    const char* total;
    const char* counts;  // value:count, space-separated
  };
  // Some rows can be checked by hand. For two d20 keeping the lowest, 1 has 20*20 - 19*19 = 39
  // cases. For four d20+5 against 15, each member succeeds on 11 faces of 20, so none succeeds in
  // 9^4 = 6561 cases and all do in 11^4 = 14641. For five d10 with >=8f1, a 1 takes a success
  // away, so the results reach down to -5. Where a list is split over several literals, each piece
  // but the last must end in a space, or two items would run together.
  const Row rows[] = {
      {"{d12,d10,d8,d8,d6}kh2", "46080",
       "2:1 3:5 4:31 5:80 6:211 7:405 8:780 9:1264 10:2018 11:2837 12:3863 13:4656 14:5298 15:5368 "
       "16:5348 17:4592 18:3845 19:2544 20:1782 21:768 22:384"},
      {"{6#4d6kh3}kh1", "4738381338321616896",
       "3:1 4:15624 5:11375000 6:2165391711 7:162029707840 8:6163312397760 9:130494231820953 "
       "10:1670154987376512 11:13263893564936328 12:70634586933421407 13:255674220931584000 "
       "14:634859045665832960 15:1072768531870496593 16:1264546218736536632 17:982415226975122304 "
       "18:442412636905601271"},
      {"{10#3d6}kh3", "221073919720733357899776",
       "9:1 10:30 11:465 12:1049860 13:15731430 14:132387960 15:10270279384 16:100500708420 "
       "17:600828393285 18:11241174755685 19:78454006371405 20:368964267206085 21:3268793739995600 "
       "22:17231268426304515 23:65176256778998970 24:367797586636847741 25:1428201832021430070 "
       "26:4254985585064839020 27:15178984440499398895 28:43628847612620308440 "
       "29:103734650799584261265 30:262793712366524434028 31:582329512126083702765 "
       "32:1124450249772184982115 33:2180595817623008268631 34:3834113345135719711980 "
       "35:6052949529342206577285 36:9271271892603331236140 37:13077898663093475706795 "
       "38:16762435843575898555575 39:20497956991653534076711 40:23141725168693318577250 "
       "41:24056775291019031338980 42:23521978563349114268065 43:21331282442069834452080 "
       "44:17859507302255900022810 45:13878493291943361300350 46:9917720015622913712400 "
       "47:6438316995145532213400 48:3785349736078519908688 49:1971470402162740017855 "
       "50:891339901314661182195 51:337929667758385246161 52:102141277492063175910 "
       "53:21845347318752125805 54:2569157670693837276"},
      {"{d20,d20}kl1", "400",
       "1:39 2:37 3:35 4:33 5:31 6:29 7:27 8:25 9:23 10:21 11:19 12:17 13:15 14:13 15:11 16:9 17:7 "
       "18:5 19:3 20:1"},
      {"{d8,d6,d4}dl1", "192", "2:1 3:3 4:7 5:12 6:18 7:23 8:27 9:28 10:26 11:20 12:15 13:8 14:4"},
      {"{d10,d10,d6,d6}dh1", "3600",
       "3:29 4:78 5:142 6:211 7:280 8:340 9:374 10:383 11:372 12:341 13:296 14:240 15:185 16:134 "
       "17:90 18:55 19:30 20:14 21:5 22:1"},
      {"{2d6, d12}kh1", "432", "2:2 3:7 4:15 5:26 6:40 7:57 8:61 9:62 10:60 11:55 12:47"},
      {"{d6-3, d6-3, d4}kl2", "144", "-4:4 -3:8 -2:12 -1:20 0:24 1:24 2:20 3:15 4:10 5:5 6:2"},
      {"{d{0,0,5}, d6, d{-2,9}}kh2", "36",
       "1:2 2:2 3:2 4:2 5:2 6:3 7:1 8:1 9:1 10:3 11:3 12:2 13:2 14:7 15:3"},
      {"{4#d20+5}>=15", "160000", "0:6561 1:32076 2:58806 3:47916 4:14641"},
      {"{3#(d20+5)}kh2>=15", "8000", "0:729 1:2673 2:4598"},
      {"{5#d10}>=8f1", "100000",
       "-5:1 -4:30 -3:375 -2:2520 -1:9810 0:22356 1:29430 2:22680 3:10125 4:2430 5:243"},
      {"{d10,d8,d6}kh2>=6c10", "480", "0:125 1:200 2:132 3:23"},
      {"{d12,d8,d8}kl2<4", "768", "0:225 1:345 2:198"},
      {"(3d6)>=10", "216", "0:81 1:135"},
      {"(d20) >= d20", "400", "0:190 1:210"},
      {"2d6 < d12", "432", "0:252 1:180"},
      {"4d6 = 3d8", "663552", "0:614448 1:49104"},
      {"d6 >= 4 ? d6 : d8", "48", "1:7 2:7 3:7 4:7 5:7 6:7 7:3 8:3"},
      {"d3 - 1 ? 2d6 : d4", "108", "1:9 2:11 3:13 4:15 5:8 6:10 7:12 8:10 9:8 10:6 11:4 12:2"},
      {"let x = d20 in x = 20 ? 4d6+3 : x+5 >= 15 ? 2d6+3 : 0", "25920",
       "0:11664 5:360 6:720 7:1081 8:1444 9:1810 10:2180 11:1835 12:1496 13:1160 14:824 15:485 "
       "16:140 17:146 18:140 19:125 20:104 21:80 22:56 23:35 24:20 25:10 26:4 27:1"},
      {"let x = 3d6 in x * x - x", "216",
       "6:1 12:3 20:6 30:10 42:15 56:21 72:25 90:27 110:27 132:25 156:21 182:15 210:10 240:6 272:3 "
       "306:1"},
      {"let x = d20 in x - x", "20", "0:20"},
      {"{2d6, 2d6, d12}kh2", "15552",
       "4:2 5:9 6:29 7:67 8:139 9:250 10:418 11:626 12:880 13:1135 14:1387 15:1560 16:1672 17:1682 "
       "18:1602 19:1405 20:1099 21:777 22:485 23:246 24:82"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Cases peer;
    std::istringstream items(row.counts);
    // Each item is split at its first colon, so "-4:4" becomes peer[-4] = 4, the sign staying with
    // the value.
    for (std::string item; items >> item;) {
      const std::size_t colon = item.find(':');
      peer[std::stoll(item.substr(0, colon))] = Big(item.substr(colon + 1));
    }
    // Built from text because the total of ten 3d6, 6^30, does not fit in 64 bits.
    const Big peerTotal(row.total);
    const Counted ours = counted(row.text);
    // Equal sizes, together with the lookup of every peer value below, prove that both sides have
    // the same results and that ours has none extra.
    ASSERT_EQ(ours.cases.size(), peer.size());
    for (const auto& [value, count] : peer) {
      // Checked before at(), which throws on an absent key.
      ASSERT_TRUE(ours.cases.contains(value)) << value;
      // Compares count/total on both sides without dividing: 7 of 48 would match 14 of 96, since
      // 7*96 = 14*48.
      EXPECT_EQ(ours.cases.at(value) * peerTotal, count * ours.total) << value;
    }
  }
}

// Each form against a dice term or a small mixture it equals.
TEST(CombiningCounts, EachFormCountsAsWhatItEquals) {
  struct Row {
    const char* form;
    const char* equal;
  };
  // The pairs cover the different routes to one distribution: groups against plain pools, keeping
  // against dropping (dropping the highest of three is keeping the lowest two), repeats against
  // pools, nested groups, constant members, constant conditions and nested bindings.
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
    // Chances are compared instead of counts because the totals may differ: (d6)>=4 may be 3 cases
    // of 6 where d2-1 is 1 of 2.
    EXPECT_EQ(chances(counted(row.form)), chances(counted(row.equal)));
  }
}

// In the first mixture the 12 cases of the d4 branch give 3 to each face and the 12 of the d6
// branch give 2, so 1 to 4 get 3+2 = 5 and only the d6 reaches 5 and 6, with 2 each.
TEST(CombiningCounts, MixturesAndComparisonsCountEveryCase) {
  // 1 of 2 cases takes d4 and the other d6, each case with 12 of the branch.
  EXPECT_EQ(counted("d2=1 ? d4 : d6").cases,
            (Cases{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 2}, {6, 2}}));
  // Of 36 pairs, 6 are ties and the other 30 split evenly, so 15 are less and 21 are not.
  EXPECT_EQ(counted("d6 < d6").cases, (Cases{{0, 21}, {1, 15}}));
  // Each x from 1 to 5 keeps 6 of 36 cases. A 6 is never a result, because it always adds a fresh
  // d6 and spreads its 6 cases over 7 to 12.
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
  // Three faces of each die meet >=4, giving 3*3, 2*3*3 and 3*3 cases for 0, 1 and 2 successes.
  // Comparing the total instead would give 33 cases of 1 and 3 of 0.
  EXPECT_EQ(counted("2d6>=4").cases, (Cases{{0, 9}, {1, 18}, {2, 9}}));
  // A repeat of 1000 members, each two cases, is counted exactly.
  Counted many = counted("{1000#d2}");
  // The shift is done in Big, since 2^1000 overflows any built-in integer. Only all ones add up to
  // 1000, hence the single case below.
  EXPECT_EQ(many.total, Big(1) << 1000);
  EXPECT_EQ(many.cases[1000], 1);
}

// Malformed input, and the part each message names, in both dialects.
TEST(CombiningMessages, NameThePartInBothDialects) {
  struct Row {
    const char* text;
    const char* message;
  };
  // The text after the colon is part of what is tested. Some messages quote the whole input,
  // others stop where reading failed: "let x = d6 x" is quoted as "let x = d6". The row with a
  // bracketed let shows that a name ends with its bracket, and 3d6>=10 is refused because a point
  // right after a term tests single dice, none of which reaches 10.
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
    // Rolling must refuse the same text with the same words as counting, so a message changed on
    // one path alone fails here.
    auto roll = CalculateDice(row.text);
    ASSERT_FALSE(roll.has_value());
    EXPECT_EQ(roll.error().message, row.message);
  }
}

TEST(CombiningMessages, RollsAreBoundedByTheirDiceAndMembers) {
  // Each number is within its own limit of 1000; it is their product, a million dice, that passes
  // the bound for the whole roll.
  auto dice = CalculateDice("1000#1000d6");
  ASSERT_FALSE(dice.has_value());
  EXPECT_EQ(dice.error().message,
            "too many dice: 1000d6 would throw more than 1000 in all (at most 1000 in one roll)");
  // These members are constants and throw no dice, so the bound on dice cannot catch them and the
  // bound on members has to.
  auto members = CalculateDice("1000#(1000#1)");
  ASSERT_FALSE(members.has_value());
  EXPECT_EQ(members.error().message,
            "too many members: 1000#(1000#1) would roll more than 1000 in all");
  // Exactly 1000 dice in 1000 members is still accepted: both bounds are inclusive.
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
    // The count is taken once per form and serves as the set of allowed results for all 300 rolls.
    const Counted c = counted(form);
    // Seeding inside the loop makes the rolls of a form repeatable and independent of its place in
    // the list.
    seedRolls(2027);
    for (int i = 0; i < 300; ++i) {
      auto roll = CalculateDice(form);
      ASSERT_TRUE(roll.has_value()) << roll.error().message;
      // The result is a double. It must be whole before the cast below, which would otherwise cut
      // off a fraction and could land on a counted value.
      ASSERT_EQ(roll->result, std::floor(roll->result));
      ASSERT_TRUE(c.cases.contains(static_cast<std::int64_t>(roll->result))) << roll->result;
      for (const RolledGroup& group : roll->groups) {
        double sum = 0;
        for (const RolledMember& member : group.members) {
          // Dropped members stay in the record but add nothing to the value of their group.
          if (!member.kept) continue;
          // A comparison sign in the text of the group means its value counts successes; otherwise
          // it is the sum of the kept members. This works because none of the forms above has a
          // comparison inside a group's braces, so keep to that when adding one.
          sum += group.text.find_first_of("<>=") != std::string::npos
                     ? static_cast<double>(member.successes)
                     : member.value;
          // The two fields describe a run of entries in roll->terms, with the end excluded, so an
          // end equal to the size is still in range.
          ASSERT_LE(member.firstTerm + member.termCount, roll->terms.size());
        }
        // Exact equality of doubles is fine here, as the values are small whole numbers.
        ASSERT_EQ(sum, group.value);
      }
    }
  }
}

TEST(CombiningRolls, ABoundNameIsOneRoll) {
  seedRolls(7);
  // Repeated because two separate d20 would agree by chance once in 20, and a single pass could
  // miss that.
  for (int i = 0; i < 200; ++i) {
    auto same = CalculateDice("let x = d20 in x - x");
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->result, 0);
    auto twice = CalculateDice("let x = d6 in x * 10 + x");
    ASSERT_TRUE(twice.has_value());
    // x is read twice, yet only one term is recorded: the dice are thrown at the binding, not at
    // each use.
    ASSERT_EQ(twice->terms.size(), 1u);
    ASSERT_EQ(twice->bindings.size(), 1u);
    EXPECT_EQ(twice->bindings[0].name, "x");
    // x*10 + x is 11 times the one roll. Two separate rolls of 3 and 5 would give 35, which is no
    // multiple of 11.
    EXPECT_EQ(twice->result, twice->bindings[0].value * 11);
    EXPECT_EQ(twice->bindings[0].value, static_cast<double>(twice->terms[0].faces[0]));
  }
}

// A combined roll throws only its own dice: from the same seed, its first
// die is the one a plain roll throws first.
TEST(CombiningRolls, ThrowNoDiceForAReadingThatFails) {
  // With a d1000 a wrong first die matches by luck only about once in 1000, and fifty seeds make
  // that negligible.
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    seedRolls(seed);
    auto plain = CalculateDice("d1000");
    ASSERT_TRUE(plain.has_value());
    // Every form has its d1000 written first, so that die must be the first one drawn. If a
    // discarded attempt at reading the form drew from the generator, the recorded face would come
    // from a later draw.
    for (const char* form : {"{d1000, d6}", "2#d1000", "let x = d1000 in x", "d1000 ? 1 : 0"}) {
      SCOPED_TRACE(form);
      // Seeded again for each form, so that it starts from the same generator state as the plain
      // roll.
      seedRolls(seed);
      auto combined = CalculateDice(form);
      ASSERT_TRUE(combined.has_value()) << combined.error().message;
      ASSERT_FALSE(combined->terms.empty());
      EXPECT_EQ(combined->terms[0].faces[0], plain->terms[0].faces[0]);
    }
  }
}

TEST(CombiningRolls, RowsShowEachPartWhereItIsWritten) {
  seedRolls(11);
  // Many rolls are needed for different members to be dropped and for both branches of the
  // conditional to turn up.
  for (int i = 0; i < 100; ++i) {
    auto pool = CalculateDice("{d12,d10,d8}kh2");
    ASSERT_TRUE(pool.has_value());
    // The pattern must match the whole row, for example {[(1d12: 3)], (1d10: 7), (1d8: 5)}kh2. It
    // allows square brackets, the mark of a dropped member, around any member.
    EXPECT_TRUE(std::regex_match(pool->diceRolls,
                                 std::regex(R"(\{\[?\(1d12: \d+\)\]?, \[?\(1d10: \d+\)\]?, )"
                                            R"(\[?\(1d8: \d+\)\]?\}kh2)")))
        << pool->diceRolls;
    // Keeping two of three drops exactly one, which the optional brackets in the pattern cannot
    // enforce by themselves.
    EXPECT_EQ(std::ranges::count(pool->diceRolls, '['), 1) << pool->diceRolls;
    ASSERT_EQ(pool->groups.size(), 1u);
    EXPECT_EQ(pool->groups[0].members.size(), 3u);

    auto members = CalculateDice("{2#d20+5}>=15");
    ASSERT_TRUE(members.has_value());
    // Each repeated member shows its own die and total, as in {((1d20: 12)+5 = 17)*, ((1d20: 3)+5
    // = 8)}>=15.
    EXPECT_TRUE(std::regex_match(
        members->diceRolls,
        std::regex(R"(\{\(\(1d20: \d+\)\+5 = \d+\)\*?, \(\(1d20: \d+\)\+5 = \d+\)\*?\}>=15)")))
        << members->diceRolls;

    // Only the branch taken is rolled.
    auto branch = CalculateDice("d2 = 1 ? d4 : d6");
    ASSERT_TRUE(branch.has_value());
    // One term for the condition and one for the branch taken; rolling both branches would record
    // three.
    ASSERT_EQ(branch->terms.size(), 2u);
    // The two alternatives tie the face of the d2 to the branch: a 1 must show ? with the d4, a 2
    // must show : with the d6.
    EXPECT_TRUE(std::regex_match(
        branch->diceRolls,
        std::regex(R"(\(1d2: 1\) = 1 \? \(1d4: \d\)|\(1d2: 2\) = 1 : \(1d6: \d\))")))
        << branch->diceRolls;

    auto bound = CalculateDice("let x = d20 in x+5");
    ASSERT_TRUE(bound.has_value());
    // The roll is shown once, at the binding, and the body keeps the name x instead of repeating
    // the dice.
    EXPECT_TRUE(std::regex_match(bound->diceRolls, std::regex(R"(let x = \(1d20: \d+\) in x\+5)")))
        << bound->diceRolls;

    // Dice terms side by side multiply; their row is as before.
    auto side = CalculateDice("d6d6");
    ASSERT_TRUE(side.has_value());
    ASSERT_EQ(side->terms.size(), 2u);
    // Faces 3 and 4 give 12, with the row (1d6: 3)(1d6: 4). The expected row is built from the
    // recorded faces, so the text and the record must agree.
    EXPECT_EQ(side->result, static_cast<double>(side->terms[0].faces[0] * side->terms[1].faces[0]));
    EXPECT_EQ(side->diceRolls, "(1d6: " + std::to_string(side->terms[0].faces[0]) +
                                   ")(1d6: " + std::to_string(side->terms[1].faces[0]) + ")");
  }
}

}  // namespace
}  // namespace kestrune
