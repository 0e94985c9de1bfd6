#include "core/bounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare.h"
#include "core/dice.h"
#include "core/statistics.h"

namespace kestrune {
namespace {

// What the bounds do with an expression: answer it, refuse it with a
// message that starts so, or either, where a kernel quick enough to answer
// it may replace a bound that refuses it.
enum class Verdict { answered, refused, either };

struct Bounded {
  const char* expression;
  Verdict verdict;
  std::int64_t results;  // of the answer, where one is given (0: not checked)
  const char* refusal;   // how a refusal starts
};

bool isBoundRefusal(std::string_view message) {
  return message.starts_with("too much work: ") || message.starts_with("too many outcomes: ") ||
         message.starts_with("too much memory: ");
}

// Expressions that ran for seconds, never ended or went past half a
// gigabyte, each answered or refused by the bounds before it is counted.
// Their times and memory are measured by hand with kestrune-dice; here
// only the verdict and, for an answer, its number of results.
TEST(AnalysisBounds, ExpressionsThatRanAwayAreAnsweredOrRefused) {
  const Bounded cases[] = {
      // An explosion whose chance once rounded to 1: its depth is bounded.
      {"d10000000000ro1!>=2", Verdict::refused, 0, "too many outcomes: d10000000000ro1!>=2 "},
      {"d6074001001ro1!>=2", Verdict::refused, 0, "too many outcomes: "},
      // Dice that count as a sum of plain dice, moved along, cost what
      // those do.
      {"444d%", Verdict::either, 43957, "too much work: 444d% would take about "},
      {"2500d%", Verdict::refused, 0, "too many outcomes: 2500d% "},
      {"5000dF", Verdict::either, 10001, "too much work: 5000dF "},
      {"500d{1..1000}", Verdict::refused, 0, "too many outcomes: 500d{1..1000} "},
      {"400d200r", Verdict::either, 79201, "too much work: 400d200r "},
      {"6000d6r1", Verdict::either, 24001, "too much work: 6000d6r1 "},
      {"9000d6r", Verdict::either, 36001, "too much work: 9000d6r "},
      {"20000d6r1", Verdict::refused, 0, "too many outcomes: 20000d6r1 "},
      {"922d200rd012", Verdict::refused, 0, "too many outcomes: 922d200r "},
      // Counts of thousands of digits take more room than the results' memory
      // allows, or longer to write than to count.
      {"3000d10ro1", Verdict::refused, 0, "too much work: 3000d10ro1 would take about "},
      {"1000000000d2k0", Verdict::refused, 0, "too much work: 1000000000d2k0 "},
      {"1000000000d{5,5}", Verdict::refused, 0, "too much work: 1000000000d{5,5} "},
      {"18915d6>=4f1", Verdict::refused, 0, "too many outcomes: 18915d6>=4f1 "},
      {"16596d10>=8c10", Verdict::refused, 0, "too many outcomes: 16596d10>=8c10 "},
      {"1600d10!10>=8", Verdict::refused, 0, "too much work: 1600d10!10>=8 "},
      // A malformed text is refused before anything is counted.
      {"(200000000d20k0", Verdict::refused, 0, "missing closing parenthesis"},
      // Gapped faces, large products and powers.
      {"25d{1,1000}", Verdict::answered, 26, nullptr},
      {"29d{1,1000}", Verdict::either, 30, nullptr},
      {"10d{1,100,10000}", Verdict::either, 66, nullptr},
      {"2d{1,1000000}", Verdict::either, 3, nullptr},
      {"20d{0,1000000}", Verdict::either, 21, nullptr},
      {"5d{1..10,1000000}", Verdict::either, 141, nullptr},
      {"1000d{1,1000}", Verdict::either, 1001, nullptr},
      {"d2000000", Verdict::either, 2000000, nullptr},
      {"d1000000*d2", Verdict::either, 1500000, nullptr},
      {"d500000*d3", Verdict::either, 1000001, nullptr},
      {"d1000000/d2", Verdict::either, 1000001, nullptr},
      {"d2500*d2500", Verdict::either, 1483965, nullptr},
      {"d300*d300*d300", Verdict::either, 1032755, nullptr},
      {"40d10!!kh20", Verdict::either, 0, nullptr},
      {"d200*d200*d200", Verdict::answered, 337406, nullptr},
      {"d1000000^1", Verdict::answered, 1000000, nullptr},
      {"(d1856*1000003)*d1856", Verdict::answered, 827983, nullptr},
      {"20d10!!kh10", Verdict::answered, 991, nullptr},
      {"1000d6", Verdict::answered, 5001, nullptr},
  };
  for (const Bounded& c : cases) {
    SCOPED_TRACE(c.expression);
    auto stats = CalculateDiceStatistics(c.expression);
    if (stats) {
      EXPECT_NE(c.verdict, Verdict::refused);
      if (c.results != 0) {
        EXPECT_EQ(stats->OutcomeCount(), static_cast<std::size_t>(c.results));
      }
      continue;
    }
    const std::string& message = stats.error().message;
    EXPECT_NE(c.verdict, Verdict::answered) << message;
    if (c.refusal != nullptr) {
      EXPECT_TRUE(message.starts_with(c.refusal)) << message;
    } else {
      EXPECT_TRUE(isBoundRefusal(message)) << message;
    }
  }
}

// The expressions of a comparison are written out and held together, so
// that four of them write no more than one may; each counts within the
// bound of work of its own.
TEST(AnalysisBounds, AComparisonBooksAllOfItsExpressionsTogether) {
  auto three = CompareExpressions("1000d6; 1000d6; 1000d6");
  ASSERT_TRUE(three.has_value()) << three.error().message;
  auto pools = CompareExpressions("18915d6>=4f1; 18915d6>=4f1; 18915d6>=4f1; 18915d6>=4f1");
  ASSERT_FALSE(pools.has_value());
  EXPECT_TRUE(pools.error().message.starts_with("expression 1 of 4: too many outcomes: "));
  // Two pools a quarter of the size are written out together; a third passes
  // the bound.
  EXPECT_TRUE(CompareExpressions("3000d6>=4f1; 3000d6>=4f1").has_value());
  auto smaller = CompareExpressions("3000d6>=4f1; 3000d6>=4f1; 3000d6>=4f1; 3000d6>=4f1");
  ASSERT_FALSE(smaller.has_value());
  EXPECT_TRUE(smaller.error().message.starts_with("expression 3 of 4: too much work: 3000d6>=4f1 "))
      << smaller.error().message;
  // Each alone fits the bound of writing; together they pass it.
  auto written = CompareExpressions("1400d10ro1; 1400d10ro1");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("expression 2 of 2: too much work: 1400d10ro1 "))
      << written.error().message;
  EXPECT_TRUE(
      written.error().message.ends_with(" with the other expressions to write out (at "
                                        "most 600000000)"))
      << written.error().message;
  EXPECT_TRUE(CalculateDiceStatistics("1400d10ro1").has_value());
}

// A text that the grammar refuses is refused as it would be without its
// terms, before any of them is counted, whatever they would cost.
TEST(AnalysisBounds, SyntaxIsReadBeforeAnythingIsCounted) {
  struct Case {
    std::string text, message;
  };
  std::string many;
  for (int i = 0; i < 100000; ++i)
    many += "d1000000*";
  const Case cases[] = {
      {"(200000000d20k0", "missing closing parenthesis"},
      {"d1000000*d1000000 x", "unexpected character at position 18: 'x'"},
      {"1000000000d2k0+", "unexpected end of expression"},
      {"(d1000000*d1000000)>=5>=6", "comparisons do not chain: (d1000000*d1000000)>=5>=6"},
      {"d1000000*d1000000*(2", "missing closing parenthesis"},
      {"1000000000d2k0 + 99999999999999999999d6",
       "cannot convert \"99999999999999999999\" to a 64-bit integer: value out of range"},
      {many + ")", "unexpected character: )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto stats = CalculateDiceStatistics(c.text);
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().message, c.message);
    auto checked = checkExpression(c.text);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message, c.message);
  }
  EXPECT_TRUE(checkExpression("d1000000*d1000000").has_value()) << "read, not counted";
}

