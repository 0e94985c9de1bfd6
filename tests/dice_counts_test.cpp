// The die-by-die counting of faces, rerolls, explosions and selectors,
// against plain enumeration of every throw, in both count types.
#include "core/dice_counts.h"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/algebra.h"
#include "core/count.h"
#include "core/dice.h"

namespace kestrune::dice {
namespace {

using Big = boost::multiprecision::cpp_int;
using Plain = std::map<std::int64_t, Big>;

using FaceTest = std::function<bool(std::int64_t)>;

// A die for the plain count: its faces (a repeated face weighs twice) and
// which faces its modifiers take; an empty test takes none.
struct PlainDie {
  std::vector<std::int64_t> faces;
  FaceTest rerolled = {};
  bool once = false;
  FaceTest explodes = {};
  bool penetrating = false;
};

bool takes(const FaceTest& test, std::int64_t face) {
  return test && test(face);
}

using Net = std::function<std::int64_t(std::int64_t)>;
using PlainJoint = std::map<std::pair<std::int64_t, std::int64_t>, Big>;

// Every way of the depth + 1 throws of one die, each throw one face (or two
// for a reroll once; a reroll while matching throws only the faces it keeps),
// read as the roll would: the die stands on a face that does not explode or
// once the depth is used up. The cases go by the chain's value and by the sum
// of what `net` makes of each throw's value.
PlainJoint plainJointDie(const PlainDie& die, std::int64_t depth, const Net& net) {
  std::vector<std::int64_t> faces;
  for (std::int64_t f : die.faces) {
    if (die.once || !takes(die.rerolled, f)) faces.push_back(f);
  }
  std::size_t perThrow = die.once ? 2 : 1;
  std::size_t slots = perThrow * static_cast<std::size_t>(depth + 1);
  PlainJoint counts;
  std::vector<std::size_t> at(slots, 0);
  while (true) {
    std::int64_t value = 0, sum = 0;
    for (std::int64_t k = 0; k <= depth; ++k) {
      std::size_t slot = perThrow * static_cast<std::size_t>(k);
      std::int64_t face = faces[at[slot]];
      if (die.once && takes(die.rerolled, face)) face = faces[at[slot + 1]];
      std::int64_t thrown = face - (die.penetrating && k > 0 ? 1 : 0);
      value += thrown;
      sum += net(thrown);
      if (!takes(die.explodes, face)) break;
    }
    counts[{value, sum}] += 1;
    std::size_t i = 0;
    while (i < slots && ++at[i] == faces.size())
      at[i++] = 0;
    if (i == slots) break;
  }
  return counts;
}

Plain plainDie(const PlainDie& die, std::int64_t depth) {
  Plain counts;
  for (const auto& [key, count] : plainJointDie(die, depth, [](std::int64_t) { return 0; }))
    counts[key.first] += count;
  return counts;
}

// Every tuple of `count` dice values, weighted by their counts, with the
// figure `figure` gives it.
Plain plainTerm(const Plain& die, std::int64_t count,
                const std::function<std::int64_t(std::vector<std::int64_t>)>& figure) {
  std::vector<std::pair<std::int64_t, Big>> values(die.begin(), die.end());
  Plain counts;
  std::vector<std::size_t> at(static_cast<std::size_t>(count), 0);
  while (true) {
    std::vector<std::int64_t> tuple;
    Big weight = 1;
    for (std::size_t i : at) {
      tuple.push_back(values[i].first);
      weight *= values[i].second;
    }
    counts[figure(tuple)] += weight;
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == values.size())
      at[i++] = 0;
    if (i == at.size()) break;
  }
  return counts;
}

std::int64_t keptSum(std::vector<std::int64_t> dice, std::int64_t kept, bool highest) {
  std::ranges::sort(dice);
  if (highest) std::ranges::reverse(dice);
  std::int64_t sum = 0;
  for (std::int64_t i = 0; i < kept && i < std::ssize(dice); ++i)
    sum += dice[static_cast<std::size_t>(i)];
  return sum;
}

// Every tuple of `count` chains, kept by their values as the roll keeps
// them (the earlier of equal ones), by the sum of the kept chains' nets.
Plain plainKeptNets(const PlainJoint& die, std::int64_t count, std::int64_t kept, bool highest) {
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, Big>> entries(die.begin(),
                                                                             die.end());
  Plain counts;
  std::vector<std::size_t> at(static_cast<std::size_t>(count), 0);
  while (true) {
    std::vector<std::size_t> order(at.size());
    Big weight = 1;
    for (std::size_t i = 0; i < at.size(); ++i) {
      order[i] = i;
      weight *= entries[at[i]].second;
    }
    auto valueAt = [&](std::size_t i) { return entries[at[i]].first.first; };
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      return highest ? valueAt(a) > valueAt(b) : valueAt(a) < valueAt(b);
    });
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < kept && i < count; ++i)
      sum += entries[at[order[static_cast<std::size_t>(i)]]].first.second;
    counts[sum] += weight;
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == entries.size())
      at[i++] = 0;
    if (i == at.size()) break;
  }
  return counts;
}

