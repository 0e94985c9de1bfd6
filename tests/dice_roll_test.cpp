// Rolls of faces, rerolls and explosions: what the row shows is read back
// and checked against the rules of each form, many times over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/calculations.h"
#include "core/statistics.h"

namespace kestrune {
namespace {

using Faces = std::function<bool(std::int64_t)>;

// One face as the row shows it: ~3 rerolled away, 6! exploded, 6-1 counted
// one less, and in a count of successes 8* a success, 10** a double success,
// 1x a failure.
struct ShownFace {
  std::int64_t face = 0;
  bool rerolled = false;
  bool exploded = false;
  bool penalised = false;
  int successes = 0;    // 8* one, 10** two
  bool failed = false;  // 1x
};

// One item of a term's list: a die or a die an explosion added, or under a
// selector or a compound explosion a whole chain joined by +; bracketed if
// dropped.
struct ShownItem {
  std::vector<ShownFace> faces;
  bool dropped = false;
};

struct ShownTerm {
  std::string header;
  std::vector<ShownItem> items;
};

// Each "(header: list)" of the text; read by hand, since a row can be long
// enough to exhaust the stack of a backtracking pattern.
std::vector<ShownTerm> shownTerms(const std::string& diceRolls) {
  static const std::regex face(R"((~)?(-?\d+)(!)?(-1)?(\*\*|\*)?(x)?)");
  std::vector<ShownTerm> terms;
  for (std::size_t open = diceRolls.find('('); open != std::string::npos;
       open = diceRolls.find('(', open + 1)) {
    std::size_t colon = diceRolls.find(": ", open);
    std::size_t close = diceRolls.find(')', open);
    if (colon == std::string::npos || close == std::string::npos || colon > close) continue;
    std::string header = diceRolls.substr(open + 1, colon - open - 1);
    if (header.empty() || !std::isdigit(static_cast<unsigned char>(header[0]))) continue;
    ShownTerm shown{header, {}};
    std::string list = diceRolls.substr(colon + 2, close - colon - 2);
    for (std::size_t from = 0; from <= list.size();) {
      std::size_t comma = std::min(list.find(", ", from), list.size());
      std::string item = list.substr(from, comma - from);
      from = comma + 2;
      ShownItem parsed;
      if (item.starts_with('[')) {
        parsed.dropped = true;
        item = item.substr(1, item.size() - 2);
      }
      for (std::size_t at = 0; at < item.size();) {
        std::size_t plus = item.find('+', at);
        plus = plus == std::string::npos ? item.size() : plus;
        std::smatch m;
        std::string piece = item.substr(at, plus - at);
        EXPECT_TRUE(std::regex_match(piece, m, face)) << piece << " in " << diceRolls;
        parsed.faces.push_back({std::stoll(m[2]), m[1].matched, m[3].matched, m[4].matched,
                                static_cast<int>(m[5].length()), m[6].matched});
        at = plus + 1;
      }
      shown.items.push_back(parsed);
    }
    terms.push_back(shown);
  }
  return terms;
}

std::int64_t counted(const ShownFace& f) {
  return f.rerolled ? 0 : f.face - (f.penalised ? 1 : 0);
}

std::int64_t valueOf(const std::vector<ShownFace>& faces) {
  std::int64_t sum = 0;
  for (const ShownFace& f : faces)
    sum += counted(f);
  return sum;
}

struct Form {
  std::string expression;
  std::int64_t count;
  Faces faces;        // which faces the die has
  Faces rerolledOn;   // which faces a reroll takes away (none: no reroll)
  bool rerollOnce;    //
  Faces explodesOn;   // which faces explode (none: no explosion)
  bool compound;      // !! and, under a selector, ! too: a chain is one item
  bool penetrating;   //
  std::int64_t kept;  // -1: no selector
  bool keepHighest;   //
};

Faces between(std::int64_t lo, std::int64_t hi) {
  return [=](std::int64_t f) { return f >= lo && f <= hi; };
}
Faces oneOf(std::vector<std::int64_t> faces) {
  return [=](std::int64_t f) { return std::ranges::find(faces, f) != faces.end(); };
}
const Faces none = [](std::int64_t) { return false; };

// The dice of a term, each as its chain of faces in the order thrown: an
// item that explodes is followed by the dice it added, unless the chain is
// shown as one item already.
std::vector<ShownItem> chainsOf(const ShownTerm& term, const Form& form) {
  if (form.compound) return term.items;
  std::vector<ShownItem> chains;
  bool continues = false;
  for (const ShownItem& item : term.items) {
    if (continues) {
      chains.back().faces.insert(chains.back().faces.end(), item.faces.begin(), item.faces.end());
    } else {
      chains.push_back(item);
    }
    continues = item.faces.back().exploded || item.faces.back().rerolled;
  }
  return chains;
}

void checkRoll(const Form& form, const DiceRoll& roll, std::int64_t low, std::int64_t high) {
  std::vector<ShownTerm> terms = shownTerms(roll.diceRolls);
  ASSERT_EQ(terms.size(), 1u) << roll.diceRolls;
  std::vector<ShownItem> chains = chainsOf(terms[0], form);
  ASSERT_EQ(std::ssize(chains), form.count) << roll.diceRolls;
  std::int64_t kept = 0;
  std::int64_t total = 0;
  for (const ShownItem& chain : chains) {
    std::size_t thrown = 0;  // dice of the chain: the first and those added
    for (std::size_t i = 0; i < chain.faces.size(); ++i) {
      const ShownFace& f = chain.faces[i];
      EXPECT_TRUE(form.faces(f.face)) << roll.diceRolls;
      if (f.rerolled) {
        EXPECT_TRUE(form.rerolledOn(f.face)) << roll.diceRolls;
        // A reroll once takes one face away, and the next face stands.
        if (form.rerollOnce) {
          EXPECT_FALSE(chain.faces[i + 1].rerolled) << roll.diceRolls;
        }
        continue;
      }
      if (!form.rerollOnce) {
        EXPECT_FALSE(form.rerolledOn(f.face)) << roll.diceRolls;
      }
      EXPECT_EQ(f.exploded, form.explodesOn(f.face)) << roll.diceRolls;
      EXPECT_EQ(f.penalised, form.penetrating && thrown > 0) << roll.diceRolls;
      ++thrown;
      if (i + 1 == chain.faces.size()) {
        EXPECT_FALSE(f.exploded) << roll.diceRolls;
      }
    }
    if (!chain.dropped) {
      ++kept;
      total += valueOf(chain.faces);
    }
  }
  // The selector keeps the highest or lowest chains, the earlier of equal ones.
  EXPECT_EQ(kept, form.kept < 0 ? form.count : std::min(form.kept, form.count)) << roll.diceRolls;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    for (std::size_t j = 0; j < chains.size(); ++j) {
      if (chains[i].dropped || !chains[j].dropped) continue;
      std::int64_t a = valueOf(chains[i].faces), b = valueOf(chains[j].faces);
      EXPECT_TRUE(form.keepHighest ? a > b || (a == b && i < j) : a < b || (a == b && i < j))
          << roll.diceRolls;
    }
  }
  EXPECT_EQ(roll.result, static_cast<double>(total)) << roll.diceRolls;
  EXPECT_GE(roll.result, static_cast<double>(low)) << roll.diceRolls;
  EXPECT_LE(roll.result, static_cast<double>(high)) << roll.diceRolls;
}

TEST(RandomRollTest, EveryFormShowsFacesThatGiveItsResult) {
  const Faces d6 = between(1, 6), d10 = between(1, 10), fate = between(-1, 1);
  const std::vector<Form> forms = {
      {"d6!", 1, d6, none, false, oneOf({6}), false, false, -1, true},
      {"3d6!", 3, d6, none, false, oneOf({6}), false, false, -1, true},
      {"d6!>=5", 1, d6, none, false, between(5, 6), false, false, -1, true},
      {"2d10!!", 2, d10, none, false, oneOf({10}), true, false, -1, true},
      {"5d10!!kh3", 5, d10, none, false, oneOf({10}), true, false, 3, true},
      {"5d10!kh3", 5, d10, none, false, oneOf({10}), true, false, 3, true},
      {"4d6!dl1", 4, d6, none, false, oneOf({6}), true, false, 3, true},
      {"d6!p", 1, d6, none, false, oneOf({6}), false, true, -1, true},
      {"3d6!!p", 3, d6, none, false, oneOf({6}), true, true, -1, true},
      {"d20ro1", 1, between(1, 20), oneOf({1}), true, none, false, false, -1, true},
      {"2d6ro<=2", 2, d6, between(1, 2), true, none, false, false, -1, true},
      {"d6r<=2", 1, d6, between(1, 2), false, none, false, false, -1, true},
      {"4d6r1kh3", 4, d6, oneOf({1}), false, none, false, false, 3, true},
      {"3d6r", 3, d6, oneOf({1}), false, none, false, false, -1, true},
      {"2d6r1r6", 2, d6, oneOf({1, 6}), false, none, false, false, -1, true},
      {"d{1,1,2,3}", 1, between(1, 3), none, false, none, false, false, -1, true},
      {"4dF", 4, fate, none, false, none, false, false, -1, true},
      {"4dF!kl2", 4, fate, none, false, oneOf({1}), true, false, 2, false},
      {"d%", 1, between(1, 100), none, false, none, false, false, -1, true},
      {"3d{-2..2,5}r<0!>4", 3, oneOf({-2, -1, 0, 1, 2, 5}), between(-2, -1), false, oneOf({5}),
       false, false, -1, true},
      {"2d6ro1!", 2, d6, oneOf({1}), true, oneOf({6}), false, false, -1, true},
      {"6d4r4!p<3kl4", 6, between(1, 4), oneOf({4}), false, between(1, 2), true, true, 4, false},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.expression);
    auto stats = CalculateDiceStatistics(form.expression);
    // Rolls that outrun the depth the statistics follow come less than once
    // in a billion; the range holds otherwise.
    std::int64_t low = stats ? stats->MinValue : std::numeric_limits<std::int64_t>::min();
    std::int64_t high = stats ? stats->MaxValue : std::numeric_limits<std::int64_t>::max();
    for (int round = 0; round < 300; ++round) {
      auto roll = CalculateDice(form.expression);
      ASSERT_TRUE(roll) << roll.error().message;
      checkRoll(form, *roll, low, high);
      if (HasFailure()) return;
    }
  }
}