// A distribution too large to hold is refused before it is made, and so
// are distributions held at once beyond the bound of them all.
TEST(AnalysisBounds, MemoryIsBoundedBesideWork) {
  EXPECT_EQ(countBytes(1000000, 0), 16000000);
  EXPECT_EQ(countBytes(10, 64), 480);
  EXPECT_TRUE(bookMemory(0, "x", maxBytes).has_value());
  auto one = bookMemory(0, "x", maxBytes + 1);
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error().message,
            "too much memory: x would hold about 128000001 bytes of counts (at most 128000000)");
  auto held = bookMemory(maxHeldBytes - 10, "x", 11);
  ASSERT_FALSE(held.has_value());
  EXPECT_EQ(held.error().message,
            "too much memory: x would hold about 11 bytes of counts, 320000001 with the rest of "
            "the expression (at most 320000000)");
  // Twenty distributions of a million results held at once pass the bound.
  std::string waiting;
  for (int level = 0; level < 21; ++level)
    waiting += "d1000000-(0*";
  waiting += "1" + std::string(21, ')');
  auto stats = CalculateDiceStatistics(waiting);
  ASSERT_FALSE(stats.has_value());
  EXPECT_TRUE(isBoundRefusal(stats.error().message)) << stats.error().message;
}

// Writing a count costs more per limb as it grows; 64-bit counts are
// written within the cost of their entries.
TEST(AnalysisBounds, WritingCountsGrowsWithTheirDigits) {
  EXPECT_EQ(writingSteps(1000000, 0), 0);
  EXPECT_EQ(writingSteps(0, 1000), 0);
  const Int128 perLimbSmall = writingSteps(1, std::int64_t{64} * 16) / (Int128{3} * 16);
  const Int128 perLimbLarge = writingSteps(1, std::int64_t{64} * 100000) / (Int128{3} * 100000);
  EXPECT_GT(perLimbLarge, 10 * perLimbSmall);
  EXPECT_EQ(writingSteps(10, 6400), 10 * writingSteps(1, 6400));
  // The largest count the bound writes out is about four million bits.
  EXPECT_LT(writingSteps(1, 4'000'000), maxWritingSteps);
  EXPECT_GT(writingSteps(1, 8'000'000), maxWritingSteps);
}