template <class C>
PlainJoint asPlain(const JointCounts<C>& joint) {
  PlainJoint plain;
  for (const auto& [value, dense] : joint) {
    for (std::size_t i = 0; i < dense.counts.size(); ++i) {
      if (dense.counts[i] != 0)
        plain[{static_cast<std::int64_t>(value),
               static_cast<std::int64_t>(dense.low) + static_cast<std::int64_t>(i)}] =
            Big(dense.counts[i]);
    }
  }
  return plain;
}

template <class C>
Plain asPlain(const Counts<C>& counts) {
  Plain plain;
  for (const auto& [value, count] : counts)
    plain[static_cast<std::int64_t>(value)] = Big(count);
  return plain;
}

struct DieCase {
  const char* name;
  const char* faces;      // as written after the d
  const char* modifiers;  // as written after the faces, without a selector
  PlainDie plain;
};

std::vector<DieCase> dieCases() {
  auto is = [](std::vector<std::int64_t> set) {
    return [=](std::int64_t f) { return std::ranges::find(set, f) != set.end(); };
  };
  return {
      {"Plain", "{1..3}", "", {{1, 2, 3}}},
      {"WeightedFaces", "{1,1,2,3}", "", {{1, 1, 2, 3}}},
      {"Fate", "F", "", {{-1, 0, 1}}},
      {"Reroll", "{1..4}", "r1", {{1, 2, 3, 4}, is({1})}},
      {"RerollTwoClauses", "{1..4}", "r1r>=4", {{1, 2, 3, 4}, is({1, 4})}},
      {"RerollOnce", "{1..4}", "ro<=2", {{1, 2, 3, 4}, is({1, 2}), true}},
      {"Explode", "{1..3}", "!", {{1, 2, 3}, {}, false, is({3})}},
      {"ExplodeOnPoint", "{1,1,2,3}", "!>=2", {{1, 1, 2, 3}, {}, false, is({2, 3})}},
      {"Compound", "{1..3}", "!!", {{1, 2, 3}, {}, false, is({3})}},
      {"Penetrate", "{1..3}", "!p", {{1, 2, 3}, {}, false, is({3}), true}},
      {"NegativeFacesExplode", "{-2..1}", "!!p=1", {{-2, -1, 0, 1}, {}, false, is({1}), true}},
      {"RerollThenExplode", "{1..4}", "r1!", {{1, 2, 3, 4}, is({1}), false, is({4})}},
      {"RerollOnceThenExplode", "{1..3}", "ro1!", {{1, 2, 3}, is({1}), true, is({3})}},
  };
}

template <class C>
class DieCountsTest : public testing::Test {};

using CountTypes = testing::Types<std::uint64_t, UInt128, WideCount>;
TYPED_TEST_SUITE(DieCountsTest, CountTypes);

// One die at depths 0 to 3, then three dice summed, kept highest and
// lowest, and the highest and lowest single die.
TYPED_TEST(DieCountsTest, AgreeWithEveryThrowEnumerated) {
  using C = TypeParam;
  for (const DieCase& c : dieCases()) {
    SCOPED_TRACE(c.name);
    auto faces = readFaces(c.faces, c.faces);
    ASSERT_TRUE(faces) << faces.error().message;
    auto modifiers = readModifiers(c.modifiers, *faces, 3, false, c.modifiers);
    ASSERT_TRUE(modifiers) << modifiers.error().message;
    for (std::int64_t depth = 0; depth <= (modifiers->explode ? 3 : 0); ++depth) {
      SCOPED_TRACE(depth);
      Counts<C> die = rerolledCounts(faceCounts<C>(*faces), *modifiers);
      die = explodedCounts(die, *modifiers, depth);
      Plain plain = plainDie(c.plain, depth);
      EXPECT_EQ(asPlain(die), plain);
      if (depth > 1) continue;
      auto sum = [](std::vector<std::int64_t> d) { return keptSum(d, 3, true); };
      EXPECT_EQ(asPlain(summedCounts(die, 3)), plainTerm(plain, 3, sum));
      for (std::int64_t kept : {0, 1, 2, 3}) {
        for (bool highest : {true, false}) {
          SCOPED_TRACE(std::to_string(kept) + (highest ? " highest" : " lowest"));
          auto keep = [&](std::vector<std::int64_t> d) { return keptSum(d, kept, highest); };
          EXPECT_EQ(asPlain(keptCounts(die, 3, kept, highest)), plainTerm(plain, 3, keep));
        }
      }
      auto high = [](std::vector<std::int64_t> d) { return std::ranges::max(d); };
      auto low = [](std::vector<std::int64_t> d) { return std::ranges::min(d); };
      EXPECT_EQ(asPlain(extremeCounts(die, 3, true)), plainTerm(plain, 3, high));
      EXPECT_EQ(asPlain(extremeCounts(die, 3, false)), plainTerm(plain, 3, low));
    }
  }
}

