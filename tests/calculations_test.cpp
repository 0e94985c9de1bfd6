/*
 * Checks an arithmetic evaluator, two number formatters and a dice roller, from the parsing of
 * dice terms to the spread of the random numbers. Text goes through detail::expandDiceNotation,
 * which yields a display text and a numeric text, while CalculateDice returns the display text,
 * the value and the terms as data. Exact results come from tables of cases, where dice with a
 * single face make whole rolls predictable. Random rolls are instead repeated many times, and
 * their value is worked out again from the dice they report. The seeding test must call seedRolls
 * right before each roll it compares, because a roll depends on where the generator stands.
 */
#include "core/calculations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "core/roll_parts.h"

namespace kestrune {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Doubles the program fixes are compared bit for bit, so 0 and -0 differ.
void expectSameDouble(double actual, double expected) {
  // NaN has many bit patterns and never equals itself, so an expected NaN accepts any NaN,
  // whatever its sign or payload.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    // An unexpected NaN fails here too, since its bits differ from those of any number or
    // infinity.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
        << actual << " vs " << expected;
  }
}

// Joins the given number of copies of a piece. A count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

struct ValueCase {
  // Becomes the last part of the test's name, so it must be unique within its suite and hold only
  // letters, digits and underscores, or GoogleTest refuses to register the suite.
  const char* name;
  std::string text;
  double value;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class EvaluateTest : public testing::TestWithParam<ValueCase> {};

// The ASSERT ends the test when evaluation fails, so the value below it is only read when there is
// one.
TEST_P(EvaluateTest, GivesTheValue) {
  auto value = evaluateMathExpression(GetParam().text);
  ASSERT_TRUE(value) << value.error().message;
  expectSameDouble(*value, GetParam().value);
}

// The expected values fix precedence and grouping: 2^3^2 is 2^(3^2) = 512 and not 64, and -2^2 is
// -(2^2) = -4. A computed overflow such as 10^400 is a valid infinity, unlike a literal that is
// too large. LargestFinite has 18 + 291 = 309 digits, the length of the largest double. The three
// cases with a thousand repeats sit exactly on the nesting limit, whose other side is tested among
// the errors with 1001.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluateTest,
    testing::Values(
        ValueCase{"ProductBeforeSum", "2+3*4", 14}, ValueCase{"SubtractionFromLeft", "10-4-3", 3},
        ValueCase{"DivisionFromLeft", "8/2/2", 2}, ValueCase{"PowerFromRight", "2^3^2", 512},
        ValueCase{"PowerBeforeMinus", "-2^2", -4}, ValueCase{"MinusExponent", "2^-1", 0.5},
        ValueCase{"MinusExponentTwo", "2^-2", 0.25}, ValueCase{"MinusAfterTimes", "2*-3", -6},
        ValueCase{"MinusMinus", "2--3", 5}, ValueCase{"DoubleMinus", "--3", 3},
        ValueCase{"MinusGroup", "-(2+3)", -5}, ValueCase{"MinusBeforeTimes", "-2*3", -6},
        ValueCase{"RootOfNegativeIsNaN", "(0-8)^0.5", nan},
        ValueCase{"PowerOverflowIsInfinity", "10^400", inf},
        ValueCase{"PointForms", "5. + .5", 5.5}, ValueCase{"LeadingZeros", "007.50", 7.5},
        ValueCase{"Third", "1/3", 1.0 / 3}, ValueCase{"SpacesEverywhere", " 2 + 3 ", 5},
        ValueCase{"MixedWhiteSpaceInside", "2\t+\n3\r*\r\n 1", 5},
        ValueCase{"UnicodeSpaceAtEndsTrimmed", "\u00A0\v2+3\f\u0085", 5},
        ValueCase{"NegativeZero", "-0", -0.0}, ValueCase{"ZeroToZero", "0^0", 1},
        ValueCase{"ZeroToMinusOne", "0^-1", inf},
        ValueCase{"InfinityMinusInfinity", "10^400-10^400", nan},
        ValueCase{"UnderflowReadsAsZero", "0." + std::string(400, '0') + "1", 0.0},
        ValueCase{"SubnormalLiteral", "0." + std::string(322, '0') + "5", 5e-323},
        ValueCase{"LargestFinite", "179769313486231570" + std::string(291, '0'),
                  std::numeric_limits<double>::max()},
        ValueCase{"ThousandParentheses", repeat("(", 1000) + "7" + repeat(")", 1000), 7},
        ValueCase{"ThousandMinuses", repeat("-", 1000) + "7", 7},
        ValueCase{"ThousandPowers", repeat("1^", 1000) + "1", 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Serves two suites, one for plain arithmetic and one for dice expressions. The message is
// compared whole, so any change of wording in the program has to be repeated here.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;
};

// The text of a case can be a million characters long, so a failure prints the name alone.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class EvaluateErrorTest : public testing::TestWithParam<ErrorCase> {};

// The streamed value is evaluated only when the assertion fails, which is exactly when there is a
// value to read.
TEST_P(EvaluateErrorTest, FailsWithTheMessage) {
  auto value = evaluateMathExpression(GetParam().text);
  ASSERT_FALSE(value) << *value;
  EXPECT_EQ(value.error().message, GetParam().message);
}

// Shared by parentheses, minus signs and powers, which run into the same limit with the same
// words.
const std::string tooDeep = "expression nested too deeply (more than 1000 levels)";

// Positions count bytes from 0 after the ends are trimmed: "  2 )" becomes "2 )", so the
// parenthesis is at 2. A byte above 127 is shown as the character with that number, which is why a
// no-break space inside the text, stored as the bytes C2 A0, is reported as U+00C2. A literal of 1
// and 400 zeros is an invalid number, although 10^400 evaluates to infinity. The million-character
// cases must end with the depth message and not exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluateErrorTest,
    testing::Values(
        ErrorCase{"Empty", "", "empty expression"},
        ErrorCase{"OnlyWhiteSpace", " \t\u00A0\n", "empty expression"},
        ErrorCase{"TwoNumbers", "2 3", "unexpected character at position 2: '3'"},
        ErrorCase{"NoImplicitProduct", "2(3)", "unexpected character at position 1: '('"},
        ErrorCase{"StrayClose", "2)", "unexpected character at position 1: ')'"},
        ErrorCase{"PositionAfterTrimming", "  2 )", "unexpected character at position 2: ')'"},
        ErrorCase{"NoExponentNotation", "1e3", "unexpected character at position 1: 'e'"},
        ErrorCase{"VerticalTabInside", "1\v+2", "unexpected character at position 1: '\v'"},
        ErrorCase{"NoBreakSpaceInsideShowsItsFirstByte", "1\u00A02",
                  "unexpected character at position 1: '\u00C2'"},
        ErrorCase{"TwoItemsInParentheses", "(1 2)", "missing closing parenthesis"},
        ErrorCase{"UnclosedParenthesis", "(2+3", "missing closing parenthesis"},
        ErrorCase{"EmptyParentheses", "()", "expected number at position 1, got ')'"},
        ErrorCase{"NoPrefixPlus", "+3", "expected number at position 0, got '+'"},
        ErrorCase{"TwoOperators", "2*/3", "expected number at position 2, got '/'"},
        ErrorCase{"HighByteOperand", "2+\xFF", "expected number at position 2, got '\u00FF'"},
        ErrorCase{"PlusAtEnd", "2+", "unexpected end of expression"},
        ErrorCase{"PowerAtEnd", "2^", "unexpected end of expression"},
        ErrorCase{"LoneMinus", "-", "unexpected end of expression"},
        ErrorCase{"LoneParenthesis", "(", "unexpected end of expression"},
        ErrorCase{"DivisionByZero", "5/0", "division by zero"},
        ErrorCase{"DivisionByComputedZero", "5/(2-2)", "division by zero"},
        ErrorCase{"ZeroByZero", "0/0", "division by zero"},
        ErrorCase{"DivisionByNegativeZero", "5/-0", "division by zero"},
        ErrorCase{"TwoPoints", "1.2.3", "invalid number: 1.2.3"},
        ErrorCase{"LonePoint", ".", "invalid number: ."},
        ErrorCase{"Overflow", "1" + std::string(400, '0'),
                  "invalid number: 1" + std::string(400, '0')},
        ErrorCase{"OverflowWithFraction", "2" + std::string(308, '0') + ".5",
                  "invalid number: 2" + std::string(308, '0') + ".5"},
        ErrorCase{"FirstErrorWins", "5/0 + ()", "division by zero"},
        ErrorCase{"TooManyParentheses", repeat("(", 1001) + "7" + repeat(")", 1001), tooDeep},
        ErrorCase{"MillionParentheses", repeat("(", 1'000'000), tooDeep},
        ErrorCase{"MillionMinuses", repeat("-", 1'000'000) + "1", tooDeep},
        ErrorCase{"TooManyPowers", repeat("1^", 1001) + "1", tooDeep}),
    [](const auto& p) { return std::string(p.param.name); });

// The value is a double and the text its expected form, so several cases depend on how the literal
// is rounded before it is formatted.
struct FormatCase {
  const char* name;
  double value;
  std::string text;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class FormatResultTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatResultTest, WritesTheShortestDigitsInTheGeneralFormat) {
  EXPECT_EQ(formatResult(GetParam().value), GetParam().text);
}

// These cases bracket the changes of notation: 0.0001 and 999999.5 stay plain, while 0.00001 turns
// into 1e-05 and 1000000 into 1e+06. The exponent has a sign and at least two digits. TenThirds
// needs 17 digits to be read back as the same double, Third only 16. Zero keeps its minus sign,
// but NaN loses its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatResultTest,
    testing::Values(FormatCase{"Seven", 7, "7"}, FormatCase{"Half", 3.5, "3.5"},
                    FormatCase{"TwoAndHalf", 2.5, "2.5"}, FormatCase{"Negative", -12, "-12"},
                    FormatCase{"Quarter", 0.25, "0.25"}, FormatCase{"Tenth", 0.1, "0.1"},
                    FormatCase{"Third", 1.0 / 3, "0.3333333333333333"},
                    FormatCase{"TenThirds", 10.0 / 3, "3.3333333333333335"},
                    FormatCase{"SmallestPlain", 0.0001, "0.0001"},
                    FormatCase{"SmallPlainWithDigits", -0.00012345, "-0.00012345"},
                    FormatCase{"LargestPlain", 123456, "123456"},
                    FormatCase{"LargePlainWithFraction", 999999.5, "999999.5"},
                    FormatCase{"Million", 1e6, "1e+06"},
                    FormatCase{"SevenDigits", 1234567, "1.234567e+06"},
                    FormatCase{"NegativeMillion", -1e6, "-1e+06"},
                    FormatCase{"HundredThousandth", 0.00001, "1e-05"},
                    FormatCase{"SmallWithDigits", 0.000015, "1.5e-05"},
                    FormatCase{"ThreeDigitExponent", 1.5e300, "1.5e+300"},
                    FormatCase{"Subnormal", 5e-324, "5e-324"},
                    FormatCase{"TwoToSixty", 1152921504606846976.0, "1.152921504606847e+18"},
                    FormatCase{"Zero", 0.0, "0"}, FormatCase{"NegativeZero", -0.0, "-0"},
                    FormatCase{"PlusInfinity", inf, "+Inf"},
                    FormatCase{"MinusInfinity", -inf, "-Inf"}, FormatCase{"NaN", nan, "NaN"},
                    FormatCase{"NegativeNaN", -nan, "NaN"}),
    [](const auto& p) { return std::string(p.param.name); });