// A count of successes as the row shows it: every kept die marked by its
// value, or a compound die by its total on its last face; dropped dice carry
// no marks; the result is the sum of the marks, and lies in the range of the
// exact distribution. A selector keeps whole chains by their values.
TEST(RandomRollTest, CountsOfSuccessesMarkEveryDieAndAddUpTheMarks) {
  struct Pool {
    std::string expression;
    std::int64_t count;
    Faces success, failure, twice, explodes;
    bool compound;
    std::int64_t kept;  // -1: no selector
    bool keepHighest = true;
  };
  const Faces eight = between(8, 10), ten = oneOf({10});
  const std::vector<Pool> pools = {
      {"10d10>=8", 10, eight, none, none, none, false, -1},
      {"7d10>=6f1", 7, between(6, 10), oneOf({1}), none, none, false, -1},
      {"10d10>=8c10", 10, eight, none, ten, none, false, -1},
      {"6d6>=5", 6, between(5, 6), none, none, none, false, -1},
      {"10d10!10>=8", 10, eight, none, none, ten, false, -1},
      {"12d6kh8>=5", 12, between(5, 6), none, none, none, true, 8},
      {"3d10!!10>=15f<=2c>=20", 3, [](std::int64_t v) { return v >= 15; }, between(1, 2),
       [](std::int64_t v) { return v >= 20; }, ten, true, -1},
      {"4dF=1f=-1", 4, oneOf({1}), oneOf({-1}), none, none, false, -1},
      {"5d10>1c10", 5, between(2, 10), none, ten, none, false, -1},
      {"5d10!kh3>=8", 5, eight, none, none, ten, false, 3},
      {"6d10!>=9kl4>=8f1c10", 6, eight, oneOf({1}), ten, between(9, 10), false, 4, false},
      {"5d10!pdh2>=6f1", 5, between(6, 10), oneOf({1}), none, ten, false, 3, false},
      {"4d6r1!kh2>=5f2", 4, between(5, 6), oneOf({2}), none, oneOf({6}), false, 2},
  };
  for (const Pool& pool : pools) {
    SCOPED_TRACE(pool.expression);
    auto stats = CalculateDiceStatistics(pool.expression);
    ASSERT_TRUE(stats) << stats.error().message;
    for (int round = 0; round < 300; ++round) {
      auto roll = CalculateDice(pool.expression);
      ASSERT_TRUE(roll) << roll.error().message;
      std::vector<ShownTerm> terms = shownTerms(roll->diceRolls);
      ASSERT_EQ(terms.size(), 1u) << roll->diceRolls;
      std::int64_t net = 0, items = 0;
      for (const ShownItem& item : terms[0].items) {
        ++items;
        std::int64_t total = valueOf(item.faces);
        for (std::size_t i = 0; i < item.faces.size(); ++i) {
          const ShownFace& f = item.faces[i];
          std::int64_t value = pool.compound ? total : counted(f);
          bool marked =
              !item.dropped && !f.rerolled && (!pool.compound || i + 1 == item.faces.size());
          int successes = marked && pool.success(value) ? (pool.twice(value) ? 2 : 1) : 0;
          bool failed = marked && pool.failure(value);
          EXPECT_EQ(f.successes, successes) << roll->diceRolls;
          EXPECT_EQ(f.failed, failed) << roll->diceRolls;
          net += f.successes - (f.failed ? 1 : 0);
          bool chainGoesOn = !pool.compound || i + 1 < item.faces.size();
          EXPECT_EQ(f.exploded, pool.explodes(f.face) && chainGoesOn) << roll->diceRolls;
          // Without a selector the die it added is the next item.
          if (f.exploded && !pool.compound && pool.kept < 0) --items;
        }
      }
      EXPECT_EQ(items, pool.count) << roll->diceRolls;
      EXPECT_EQ(roll->result, static_cast<double>(net)) << roll->diceRolls;
      const std::vector<ShownItem>& chains = terms[0].items;
      for (std::size_t i = 0; i < chains.size() && pool.kept >= 0; ++i) {
        for (std::size_t j = 0; j < chains.size(); ++j) {
          if (chains[i].dropped || !chains[j].dropped) continue;
          std::int64_t a = valueOf(chains[i].faces), b = valueOf(chains[j].faces);
          EXPECT_TRUE(pool.keepHighest ? a > b || (a == b && i < j) : a < b || (a == b && i < j))
              << roll->diceRolls;
        }
      }
      EXPECT_GE(roll->result, static_cast<double>(stats->MinValue)) << roll->diceRolls;
      EXPECT_LE(roll->result, static_cast<double>(stats->MaxValue)) << roll->diceRolls;
      if (HasFailure()) return;
    }
  }
}