// Chains counted by their values and by the successes of their throws, each
// compared on its own: the die against every throw enumerated, and kept
// chains against every tuple of them kept as the roll keeps them.
TYPED_TEST(DieCountsTest, ChainsByValueAndSuccessesAgreeWithEveryThrowEnumerated) {
  using C = TypeParam;
  // Successes on 2 or more, a double on 3 and up, a failure on 1 and below.
  Net net = [](std::int64_t v) -> std::int64_t { return (v >= 2) + (v >= 3) - (v <= 1); };
  auto contribute = [&](Int128 v) { return Int128{net(static_cast<std::int64_t>(v))}; };
  for (const DieCase& c : dieCases()) {
    SCOPED_TRACE(c.name);
    auto faces = readFaces(c.faces, c.faces);
    ASSERT_TRUE(faces) << faces.error().message;
    auto modifiers = readModifiers(c.modifiers, *faces, 4, false, c.modifiers);
    ASSERT_TRUE(modifiers) << modifiers.error().message;
    for (std::int64_t depth = 0; depth <= (modifiers->explode ? 2 : 0); ++depth) {
      SCOPED_TRACE(depth);
      Counts<C> die = rerolledCounts(faceCounts<C>(*faces), *modifiers);
      JointCounts<C> joint = explodedJointCounts(die, *modifiers, depth, contribute);
      PlainJoint plain = plainJointDie(c.plain, depth, net);
      EXPECT_EQ(asPlain(joint), plain);
      Plain nets;
      for (const auto& [key, count] : plain)
        nets[key.second] += count;
      EXPECT_EQ(asPlain(explodedCounts(die, *modifiers, depth, contribute)), nets);
      EXPECT_EQ(asPlain(contributionsOf(joint)), nets);
      for (std::int64_t count : {3, 4}) {
        if (count == 4 && depth > 1) continue;
        for (std::int64_t kept = 0; kept <= count; ++kept) {
          for (bool highest : {true, false}) {
            SCOPED_TRACE(std::to_string(count) + " dice, " + std::to_string(kept) +
                         (highest ? " highest" : " lowest"));
            EXPECT_EQ(asPlain(keptCounts(joint, count, kept, highest)),
                      plainKeptNets(plain, count, kept, highest));
          }
        }
      }
    }
  }
}