// A term's value goes into text that is evaluated as arithmetic, and the evaluator rejects
// exponents such as 1e3, so 1e6 must be written 1000000 here although formatResult gives 1e+06.
// Only the shortest digits that identify the double are written, then zeros up to the units: 2^60
// is 1152921504606846976 but reads 1152921504606847000. The last literal is first rounded to 2^63
// as a double, which explains its ending in 6000.
TEST(FormatTermValueTest, WritesPlainDigitsPaddedToTheUnits) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1, "1"},
      {20, "20"},
      {1000, "1000"},
      {1e6, "1000000"},
      {9007199254740992.0, "9007199254740992"},
      {1152921504606846976.0, "1152921504606847000"},
      {9e18, "9000000000000000000"},
      {9223372036854775807.0, "9223372036854776000"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(detail::formatTermValue(value), text);
  }
}

// The members are filled by position, and two neighbours are strings of similar look, so a swapped
// pair in a case compiles and shows only as a failing test.
struct RollCase {
  const char* name;
  std::string expression;
  // The text shown to the user, where a term becomes its dice in parentheses and the rest stays as
  // written.
  std::string diceRolls;
  // The text the arithmetic works on, where a term is replaced by its value.
  std::string numeric;
  double result;
};

void PrintTo(const RollCase& c, std::ostream* os) {
  *os << c.name;
}

// Dice of one face roll the same every time, so whole expressions can be
// checked exactly.
class OneFacedDiceTest : public testing::TestWithParam<RollCase> {};

// The expression is rolled twice, once by expandDiceNotation and once by CalculateDice. The two
// can be held to the same texts only because one-faced dice leave nothing to chance.
TEST_P(OneFacedDiceTest, ExpandsAndEvaluates) {
  const RollCase& c = GetParam();
  auto expansion = detail::expandDiceNotation(c.expression);
  ASSERT_TRUE(expansion) << expansion.error().message;
  EXPECT_EQ(expansion->result, c.numeric);
  EXPECT_EQ(expansion->diceRollsStr, c.diceRolls);

  auto roll = CalculateDice(c.expression);
  ASSERT_TRUE(roll) << roll.error().message;
  expectSameDouble(roll->result, c.result);
  EXPECT_EQ(roll->diceRolls, c.diceRolls);
}