// A die that explodes on all but one face in 10^18 reaches the bound of
// explosions every time: 100 are followed, and the last die stands.
TEST(RandomRollTest, AnExplosionIsFollowedAHundredTimes) {
  for (const std::string expression :
       {"d{1..1000000000000000000}!>=2", "d{1..1000000000000000000}!!p>1"}) {
    SCOPED_TRACE(expression);
    auto roll = CalculateDice(expression);
    ASSERT_TRUE(roll) << roll.error().message;
    std::vector<ShownTerm> terms = shownTerms(roll->diceRolls);
    ASSERT_EQ(terms.size(), 1u);
    std::vector<ShownFace> faces;
    for (const ShownItem& item : terms[0].items)
      faces.insert(faces.end(), item.faces.begin(), item.faces.end());
    ASSERT_EQ(faces.size(), 101u) << roll->diceRolls;
    for (std::size_t i = 0; i < faces.size(); ++i)
      EXPECT_EQ(faces[i].exploded, i < 100) << i;
  }
}

// A reroll that takes away all but the top face shows its first 100 faces
// rerolled away and then the face that stands, drawn from what is left.
TEST(RandomRollTest, ARerollShowsAHundredFacesAndThenTheOneThatStands) {
  auto roll = CalculateDice("d{1..1000000000000000000}r<1000000000000000000");
  ASSERT_TRUE(roll) << roll.error().message;
  std::vector<ShownTerm> terms = shownTerms(roll->diceRolls);
  ASSERT_EQ(terms.size(), 1u);
  const std::vector<ShownItem>& items = terms[0].items;
  ASSERT_EQ(items.size(), 101u);
  for (std::size_t i = 0; i < 100; ++i)
    EXPECT_TRUE(items[i].faces[0].rerolled);
  EXPECT_FALSE(items[100].faces[0].rerolled);
  EXPECT_EQ(items[100].faces[0].face, 1'000'000'000'000'000'000);
  EXPECT_EQ(roll->result, 1e18);
}

// A roll shows at most 1000 faces rerolled away: eleven such dice show 100
// each for the first ten, none for the last, and all stand on the top face.
TEST(RandomRollTest, ARollShowsAThousandFacesRerolledAwayAtMost) {
  auto roll = CalculateDice("11d{1..1000000000000000000}r<1000000000000000000");
  ASSERT_TRUE(roll) << roll.error().message;
  std::vector<ShownTerm> terms = shownTerms(roll->diceRolls);
  ASSERT_EQ(terms.size(), 1u);
  std::int64_t rerolled = 0, standing = 0;
  for (const ShownItem& item : terms[0].items) {
    for (const ShownFace& f : item.faces) {
      rerolled += f.rerolled ? 1 : 0;
      if (!f.rerolled) {
        ++standing;
        EXPECT_EQ(f.face, 1'000'000'000'000'000'000);
      }
    }
  }
  EXPECT_EQ(rerolled, 1000);
  EXPECT_EQ(standing, 11);
  EXPECT_EQ(roll->result, 11e18);
}

}  // namespace
}  // namespace kestrune