// A sum of dice whose counts fit 64 bits is, in wide counts, the power of
// its die: packed into one integer or by the recurrence, the same counts as
// adding one die at a time. The dice have gaps inside, negative values, a
// single value, penetrating explosions, successes of dice exploding one by
// one, and counts near 2^64 whose products with the recurrence's factors
// and whose divisors pass a limb.
TEST(DiePowerTest, BothWaysEqualTheDiceAddedOneAtATime) {
  struct Case {
    const char* faces;
    const char* modifiers;
    std::int64_t depth;
    bool successes;  // each throw of 8 or more counts one
  };
  const Case cases[] = {{"{1..6}", "!", 11, false},   {"{-3..2,7}", "!>=2", 5, false},
                        {"F", "", 0, false},          {"{1,1,2,3}", "ro1", 0, false},
                        {"{0..9}", "!!p", 9, false},  {"{1..6}", "!p", 11, false},
                        {"{1,50,100}", "", 0, false}, {"{5,5,5}", "", 0, false},
                        {"{1..10}", "!", 9, true},    {"{-4,-4,-1,0,3}", "", 0, false},
                        {"{1..65535}", "!", 3, true}};
  std::vector<std::pair<std::string, Counts<std::uint64_t>>> dice;
  for (const Case& c : cases) {
    auto faces = readFaces(c.faces, c.faces);
    ASSERT_TRUE(faces) << faces.error().message;
    auto modifiers = readModifiers(c.modifiers, *faces, 2, false, c.modifiers);
    ASSERT_TRUE(modifiers) << modifiers.error().message;
    auto die = rerolledCounts(faceCounts<std::uint64_t>(*faces), *modifiers);
    auto eightOrMore = [](Int128 v) { return Int128{v >= 8 ? 1 : 0}; };
    dice.emplace_back(std::string(c.faces) + c.modifiers + (c.successes ? ">=8" : ""),
                      c.successes ? explodedCounts(die, *modifiers, c.depth, eightOrMore)
                                  : explodedCounts(die, *modifiers, c.depth));
  }
  // Counts near 2^64 in all, with the largest at the lowest value.
  constexpr std::uint64_t quarter = std::uint64_t{1} << 62;
  dice.emplace_back(
      "near 2^64",
      Counts<std::uint64_t>{
          {-2, quarter + quarter / 2 + 7}, {0, quarter + 5}, {1, 3}, {4, quarter - 16}});
  for (const auto& [name, die] : dice) {
    SCOPED_TRACE(name);
    for (std::int64_t count : {1, 2, 3, 7, 20}) {
      SCOPED_TRACE(count);
      Plain summed = asPlain(summedCounts(widened<WideCount>(die), count));
      EXPECT_EQ(asPlain(packedPower<WideCount>(die, count)), summed);
      EXPECT_EQ(asPlain(recurredPower<WideCount>(die, count)), summed);
      EXPECT_EQ(asPlain(poweredCounts<WideCount>(die, count)), summed);
    }
  }
}