// A term's value is put in place of the term, so digits that follow join it: d1.5 reads 1.5, and
// 4d1H3 reads 1 then 3, hence 13. Two terms side by side get a product sign instead, in the
// numeric text only. Negative values need their brackets, since d{-2}^2 must be (-2)^2 = 4 and
// -2^2 would be -4. In 2d{10}>=8c10 a die counts 2, giving 4, and two failures give -2.
// LargestRollOverTerms rolls 10 x 100 = 1000 dice, exactly the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneFacedDiceTest,
    testing::Values(
        RollCase{"NoDice", "2+3", "2+3", "2+3", 5},
        RollCase{"SumOfThree", "3d1+5", "(3d1: 1, 1, 1)+5", "3+5", 8},
        RollCase{"OmittedCountShowsOne", "d1", "(1d1: 1)", "1", 1},
        RollCase{"SuffixHighest", "2d1H+3", "(2d1: 1, 1)+3", "1+3", 4},
        RollCase{"PrefixLowest", "L4d1", "(4d1: 1, 1, 1, 1)", "1", 1},
        RollCase{"PrefixHighest", "H2d1", "(2d1: 1, 1)", "1", 1},
        RollCase{"BothModifiers", "Hd1L", "(1d1: 1)", "1", 1},
        RollCase{"GroupedAndHalved", "(d1+2)/2", "((1d1: 1)+2)/2", "(1+2)/2", 1.5},
        RollCase{"SpacesKept", "3d1 + d1", "(3d1: 1, 1, 1) + (1d1: 1)", "3 + 1", 4},
        RollCase{"SuffixBelongsToFirstTerm", "1d1H2d1", "(1d1: 1)(2d1: 1, 1)", "1*2", 2},
        RollCase{"AdjacentTermsMultiply", "d1d1", "(1d1: 1)(1d1: 1)", "1*1", 1},
        RollCase{"TermBeforeFraction", "d1.5", "(1d1: 1).5", "1.5", 1.5},
        RollCase{"LeadingZerosDropped", "02d01", "(2d1: 1, 1)", "2", 2},
        RollCase{"LargestTerm", "1000d1", "(1000d1: " + repeat("1, ", 999) + "1)", "1000", 1000},
        RollCase{"LargestRollOverTerms", repeat("100d1+", 9) + "100d1",
                 repeat("(100d1: " + repeat("1, ", 99) + "1)+", 9) +
                     "(100d1: " + repeat("1, ", 99) + "1)",
                 repeat("100+", 9) + "100", 1000},
        RollCase{"OnlyTermsAreReplaced", "3d1\t+ 2", "(3d1: 1, 1, 1)\t+ 2", "3\t+ 2", 5},
        // Selectors: the kept dice are summed and the dropped ones bracketed;
        // of two equal dice the earlier is kept.
        RollCase{"KeepHighest", "4d1kh3", "(4d1kh3: 1, 1, 1, [1])", "3", 3},
        RollCase{"KeepAloneIsKeepHighest", "4d1k3+1", "(4d1k3: 1, 1, 1, [1])+1", "3+1", 4},
        RollCase{"KeepLowest", "2d1kl1", "(2d1kl1: 1, [1])", "1", 1},
        RollCase{"DropLowest", "4d1dl1", "(4d1dl1: 1, 1, 1, [1])", "3", 3},
        RollCase{"DropHighest", "5d1dh2", "(5d1dh2: 1, 1, 1, [1], [1])", "3", 3},
        RollCase{"KeepNone", "3d1k0", "(3d1k0: [1], [1], [1])", "0", 0},
        RollCase{"DropAll", "3d1dl5", "(3d1dl5: [1], [1], [1])", "0", 0},
        RollCase{"KeepMoreThanRolled", "3d1kh9", "(3d1kh9: 1, 1, 1)", "3", 3},
        RollCase{"KeepBeyond64Bits", "3d1k99999999999999999999",
                 "(3d1k99999999999999999999: 1, 1, 1)", "3", 3},
        RollCase{"SelectorLeadingZerosDropped", "03d01kh003+2d1k00",
                 "(3d1kh3: 1, 1, 1)+(2d1k0: [1], [1])", "3+0", 3},
        RollCase{"OmittedCountWithSelector", "d1dh1", "(1d1dh1: [1])", "0", 0},
        RollCase{"SelectorTermBeforeFraction", "2d1kh1.5", "(2d1kh1: 1, [1]).5", "1.5", 1.5},
        RollCase{"SelectorTermThenAdjacentTerm", "4d1kh3d1", "(4d1kh3: 1, 1, 1, [1])(1d1: 1)",
                 "3*1", 3},
        // Faces of their own: a die of one face always shows it. Values of 0
        // or below are bracketed, so the arithmetic reads them whole.
        RollCase{"ListedFace", "3d{5}+1", "(3d{5}: 5, 5, 5)+1", "15+1", 16},
        RollCase{"NegativeFaceBracketed", "d{-2}^2", "(1d{-2}: -2)^2", "(-2)^2", 4},
        RollCase{"NegativeFaceSubtracted", "2-2d{-2}", "2-(2d{-2}: -2, -2)", "2-(-4)", 6},
        RollCase{"ZeroFace", "d{0}", "(1d{0}: 0)", "0", 0},
        RollCase{"ListShownPlain", "d{ 007 .. 7 }", "(1d{7}: 7)", "7", 7},
        RollCase{"ListWithHighest", "2d{4}H", "(2d{4}: 4, 4)", "4", 4},
        RollCase{"ListWithSelector", "2d{3}kh1", "(2d{3}kh1: 3, [3])", "3", 3},
        // A selector shows as written, its number without leading zeros; a
        // minus sign after it subtracts.
        RollCase{"SelectorOfOneFace", "2d{3}kh01-1", "(2d{3}kh1: 3, [3])-1", "3-1", 2},
        // Counts of successes: the result is the net, marked on each die.
        RollCase{"Successes", "3d{8}>=8+1", "(3d{8}>=8: 8*, 8*, 8*)+1", "3+1", 4},
        RollCase{"DoubleSuccesses", "2d{10}>=8c10", "(2d{10}>=8c10: 10**, 10**)", "4", 4},
        RollCase{"Failures", "2d{1}>=6f1", "(2d{1}>=6f1: 1x, 1x)", "(-2)", -2},
        RollCase{"SuccessAndFailure", "d{1}>=1f1", "(1d{1}>=1f1: 1*x)", "0", 0},
        RollCase{"DroppedDiceCountNothing", "3d{6}kh1>=5", "(3d{6}kh1>=5: 6*, [6], [6])", "1", 1},
        // A d alone is no selector, and an H takes no number: both read as today.
        RollCase{"DAfterSidesStartsANewTerm", "4d1d1", "(4d1: 1, 1, 1, 1)(1d1: 1)", "4*1", 4},
        RollCase{"NumberAfterModifier", "4d1H3", "(4d1: 1, 1, 1, 1)3", "13", 13}),
    [](const auto& p) { return std::string(p.param.name); });

// The ends carry an ideographic space and a next-line character besides plain white space, and
// none of it may reach the display text.
TEST(CalculateDiceTest, TrimsTheExpressionFirst) {
  auto roll = CalculateDice("\u3000 3d1+2\t\n\u0085");
  ASSERT_TRUE(roll) << roll.error().message;
  expectSameDouble(roll->result, 5);
  EXPECT_EQ(roll->diceRolls, "(3d1: 1, 1, 1)+2");
}

// The first byte announces a two-byte UTF-8 character that never comes. A scanner that skipped two
// bytes for it would swallow the d, so the term must still be found and both odd bytes copied
// unchanged into the two texts.
TEST(ExpandDiceNotationTest, StrayBytesDoNotHideATerm) {
  // The literals are split because a hex escape takes in as many hex digits as follow, and both d
  // and 1 are hex digits.
  auto expansion = detail::expandDiceNotation(
      "\xC2"
      "d1\xFF");
  ASSERT_TRUE(expansion) << expansion.error().message;
  EXPECT_EQ(expansion->result,
            "\xC2"
            "1\xFF");
  EXPECT_EQ(expansion->diceRollsStr,
            "\xC2"
            "(1d1: 1)\xFF");
}

class CalculateDiceErrorTest : public testing::TestWithParam<ErrorCase> {};

// If the roll succeeds against expectation, its display text is printed to show what was rolled.
TEST_P(CalculateDiceErrorTest, FailsWithTheMessage) {
  auto roll = CalculateDice(GetParam().text);
  ASSERT_FALSE(roll) << roll->diceRolls;
  EXPECT_EQ(roll.error().message, GetParam().message);
}

// The same message is expected whatever stands around dx, such as a count, a selector or an
// explosion, unless the count itself is invalid.
const std::string dxMessage =
    "dx requires a number (e.g., d20). Please use a specific die like d20 or d100";