// The depth of an explosion that comes up in all but a sliver of the cases
// is found from the cases that stand, never from a chance rounded to 1.
TEST(ExplosionDepths, DiceThatAlmostAlwaysExplodeHaveAFiniteDepth) {
  auto depthOf = [](std::int64_t sides, std::string_view modifiers) {
    const dice::Faces faces = dice::numberedFaces(sides);
    auto read = dice::readModifiers(modifiers, faces, 1, false, "term");
    EXPECT_TRUE(read.has_value()) << read.error().message;
    return read ? dice::explosionDepth(faces, *read) : -1;
  };
  EXPECT_EQ(depthOf(10'000'000'000, "ro1!>=2"), 10'000'000) << "at its ceiling";
  EXPECT_EQ(depthOf(6'074'001'001, "ro1!>=2"), 10'000'000);
  // One face in 10^5 stands: about ln(10^9) * 10^5 explosions.
  const std::int64_t deep = depthOf(100'000, "!>=2");
  EXPECT_GE(deep, 2'072'000);
  EXPECT_LE(deep, 2'073'000);
  EXPECT_EQ(depthOf(6, "!"), 11);
  EXPECT_EQ(depthOf(10, "!"), 9);
  EXPECT_EQ(depthOf(6, "!>=5"), 18);
}

}  // namespace
}  // namespace kestrune