// Splitting the dice among the die's runs of values gives the counts of
// adding one die at a time: values far apart or close together, runs and
// lone values mixed, weighted, negative, one value alone, and weights near
// 2^64 whose powers pass many limbs.
TEST(DieSplitTest, EqualsTheDiceAddedOneAtATime) {
  constexpr std::uint64_t quarter = std::uint64_t{1} << 62;
  const std::pair<const char*, Counts<std::uint64_t>> dice[] = {
      {"d{1,300}", {{1, 1}, {300, 1}}},
      {"d{1,10,100}", {{1, 1}, {10, 1}, {100, 1}}},
      {"d{1,1,2,3}", {{1, 2}, {2, 1}, {3, 1}}},
      {"d{-5,0,0,0,7}", {{-5, 1}, {0, 3}, {7, 1}}},
      {"d{1..6}", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
      {"d{4}", {{4, 3}}},
      {"d{1..3,50,52,53}", {{1, 1}, {2, 1}, {3, 2}, {50, 1}, {52, 1}, {53, 4}}},
      {"near 2^64", {{-2, quarter + 7}, {3, 3 * quarter}, {50, 5}}},
  };
  for (const auto& [name, die] : dice) {
    SCOPED_TRACE(name);
    for (std::int64_t count : {0, 1, 2, 3, 7, 20}) {
      SCOPED_TRACE(count);
      Counts<WideCount> wide = widened<WideCount>(die);
      Plain split = asPlain(splitCounts(wide, count));
      EXPECT_EQ(split, asPlain(summedCounts(wide, count)));
      EXPECT_LE(split.size(), splitsOf(count, std::ssize(die), 1 << 20));
      // In 128 bits where the cases fit 64.
      if (name != std::string("near 2^64") && count <= 7) {
        EXPECT_EQ(asPlain(splitCounts(widened<UInt128>(die), count)), split);
      }
    }
  }
}

// The kept dice in 64-bit counts, by value: a count that wraps to 0 has no
// entry.
template <class Die>
std::map<Int128, std::uint64_t> wrappedCounts(const Die& die, std::int64_t count, std::int64_t kept,
                                              bool highest) {
  std::map<Int128, std::uint64_t> counts;
  for (const auto& [value, sum] : keptCounts(die, count, kept, highest))
    counts[value] = sum;
  return counts;
}

std::uint64_t lowLimb(const WideCount& count) {
  return mpz_getlimbn(count.backend().data(), 0);
}

// Kept dice in wide counts go through a fixed width chosen by the bits of
// total^count, from 128 bits up to 32 limbs and beyond. Each width against
// the sums of kept plain dice by their own closed forms, exactly, and
// against the same kernel in 64-bit counts, which wrap: the low limb of
// every wide count. Chains whose throws add successes are taken in the same
// widths.
TEST(KeptWidthTest, EveryWidthCountsAsThePlainPaths) {
  struct Case {
    std::int64_t count;
    std::int64_t sides;
    std::int64_t kept;
  };
  // d10 has 4 bits of cases a die: 128 bits, then 4, 7, 10, 13, 19 and 29
  // limbs, then past the widest fixed width.
  const Case cases[] = {{5, 10, 2},   {32, 10, 3},  {60, 10, 4},  {100, 10, 3}, {150, 10, 5},
                        {200, 10, 2}, {300, 10, 4}, {460, 10, 3}, {600, 10, 2}, {12, 6, 11}};
  for (const Case& c : cases) {
    for (bool highest : {true, false}) {
      SCOPED_TRACE(std::to_string(c.count) + "d" + std::to_string(c.sides) +
                   (highest ? "kh" : "kl") + std::to_string(c.kept));
      Counts<WideCount> die;
      Counts<std::uint64_t> narrow;
      for (std::int64_t face = 1; face <= c.sides; ++face) {
        die.emplace_back(face, WideCount(1));
        narrow.emplace_back(face, 1);
      }
      Counts<WideCount> kept = keptCounts(die, c.count, c.kept, highest);
      WideDistribution plain = keptDiceOutcomes<WideCount>(c.count, c.sides, c.kept, highest);
      ASSERT_EQ(kept.size(), plain.size());
      std::map<Int128, std::uint64_t> wrapped = wrappedCounts(narrow, c.count, c.kept, highest);
      for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(static_cast<std::int64_t>(kept[i].first), plain.begin()[i].first);
        EXPECT_EQ(kept[i].second, plain.begin()[i].second) << "at " << plain.begin()[i].first;
        EXPECT_EQ(lowLimb(kept[i].second), wrapped[kept[i].first]);
      }
    }
  }
  // Exploding chains that count a success on 8 or more, each throw on its
  // own: 4 to 18 limbs.
  auto faces = readFaces("{1..10}", "d10");
  ASSERT_TRUE(faces) << faces.error().message;
  auto modifiers = readModifiers("!", *faces, 2, false, "!");
  ASSERT_TRUE(modifiers) << modifiers.error().message;
  auto eightOrMore = [](Int128 v) { return Int128{v >= 8 ? 1 : 0}; };
  for (auto [count, kept] : {std::pair{12, 5}, {24, 7}, {40, 9}}) {
    SCOPED_TRACE(std::to_string(count) + " chains, " + std::to_string(kept) + " kept");
    auto wide = explodedJointCounts(rerolledCounts(faceCounts<WideCount>(*faces), *modifiers),
                                    *modifiers, 6, eightOrMore);
    auto narrow = explodedJointCounts(rerolledCounts(faceCounts<std::uint64_t>(*faces), *modifiers),
                                      *modifiers, 6, eightOrMore);
    for (bool highest : {true, false}) {
      Counts<WideCount> sums = keptCounts(wide, count, kept, highest);
      std::map<Int128, std::uint64_t> wrapped = wrappedCounts(narrow, count, kept, highest);
      WideCount total(0);
      for (const auto& [value, sum] : sums) {
        EXPECT_EQ(lowLimb(sum), wrapped[value]);
        total += sum;
      }
      EXPECT_EQ(total, power(WideCount(10), std::int64_t{7} * count));
    }
  }
}

TEST(ExplosionDepthTest, IsTheFewestExplosionsBeyondWhichLessThanOneInABillionGoes) {
  struct Case {
    const char* faces;
    const char* modifiers;
    std::int64_t depth;
  };
  // 1/6^12 is below 10^-9 and 1/6^11 is not; 10^-10 is below and 10^-9 is
  // not; (1/3)^19 is below and (1/3)^18 is not. Without its 1 a d6 explodes
  // in 1 of 5.
  const std::vector<Case> cases = {
      {"6", "!", 11},
      {"10", "!!", 9},
      {"6", "!>=5", 18},
      {"20", "!p", 6},
      {"6", "r1!", 12},
      {"6", "r6!", 12},
      {"{1,1,2,3}", "!", 14},
      {"1000", "!>=2", 20712},
      {"F", "!", 18},
      // A reroll once ends on a 6 in 6 + 1 of 36 cases.
      {"6", "ro1!", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.faces) + c.modifiers);
    std::string_view sides = c.faces;
    Faces faces = sides.front() == '{' || sides == "F"
                      ? *readFaces(sides, sides)
                      : numberedFaces(std::stoll(std::string(sides)));
    auto modifiers = readModifiers(c.modifiers, faces, 1, false, c.modifiers);
    ASSERT_TRUE(modifiers) << modifiers.error().message;
    EXPECT_EQ(explosionDepth(faces, *modifiers), c.depth);
  }
}

}  // namespace
}  // namespace kestrune::dice