// The cases fix which fault is told when there are several: within a term the count comes before
// dx and the sides, and those before modifiers. Among terms the rightmost faulty one wins, the
// limit on dice comes after every term fault, and arithmetic errors come last. Positions refer to
// the numeric text: "1000d1 )" turns into "1000 )", so the parenthesis is at 5. The limit is
// counted from the right and stops where it is passed: 1 + 200 x 5 = 1001 for the 3000 terms of
// 5d6, not the full 15001.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalculateDiceErrorTest,
    testing::Values(
        ErrorCase{"Empty", "", "empty expression"},
        ErrorCase{"OnlyWhiteSpace", "\u2003 \t", "empty expression"},
        ErrorCase{"NumberThenTermAcrossSpace", "2 d1", "unexpected character at position 2: '1'"},
        ErrorCase{"LoneD", "d", "expected number at position 0, got 'd'"},
        ErrorCase{"TrailingD", "2d", "unexpected character at position 1: 'd'"},
        ErrorCase{"UppercaseD", "D6", "expected number at position 0, got 'D'"},
        ErrorCase{"DThenSpace", "d 6", "expected number at position 0, got 'd'"},
        ErrorCase{"StrayModifier", "3+H", "expected number at position 2, got 'H'"},
        ErrorCase{"PositionCountsTheNumericText", "1000d1 )",
                  "unexpected character at position 5: ')'"},
        ErrorCase{"Dx", "dx", dxMessage}, ErrorCase{"CountedDx", "2dx", dxMessage},
        ErrorCase{"CountBeforeDx", "0dx", "invalid dice count: 0"},
        ErrorCase{"ZeroCount", "0d6", "invalid dice count: 0"},
        ErrorCase{"ZeroCountAsWritten", "00d6", "invalid dice count: 00"},
        ErrorCase{"ZeroSides", "d0", "invalid dice sides: 0"},
        ErrorCase{"ZeroSidesAsWritten", "3d000", "invalid dice sides: 000"},
        ErrorCase{"CountBeyondRange", std::string(20, '9') + "d6",
                  "invalid dice count: " + std::string(20, '9')},
        ErrorCase{"SidesBeyondRange", "d9223372036854775808",
                  "invalid dice sides: 9223372036854775808"},
        ErrorCase{"RightmostTermFirst", "dx + 0d6", "invalid dice count: 0"},
        ErrorCase{"RightmostTermFirstAgain", "0d6 + dx", dxMessage},
        ErrorCase{"TermErrorBeforeArithmetic", "5/0 + d0", "invalid dice sides: 0"},
        ErrorCase{"TooManyInOneTerm", "1001d6", "too many dice: 1001 (at most 1000 in one roll)"},
        ErrorCase{"TooManyAsWritten", "01001d6", "too many dice: 01001 (at most 1000 in one roll)"},
        ErrorCase{"HugeCount", "9223372036854775807d6",
                  "too many dice: 9223372036854775807 (at most 1000 in one roll)"},
        ErrorCase{"TooManyOverTerms", "400d6+400d6+400d6",
                  "too many dice: 1200 in all (at most 1000 in one roll)"},
        ErrorCase{"TooManyOneDieEach", repeat("d6+", 1000) + "d6",
                  "too many dice: 1001 in all (at most 1000 in one roll)"},
        // The bound only refuses rolls that every term would otherwise allow.
        ErrorCase{"TermErrorsBeforeTheBound", "dx + 5000d6", dxMessage},
        ErrorCase{"DroppedDiceCount", "1001d6dl1000",
                  "too many dice: 1001 (at most 1000 in one roll)"},
        ErrorCase{"DroppedDiceCountOverTerms", "600d6kh1+600d6kl1",
                  "too many dice: 1200 in all (at most 1000 in one roll)"},
        ErrorCase{"SelectorWithoutNumber", "4d6k",
                  "invalid dice term: 4d6k (a selector needs its number, as in 4d6kh3)"},
        ErrorCase{"TwoLetterSelectorWithoutNumber", "2+4d6kh*2",
                  "invalid dice term: 4d6kh (a selector needs its number, as in 4d6kh3)"},
        ErrorCase{"DropWithoutNumber", "4d6dl",
                  "invalid dice term: 4d6dl (a selector needs its number, as in 4d6kh3)"},
        ErrorCase{"SecondSelector", "4d6k3k2", "invalid dice term: 4d6k3k2 (one selector at most)"},
        ErrorCase{"SecondSelectorOfAnotherKind", "4d6kh3dl1",
                  "invalid dice term: 4d6kh3dl1 (one selector at most)"},
        ErrorCase{"PrefixModifierAndSelector", "H4d6k3",
                  "invalid dice term: H4d6k3 (H or L cannot go with a selector)"},
        ErrorCase{"SuffixModifierAndSelector", "4d6Hk3",
                  "invalid dice term: 4d6Hk3 (H or L cannot go with a selector)"},
        ErrorCase{"ModifierAfterSelector", "4d6kh3L",
                  "invalid dice term: 4d6kh3L (H or L cannot go with a selector)"},
        ErrorCase{"DxWithSelector", "4dxkh3", dxMessage},
        ErrorCase{"DxWithFaultySelector", "Hdxk", dxMessage},
        ErrorCase{"CountBeforeSelector", "0d6k1", "invalid dice count: 0"},
        ErrorCase{"SidesBeforeSelector", "4d0kh1", "invalid dice sides: 0"},
        ErrorCase{"RightmostSelectorFirst", "dx + 4d6k",
                  "invalid dice term: 4d6k (a selector needs its number, as in 4d6kh3)"},
        ErrorCase{"UppercaseSelectorIsNoSelector", "4d1K3",
                  "unexpected character at position 1: 'K'"},
        ErrorCase{"LetterAfterSelector", "4d1kh3h", "unexpected character at position 1: 'h'"},
        ErrorCase{"DAfterTermStaysArithmetic", "4d1d", "unexpected character at position 1: 'd'"},
        // Texts of thousands of terms, which the first pass keeps two bytes
        // of each: the faulty term and the term the bound falls on are found
        // again, however far from the end.
        ErrorCase{"FaultyTermFarLeft", "d0" + repeat("+d1", 5000), "invalid dice sides: 0"},
        ErrorCase{"RightmostOfManyFaulty", repeat("dx", 3000) + "0d6" + repeat("d1", 3000),
                  "invalid dice count: 0"},
        ErrorCase{"BoundOnALargeTermAmongMany",
                  repeat("d1+", 5000) + "01500d6" + repeat("+d1", 999),
                  "too many dice: 01500 (at most 1000 in one roll)"},
        ErrorCase{"BoundOverManyTerms", repeat("5d6+", 3000) + "d6",
                  "too many dice: 1001 in all (at most 1000 in one roll)"},
        ErrorCase{"BoundOverTwoMillionTerms", repeat("d1", 2'000'000),
                  "too many dice: 1001 in all (at most 1000 in one roll)"},
        // Faces, rerolls and explosions: each fault names its term, after the
        // count, dx and sides checks, and the rightmost faulty term is told.
        ErrorCase{"EmptyFaces", "d{}",
                  "invalid dice term: d{} (a list of faces needs at least one face)"},
        ErrorCase{"BlankFaces", "2d{ }",
                  "invalid dice term: 2d{ } (a list of faces needs at least one face)"},
        ErrorCase{"FractionalFace", "d{1,2.5}",
                  "invalid dice term: d{1,2.5} (faces are whole numbers, as in d{1,1,2,3})"},
        ErrorCase{"EmptyItem", "d{1,,2}",
                  "invalid dice term: d{1,,2} (faces are whole numbers, as in d{1,1,2,3})"},
        ErrorCase{"UnclosedList", "d{1,2+3",
                  "invalid dice term: d{1,2+3 (faces are whole numbers, as in d{1,1,2,3})"},
        ErrorCase{"DownwardRange", "d{3..1}",
                  "invalid dice term: d{3..1} (a range of faces runs upwards, as in d{1..3})"},
        ErrorCase{"FaceBeyond64Bits", "d{9223372036854775808}",
                  "invalid dice term: d{9223372036854775808} (a face must fit in 64 bits)"},
        ErrorCase{
            "TooManyFaces", "d{-1..9223372036854775807}",
            "invalid dice term: d{-1..9223372036854775807} (more faces than 64 bits can count)"},
        ErrorCase{"CountBeforeFaces", "0d{}", "invalid dice count: 0"},
        ErrorCase{"CountBeforeModifiers", "0d6!!!", "invalid dice count: 0"},
        ErrorCase{"SidesBeforeModifiers", "d0r", "invalid dice sides: 0"},
        ErrorCase{"DxWithExplosion", "dx!", dxMessage},
        ErrorCase{"ExplosionOnEveryFace", "d1!",
                  "invalid dice term: d1! (the explosion matches every face)"},
        ErrorCase{"ExplosionAtLeastLowest", "d6!>=1",
                  "invalid dice term: d6!>=1 (the explosion matches every face)"},
        ErrorCase{"ExplosionOnWhatTheRerollLeaves", "d6r<=5!",
                  "invalid dice term: d6r<=5! (the explosion matches every face)"},
        ErrorCase{"RerollOnEveryFace", "d6r<7",
                  "invalid dice term: d6r<7 (the reroll matches every face)"},
        ErrorCase{"RerollOnceOnEveryFace", "dFro>-2",
                  "invalid dice term: dFro>-2 (the reroll matches every face)"},
        ErrorCase{"RerollClausesTogetherOnEveryFace", "d2r1r2",
                  "invalid dice term: d2r1r2 (the reroll matches every face)"},
        // A point that no face meets does nothing, and is refused as one that
        // every face meets is.
        ErrorCase{"RerollThatMisses", "d{3}r<=002",
                  "invalid dice term: d{3}r<=002 (the reroll matches no face)"},
        ErrorCase{"RerollOnceThatMisses", "d{3}ro1ro=2",
                  "invalid dice term: d{3}ro1ro=2 (the reroll matches no face)"},
        ErrorCase{"OneRerollClauseThatMisses", "d6r1r7",
                  "invalid dice term: d6r1r7 (the reroll matches no face)"},
        ErrorCase{"ExplosionThatMisses", "2d{3}!<3-1",
                  "invalid dice term: 2d{3}!<3 (the explosion matches no face)"},
        ErrorCase{"ExplosionPastEveryFace", "d6!>=9223372036854775807",
                  "invalid dice term: d6!>=9223372036854775807 (the explosion matches no face)"},
        ErrorCase{"ExplosionOnAFaceTheRerollTakes", "d6r6!>=6",
                  "invalid dice term: d6r6!>=6 (the explosion matches no face)"},
        // A compare point after a term and a space compares no dice.
        ErrorCase{"ComparePointAfterASpace", "dF r<=1",
                  "a compare point counts the dice of one term, as in 10d10>=8; the chance of a "
                  "total is the statistics window's At least view"},
        ErrorCase{
            "RerollKindsMixed", "d6r1ro2",
            "invalid dice term: d6r1ro2 (rerolls join only of one kind, as in r1r2 or ro1ro2)"},
        ErrorCase{
            "ExplosionBeforeReroll", "d6!r1",
            "invalid dice term: d6!r1 (a reroll, an explosion and a selector go in this order)"},
        ErrorCase{
            "SelectorBeforeExplosion", "4d6kh3!",
            "invalid dice term: 4d6kh3! (a reroll, an explosion and a selector go in this order)"},
        ErrorCase{"SecondExplosion", "d6!!p!", "invalid dice term: d6!!p! (one explosion at most)"},
        ErrorCase{"ExplosionAndHighest", "4d6!H",
                  "invalid dice term: 4d6!H (H or L cannot go with an explosion)"},
        ErrorCase{"RerollAndLowest", "L4d6r1",
                  "invalid dice term: L4d6r1 (H or L cannot go with a reroll)"},
        ErrorCase{"ComparePointWithoutNumber", "d6!>=",
                  "invalid dice term: d6!>= (a compare point needs its number, as in !>=5)"},
        ErrorCase{"ComparePointSignAlone", "d6r<-",
                  "invalid dice term: d6r<- (a compare point needs its number, as in !>=5)"},
        ErrorCase{"ComparePointBeyond64Bits", "d6r=99999999999999999999",
                  "invalid dice term: d6r=99999999999999999999 (a compare point's number must fit "
                  "in 64 bits)"},
        ErrorCase{"SelectorWithComparePoint", "4d6k<3",
                  "invalid dice term: 4d6k<3 (a selector needs its number, as in 4d6kh3)"},
        ErrorCase{"RightmostModifierFaultFirst", "d6r7! + d1!",
                  "invalid dice term: d1! (the explosion matches every face)"},
        // Counts of successes: the compare point belongs to a dice term.
        ErrorCase{"TermFaultBeforeCompareOfATotal", "(d1!)>=7",
                  "invalid dice term: d1! (the explosion matches every face)"},
        ErrorCase{"FailuresWithoutSuccesses", "8d10f1",
                  "invalid dice term: 8d10f1 (failures and double successes follow a success "
                  "point, as in 8d10>=6f1)"},
        ErrorCase{"SecondFailurePoint", "8d10>=6f1f2",
                  "invalid dice term: 8d10>=6f1f2 (one failure point at most)"},
        ErrorCase{"SecondDoublePoint", "8d10>=6c10c=9",
                  "invalid dice term: 8d10>=6c10c=9 (one double-success point at most)"},
        ErrorCase{"SuccessPointWithoutNumber", "8d10>=",
                  "invalid dice term: 8d10>= (a compare point needs its number, as in !>=5)"},
        ErrorCase{"SuccessesOfTheHighest", "2d20H>=15",
                  "invalid dice term: 2d20H>=15 (H or L cannot go with a success count)"},
        // Dice an explosion adds count toward the bound: these explode on all
        // but one face in 10^18, so ten of them reach 10 + 10 x 100 dice.
        ErrorCase{"AddedDiceCount", "10d{1..1000000000000000000}!>=2",
                  "too many dice: 10d{1..1000000000000000000}!>=2 would throw more than 1000 in "
                  "all with the dice its explosions add (at most 1000 in one roll)"},
        ErrorCase{"AddedDiceCountOverTerms", "d{1..1000000000000000000}!>=2+990d6",
                  "too many dice: d{1..1000000000000000000}!>=2 would throw more than 1000 in "
                  "all with the dice its explosions add (at most 1000 in one roll)"}),
    [](const auto& p) { return std::string(p.param.name); });

// A display text of terms, read back into the dice it shows.
struct ShownTerm {
  std::int64_t count = 0;
  std::int64_t sides = 0;
  std::vector<std::int64_t> rolls;
};

// Reads only terms of plain sides without brackets or marks. A term of another form is skipped
// silently, so callers must compare the number of terms found with the number they expect.
std::vector<ShownTerm> shownTerms(const std::string& diceRolls) {
  // Group 1 is the count, group 2 the sides and group 3 the whole list of rolls. The pattern is
  // static, so it is compiled only once for the many rounds that use it.
  static const std::regex term(R"(\((\d+)d(\d+): (\d+(?:, \d+)*)\))");
  std::vector<ShownTerm> terms;
  // A default-constructed iterator marks the end of the matches. The iterator refers into
  // diceRolls, which must outlive the loop.
  for (std::sregex_iterator it(diceRolls.begin(), diceRolls.end(), term), end; it != end; ++it) {
    ShownTerm shown{std::stoll((*it)[1]), std::stoll((*it)[2]), {}};
    std::string rolls = (*it)[3];
    for (std::size_t from = 0; from < rolls.size();) {
      // For "3, 12" the first pass finds the comma at 1, reads 3 and continues at 3. The second
      // finds none, and substr then takes the rest of the string, since it cuts an overlong length
      // at the end.
      std::size_t comma = rolls.find(", ", from);
      shown.rolls.push_back(std::stoll(rolls.substr(from, comma - from)));
      from = comma == std::string::npos ? rolls.size() : comma + 2;
    }
    terms.push_back(shown);
  }
  return terms;
}

// Sums in 64 bits without an overflow check, which is enough for its callers: the largest total
// they ask for is 600, from 100d6.
std::int64_t sumOf(const ShownTerm& t) {
  std::int64_t sum = 0;
  for (std::int64_t roll : t.rolls)
    sum += roll;
  return sum;
}

using Shown = const std::vector<ShownTerm>&;

// Real dice are random; what holds for every roll is checked many times.
TEST(RandomRollTest, ShowsEveryDieWithinItsFacesAndTheValueFollowsThem) {
  // A case describes what must hold for any roll: the text around the terms, the size of each
  // term, and how the value follows from the dice.
  struct Case {
    std::string expression;
    std::string shape;  // the display text with every term as #
    std::vector<std::int64_t> counts, sides;
    // Computes the expected value from the dice read out of the display text, so the dice shown
    // and the value returned must come from the same roll. A plain function pointer is enough,
    // because the lambdas capture nothing.
    double (*value)(Shown);
  };
  // If 3d6+5 shows "(3d6: 2, 4, 6)+5", its shape is "#+5" and its value 12 + 5 = 17. H and L do
  // not appear in the display, so the shape of 2d20H+3 is "#+3" and the maximum of the two dice is
  // what reveals the modifier. Halves are exact in binary, so the cases with /2 and .5 also
  // survive a comparison bit for bit.
  const std::vector<Case> cases = {
      {"3d6+5", "#+5", {3}, {6}, [](Shown t) { return double(sumOf(t[0]) + 5); }},
      {"2d20H+3",
       "#+3",
       {2},
       {20},
       [](Shown t) { return double(std::ranges::max(t[0].rolls) + 3); }},
      {"L4d6", "#", {4}, {6}, [](Shown t) { return double(std::ranges::min(t[0].rolls)); }},
      {"Hd20L", "#", {1}, {20}, [](Shown t) { return double(t[0].rolls[0]); }},
      {"3d6 + d4",
       "# + #",
       {3, 1},
       {6, 4},
       [](Shown t) { return double(sumOf(t[0]) + sumOf(t[1])); }},
      {"(d8+2)/2", "(#+2)/2", {1}, {8}, [](Shown t) { return double(t[0].rolls[0] + 2) / 2; }},
      {"1d6H2d6",
       "##",
       {1, 2},
       {6, 6},
       // Terms written side by side multiply.
       [](Shown t) { return double(t[0].rolls[0] * sumOf(t[1])); }},
      {"d6d6", "##", {1, 1}, {6, 6}, [](Shown t) { return double(t[0].rolls[0] * t[1].rolls[0]); }},
      {"d20.5", "#.5", {1}, {20}, [](Shown t) { return double(t[0].rolls[0]) + 0.5; }},
      {"100d6", "#", {100}, {6}, [](Shown t) { return double(sumOf(t[0])); }},
  };
  static const std::regex term(R"(\(\d+d\d+: [\d, ]+\))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    for (int round = 0; round < 200; ++round) {
      auto roll = CalculateDice(c.expression);
      ASSERT_TRUE(roll) << roll.error().message;
      // With the terms folded to #, what remains must be the expression's own text, spaces
      // included.
      EXPECT_EQ(std::regex_replace(roll->diceRolls, term, "#"), c.shape) << roll->diceRolls;
      std::vector<ShownTerm> terms = shownTerms(roll->diceRolls);
      // The sizes must agree before the loop indexes counts and sides, and before the value
      // function reads its terms.
      ASSERT_EQ(terms.size(), c.counts.size()) << roll->diceRolls;
      for (std::size_t i = 0; i < terms.size(); ++i) {
        EXPECT_EQ(terms[i].count, c.counts[i]);
        EXPECT_EQ(terms[i].sides, c.sides[i]);
        // The number of rolls listed is checked apart from the count in the header, as the two are
        // separate parts of the text.
        EXPECT_EQ(std::ssize(terms[i].rolls), c.counts[i]);
        for (std::int64_t die : terms[i].rolls) {
          EXPECT_GE(die, 1);
          EXPECT_LE(die, c.sides[i]);
        }
      }
      expectSameDouble(roll->result, c.value(terms));
    }
  }
}

// One term with a selector as the display shows it: the dice in the order
// rolled, each marked kept or dropped.
struct ShownSelection {
  // The part before the colon with its selector, for example 4d6kh3.
  std::string header;
  std::vector<std::int64_t> rolls;
  // Runs parallel to rolls: entry i is false when die i is shown in brackets.
  std::vector<bool> kept;
};

// Turns "(4d6kh3: 5, [1], 3, 4)" into the header 4d6kh3, the rolls 5, 1, 3, 4 and the marks true,
// false, true, true. Text that does not fit the pattern is passed over, so the caller checks how
// many terms came back.
std::vector<ShownSelection> shownSelections(const std::string& diceRolls) {
  static const std::regex term(
      R"(\((\d+d\d+(?:[kd][hl]?\d+)?): ((?:\[?\d+\]?)(?:, \[?\d+\]?)*)\))");
  // Group 1 takes part in the match only if the die has an opening bracket, and that alone decides
  // whether it was dropped.
  static const std::regex die(R"((\[)?(\d+)\]?)");
  std::vector<ShownSelection> terms;
  for (std::sregex_iterator it(diceRolls.begin(), diceRolls.end(), term), end; it != end; ++it) {
    ShownSelection shown{(*it)[1], {}, {}};
    // Kept in a named string because the inner iterator points into it. Iterating over a temporary
    // would leave it dangling.
    std::string dice = (*it)[2];
    for (std::sregex_iterator d(dice.begin(), dice.end(), die), dend; d != dend; ++d) {
      shown.rolls.push_back(std::stoll((*d)[2]));
      shown.kept.push_back(!(*d)[1].matched);
    }
    terms.push_back(shown);
  }
  return terms;
}

// Checks a selector by its outcome: the right number of dice is kept, they are the right ones, and
// the value is their sum.
TEST(RandomRollTest, SelectorsKeepTheHighestOrLowestAndMarkTheRest) {
  struct Case {
    std::string expression;
    std::string header;
    // The last of these is the number of dice that remain, limited to those rolled: 4d6dl1 keeps
    // 3, 3d6dl5 keeps 0 and 3d6kl7 keeps 3.
    std::int64_t count, sides, kept;
    // Tells which end the kept dice come from, not the letter of the selector: dropping the lowest
    // keeps the highest, so dl1 has true and dh2 has false.
    bool highest;
  };
  const std::vector<Case> cases = {
      {"4d6kh3", "4d6kh3", 4, 6, 3, true},          {"4d6k3", "4d6k3", 4, 6, 3, true},
      {"2d20kl1", "2d20kl1", 2, 20, 1, false},      {"4d6dl1", "4d6dl1", 4, 6, 3, true},
      {"5d10dh2", "5d10dh2", 5, 10, 3, false},      {"10d6k0", "10d6k0", 10, 6, 0, true},
      {"3d6dl5", "3d6dl5", 3, 6, 0, true},          {"3d6kl7", "3d6kl7", 3, 6, 3, false},
      {"13d20kh12", "13d20kh12", 13, 20, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    for (int round = 0; round < 200; ++round) {
      auto roll = CalculateDice(c.expression);
      ASSERT_TRUE(roll) << roll.error().message;
      std::vector<ShownSelection> terms = shownSelections(roll->diceRolls);
      ASSERT_EQ(terms.size(), 1u) << roll->diceRolls;
      const ShownSelection& t = terms[0];
      // The pattern could also match in the middle of a text. This makes sure that the term stands
      // at the very start; the 3 covers the opening parenthesis, the colon and the space.
      EXPECT_EQ("(" + t.header + ": ", roll->diceRolls.substr(0, t.header.size() + 3));
      EXPECT_EQ(t.header, c.header);
      ASSERT_EQ(std::ssize(t.rolls), c.count) << roll->diceRolls;
      EXPECT_EQ(std::ranges::count(t.kept, true), c.kept) << roll->diceRolls;
      // Stays 0 when no die is kept, which is the value expected of 10d6k0.
      double sum = 0;
      for (std::size_t i = 0; i < t.rolls.size(); ++i) {
        EXPECT_GE(t.rolls[i], 1);
        EXPECT_LE(t.rolls[i], c.sides);
        if (t.kept[i]) sum += static_cast<double>(t.rolls[i]);
        // No dropped die beats a kept one, and of equal dice the earlier is kept.
        for (std::size_t j = 0; j < t.rolls.size(); ++j) {
          // Goes on only with pairs of a kept die i and a dropped die j. When all or none are kept
          // there are no such pairs, and the count of kept dice above is what tests the selector.
          if (!t.kept[i] || t.kept[j]) continue;
          if (c.highest) {
            // The kept die must be higher, or equal and rolled earlier: of 4, 4 under kh1 the
            // first 4 is the one that stays.
            EXPECT_TRUE(t.rolls[i] > t.rolls[j] || (t.rolls[i] == t.rolls[j] && i < j))
                << roll->diceRolls;
          } else {
            EXPECT_TRUE(t.rolls[i] < t.rolls[j] || (t.rolls[i] == t.rolls[j] && i < j))
                << roll->diceRolls;
          }
        }
      }
      expectSameDouble(roll->result, sum);
    }
  }
}

TEST(RandomRollTest, KeepingEveryDieGivesTheSum) {
  // 40 dice of 2^62 faces: the sum is rounded as a double, the same way with
  // and without a selector that keeps them all.
  for (int round = 0; round < 20; ++round) {
    // The faces are so large that the sum of 40 dice would normally pass the 64-bit range, so the
    // total can only be carried as a double.
    auto roll = CalculateDice("40d4611686018427387904kh40");
    ASSERT_TRUE(roll) << roll.error().message;
    std::vector<ShownSelection> terms = shownSelections(roll->diceRolls);
    ASSERT_EQ(terms.size(), 1u);
    // Adds the dice one at a time in the order shown. Rounding takes place at each addition, so
    // another order could end in a different last bit, and the comparison below would notice it.
    double sum = 0;
    for (std::int64_t die : terms[0].rolls)
      sum += static_cast<double>(die);
    expectSameDouble(roll->result, sum);
  }
}

TEST(RandomRollTest, HugeDieShowsTheExactRollAndCarriesTheNearestDouble) {
  // Gives 9 x 10^18 sides, just under the 64-bit maximum of about 9.22 x 10^18.
  const std::string expression = "d9" + std::string(18, '0');
  for (int round = 0; round < 100; ++round) {
    auto expansion = detail::expandDiceNotation(expression);
    ASSERT_TRUE(expansion) << expansion.error().message;
    std::vector<ShownTerm> terms = shownTerms(expansion->diceRollsStr);
    ASSERT_EQ(terms.size(), 1u) << expansion->diceRollsStr;
    ASSERT_EQ(terms[0].rolls.size(), 1u);
    std::int64_t die = terms[0].rolls[0];
    EXPECT_EQ(terms[0].sides, 9'000'000'000'000'000'000);
    EXPECT_GE(die, 1);
    EXPECT_LE(die, 9'000'000'000'000'000'000);
    // The display keeps the exact integer, but the numeric text holds the nearest double. Above
    // 2^53 the two can differ, so the die is converted before its text is compared.
    EXPECT_EQ(expansion->result, detail::formatTermValue(static_cast<double>(die)));
    // This is a new roll with its own die, so only its success can be checked and not its value
    // against the one above.
    auto roll = CalculateDice(expression);
    ASSERT_TRUE(roll);
  }
}

TEST(RandomRollTest, TwoRollsDiffer) {
  // 40 dice of 2^62 faces repeat with a chance far below one in 10^700.
  auto first = CalculateDice("40d4611686018427387904");
  auto second = CalculateDice("40d4611686018427387904");
  // Both rolls must have succeeded before their texts are read.
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->diceRolls, second->diceRolls);
}

// Counts of each face over many rolls stay near their expectation; the
// bounds are wide enough that a fair generator fails less than once in 10^9.
TEST(RollDiceSetTest, EveryFaceIsEquallyLikely) {
  // Asks for far more dice than the 1000 an expression may roll; that limit does not apply to
  // rollDiceSet. Each face is expected 10000 times with a standard deviation of about 91, so the
  // allowed 600 is roughly 6.5 of them.
  constexpr int rolls = 60'000;
  // Seven slots let a face from 1 to 6 be its own index; slot 0 stays unused.
  std::vector<int> counts(7, 0);
  for (std::int64_t die : detail::rollDiceSet(rolls, 6)) {
    // These two stop the test before a face outside the range could be used as an index into
    // counts.
    ASSERT_GE(die, 1);
    ASSERT_LE(die, 6);
    ++counts[static_cast<std::size_t>(die)];
  }
  for (int face = 1; face <= 6; ++face) {
    SCOPED_TRACE(face);
    EXPECT_NEAR(counts[static_cast<std::size_t>(face)], rolls / 6.0, 600);  // about 6.5 sigma
  }
}

// Uses the largest number of sides a 64-bit count can hold, where a range computation in the
// generator is most likely to overflow.
TEST(RollDiceSetTest, TheWholeRangeOfTheLargestDieIsReached) {
  constexpr std::int64_t sides = std::numeric_limits<std::int64_t>::max();
  constexpr int rolls = 20'000;
  // Quarters of the faces, so a generator of too few bits or a folded range
  // shows as an empty or crowded quarter.
  std::vector<int> quarters(4, 0);
  for (std::int64_t die : detail::rollDiceSet(rolls, sides)) {
    // There is no check of an upper bound, as no 64-bit value can exceed this number of sides.
    ASSERT_GE(die, 1);
    // The divisor is 2^61, so the highest die gives (2^63 - 2) / 2^61 = 3, the last quarter.
    // Without the + 1 the divisor would be 2^61 - 1 and the two highest faces would land on index
    // 4, past the end.
    ++quarters[static_cast<std::size_t>((die - 1) / (sides / 4 + 1))];
  }
  for (int quarter : quarters)
    EXPECT_NEAR(quarter, rolls / 4.0, 400);  // about 6.5 sigma
}

TEST(RollDiceSetTest, GivesTheCountAsked) {
  // With one face the content is certain, so comparing whole vectors checks the length and the
  // values together.
  EXPECT_EQ(detail::rollDiceSet(1, 1), std::vector<std::int64_t>{1});
  EXPECT_EQ(detail::rollDiceSet(5, 1), std::vector<std::int64_t>(5, 1));
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// Rolls with one seed twice and with another once. The expression joins a selector term and 40
// huge dice, so both kinds of term must repeat exactly.
TEST(SeededRollTest, TheSameSeedRollsTheSameDice) {
  // The seed is set again before the second roll, because the first one has already moved the
  // generator on.
  seedRolls(20261222);
  auto first = CalculateDice("4d6kh3+40d4611686018427387904");
  seedRolls(20261222);
  auto again = CalculateDice("4d6kh3+40d4611686018427387904");
  seedRolls(20261223);
  auto other = CalculateDice("4d6kh3+40d4611686018427387904");
  ASSERT_TRUE(first && again && other);
  EXPECT_EQ(first->diceRolls, again->diceRolls);
  expectSameDouble(first->result, again->result);
  // Two different seeds giving the same 40 dice of 2^62 faces by chance is practically impossible,
  // so equal texts would mean that the seed has no effect.
  EXPECT_NE(first->diceRolls, other->diceRolls);
}

// The terms as data say what the display text says, and the kept dice add
// up to the result of a roll of one term.
TEST(RolledTermTest, TermsCarryEveryDieAndWhetherItCounts) {
  // A table of expressions with what their terms must report. The fields below kept describe the
  // first term only.
  const struct {
    std::string expression;
    // The text of each term as written, modifiers included: 2d20H stays whole and d4 gets no
    // count, although the display shows 2d20 and 1d4.
    std::vector<std::string> terms;
    std::int64_t kept;  // dice of the first term that count
    int order;          // 1: no dropped die above a kept one, -1: none below
  } cases[] = {
      {"3d6", {"3d6"}, 3, 1},        {"4d6kh3", {"4d6kh3"}, 3, 1}, {"5d10dh2", {"5d10dh2"}, 3, -1},
      {"6d4kl2", {"6d4kl2"}, 2, -1}, {"6d4kl0", {"6d4kl0"}, 0, 1}, {"2d20H", {"2d20H"}, 1, 1},
      {"L4d6", {"L4d6"}, 1, -1},     {"Hd20L", {"Hd20L"}, 1, -1},  {"3d6+d4", {"3d6", "d4"}, 3, 1},
      {"d6d6", {"d6", "d6"}, 1, 1},
  };
  for (int round = 0; round < 50; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.expression);
      auto roll = CalculateDice(c.expression);
      ASSERT_TRUE(roll) << roll.error().message;
      // Must hold before the loop and the reading of the first term below, which index into the
      // terms.
      ASSERT_EQ(roll->terms.size(), c.terms.size());
      for (std::size_t t = 0; t < c.terms.size(); ++t) {
        const RolledTerm& term = roll->terms[t];
        EXPECT_EQ(term.text, c.terms[t]);
        // Faces and count agree because none of these terms rerolls or explodes. Those modifiers
        // add faces beyond the dice asked for.
        ASSERT_EQ(term.faces.size(), static_cast<std::size_t>(term.count));
        ASSERT_EQ(term.kept.size(), term.faces.size());
        for (std::int64_t face : term.faces) {
          EXPECT_GE(face, 1);
          EXPECT_LE(face, term.sides);
        }
      }
      const RolledTerm& first = roll->terms[0];
      EXPECT_EQ(std::count(first.kept.begin(), first.kept.end(), true), c.kept);
      std::int64_t keptSum = 0;
      for (std::size_t i = 0; i < first.faces.size(); ++i) {
        if (first.kept[i]) keptSum += first.faces[i];
        for (std::size_t j = 0; j < first.faces.size(); ++j) {
          if (first.kept[i] && !first.kept[j]) {
            // Multiplying by the order turns the comparison around when the low dice are kept: for
            // 5d10dh2 a kept 3 and a dropped 7 give -1 x (3 - 7) = 4, which passes.
            EXPECT_GE(c.order * (first.faces[i] - first.faces[j]), 0);
          }
        }
      }
      // With two terms the result is their sum or product, so the kept dice of the first term
      // alone do not determine it.
      if (c.terms.size() == 1) {
        EXPECT_EQ(roll->result, static_cast<double>(keptSum));
      }
    }
  }
  // Of equal dice the earlier one counts, as the display's brackets show.
  auto ones = CalculateDice("3d1H");
  ASSERT_TRUE(ones);
  EXPECT_EQ(ones->terms[0].kept, (std::vector<bool>{true, false, false}));
  // An expression without dice still succeeds and reports an empty list of terms.
  auto none = CalculateDice("2+3");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->terms.empty());
}

// The chains of a term's faces: a die and the faces a reroll threw away
// before it and its explosions added after it.
std::vector<std::vector<RolledDie>> chainsOf(const RolledTerm& term) {
  std::vector<std::vector<RolledDie>> chains;
  // True while the last die seen still awaits its successor. It starts false, so the first die
  // opens a chain and back() never meets an empty list.
  bool open = false;
  for (const RolledDie& die : term.dice) {
    if (!open) chains.emplace_back();
    chains.back().push_back(die);
    open = die.state == DieState::rerolled || die.exploded;
  }
  return chains;
}

// Every face of a roll says what it counts and what became of it; what the
// kept faces count adds up to the term's value.
TEST(RolledTermTest, EveryFaceSaysWhatItCountsAndWhatBecameOfIt) {
  using Check = void (*)(const RolledTerm&);
  // Pairs an expression with a check of its own rules. What holds for any term is checked in the
  // loop after the table.
  const struct {
    const char* expression;
    Check check;
  } cases[] = {
      {"4d6kh3",
       [](const RolledTerm& t) {
         EXPECT_EQ(std::ranges::count(t.dice, DieState::dropped, &RolledDie::state), 1);
         // A dropped die still has its face in counts. Its state is what keeps it out of the
         // total, so a sum over counts must look at the state first.
         for (const RolledDie& d : t.dice)
           EXPECT_EQ(d.counts, d.face);
       }},
      {"d6r<6",
       [](const RolledTerm& t) {
         // The reroll repeats until a 6 appears, so the faces before the last were thrown away and
         // count 0. Writing i + 1 < size avoids the wrap-around that size - 1 would have on an
         // empty list.
         for (std::size_t i = 0; i + 1 < t.dice.size(); ++i) {
           EXPECT_EQ(t.dice[i].state, DieState::rerolled);
           EXPECT_EQ(t.dice[i].counts, 0);
         }
         // A single die leaves a single face in force, and it must be the 6 that the reroll lets
         // through.
         EXPECT_EQ(t.dice.back().state, DieState::kept);
         EXPECT_EQ(t.dice.back().counts, 6);
       }},
      {"3d6!p",
       [](const RolledTerm& t) {
         for (const auto& chain : chainsOf(t)) {
           for (std::size_t i = 0; i < chain.size(); ++i) {
             // A die added by this kind of explosion counts one less than it shows, the first die
             // in full: 6, 6, 3 count 6 + 5 + 2 = 13.
             EXPECT_EQ(chain[i].counts, chain[i].face - (i > 0 ? 1 : 0));
             // Only the last die of a chain has not exploded; that is what ended the chain.
             EXPECT_EQ(chain[i].exploded, i + 1 < chain.size());
           }
         }
       }},
      {"6d10>=8c10f1",
       [](const RolledTerm& t) {
         for (const RolledDie& d : t.dice) {
           EXPECT_EQ(d.success, d.face >= 8);
           EXPECT_EQ(d.doubleSuccess, d.face == 10);
           EXPECT_EQ(d.failure, d.face == 1);
           // The comparisons add up as 0 or 1: a 10 is a success and a double success and counts
           // 2, an 8 or 9 counts 1, a 1 counts -1 and the rest 0.
           EXPECT_EQ(d.counts, (d.face >= 8) + (d.face == 10) - (d.face == 1));
         }
       }},
      // A compound die is compared on its total, which its last face carries.
      {"3d10!!10>=15f2",
       [](const RolledTerm& t) {
         for (const auto& chain : chainsOf(t)) {
           // A chain of 10 and 7 totals 17 and is one success, noted on the 7. A single d10 cannot
           // reach 15, so a success here needs an explosion, while a total of 2 can only be a lone
           // 2.
           std::int64_t total = 0;
           for (const RolledDie& d : chain)
             total += d.face;
           // The faces before the last must stay neutral, or one compound die would be counted
           // several times.
           for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
             EXPECT_EQ(chain[i].counts, 0);
             EXPECT_FALSE(chain[i].success || chain[i].failure);
           }
           EXPECT_EQ(chain.back().counts, (total >= 15) - (total == 2));
           EXPECT_EQ(chain.back().success, total >= 15);
         }
       }},
      {"2d20H",
       [](const RolledTerm& t) {
         // H works like a selector in the data: one of the two dice is kept and the other is not,
         // even though the display puts no brackets around it.
         EXPECT_EQ(std::ranges::count(t.dice, DieState::kept, &RolledDie::state), 1);
       }},
      {"d%",
       [](const RolledTerm& t) {
         EXPECT_EQ(t.sides, 100);
         // Empty ranges go with ordinary sides, where the faces simply run from 1 to the number of
         // sides.
         EXPECT_TRUE(t.faceRanges.empty());
       }},
      {"4dF",
       [](const RolledTerm& t) {
         EXPECT_EQ(t.sides, 3);
         // One inclusive range from -1 to 1 makes the three faces.
         EXPECT_EQ(t.faceRanges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 1}}));
       }},
      {"2d{1,1,2..4}",
       [](const RolledTerm& t) {
         // Repeated faces are counted again: 1, 1, 2, 3 and 4 make five sides.
         EXPECT_EQ(t.sides, 5);
         // The ranges follow the list as written and equal ones are not merged, since a face
         // listed twice is twice as likely.
         EXPECT_EQ(t.faceRanges,
                   (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {1, 1}, {2, 4}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    for (int round = 0; round < 200; ++round) {
      auto roll = CalculateDice(c.expression);
      ASSERT_TRUE(roll) << roll.error().message;
      ASSERT_EQ(roll->terms.size(), 1u);
      const RolledTerm& term = roll->terms[0];
      // Adds the dice of this round to a failure message, as a random roll cannot be recovered
      // afterwards.
      SCOPED_TRACE(roll->diceRolls);
      // Here faces can outnumber the dice asked for, so the lists are compared with each other and
      // not with the count. The loop relies on their equal length.
      ASSERT_EQ(term.dice.size(), term.faces.size());
      std::int64_t value = 0;
      for (std::size_t i = 0; i < term.dice.size(); ++i) {
        EXPECT_EQ(term.dice[i].face, term.faces[i]);
        EXPECT_EQ(term.kept[i], term.dice[i].state == DieState::kept);
        // Sums what the kept dice count, not their faces. For success counts and penetrating
        // explosions the two differ, and only the first gives the result.
        if (term.dice[i].state == DieState::kept) value += term.dice[i].counts;
      }
      EXPECT_EQ(roll->result, static_cast<double>(value));
      c.check(term);
    }
  }
}

}  // namespace
}  // namespace kestrune
