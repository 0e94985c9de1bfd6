#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kestrune {
namespace {

struct TrimCase {
  const char* name;
  std::string_view input;
  std::string_view trimmed;
};

class TrimSpaceTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimSpaceTest, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trimSpace(GetParam().input), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimSpaceTest,
    testing::Values(TrimCase{"Empty", "", ""}, TrimCase{"OnlyAsciiSpace", " \t\n\v\f\r ", ""},
                    TrimCase{"AsciiAround", " \t3d6+5\r\n", "3d6+5"},
                    TrimCase{"InsideKept", "  2 +\v3  ", "2 +\v3"},
                    TrimCase{"NextLineAndNoBreakSpace", "\u0085\u00A0d6\u00A0\u0085", "d6"},
                    TrimCase{"OghamAndEnQuad", "\u1680\u2000d20\u200A", "d20"},
                    TrimCase{"LineAndParagraphSeparators", "\u2028d4\u2029", "d4"},
                    TrimCase{"NarrowMediumIdeographic", "\u202F\u205F\u3000x\u3000", "x"},
                    TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\u200Bd6", "\u200Bd6"},
                    TrimCase{"LoneContinuationByteKept",
                             "\xA0"
                             "d6",
                             "\xA0"
                             "d6"},
                    TrimCase{"TruncatedSequenceKept", "d6\xC2", "d6\xC2"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ByteAsCharacterTest, ShowsTheByteAsTheCodePointOfItsValue) {
  EXPECT_EQ(byteAsCharacter('x'), "x");
  EXPECT_EQ(byteAsCharacter(')'), ")");
  EXPECT_EQ(byteAsCharacter(0x7F), "\x7F");
  EXPECT_EQ(byteAsCharacter(0x80), "\u0080");
  EXPECT_EQ(byteAsCharacter(0xC2), "\u00C2");
  EXPECT_EQ(byteAsCharacter(0xFF), "\u00FF");
}

TEST(DecimalValueTest, ReadsLiteralsAndRefusesMalformedOrOverflowingOnes) {
  const std::pair<std::string, double> values[] = {
      {"5", 5}, {"5.", 5}, {".25", 0.25}, {"007.50", 7.5}, {"0." + std::string(400, '0') + "1", 0},
  };
  for (const auto& [literal, value] : values) {
    SCOPED_TRACE(literal);
    auto read = decimalValue(literal);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, value);
  }
  const std::string invalid[] = {"", ".", "1.2.3", "1" + std::string(400, '0')};
  for (const std::string& literal : invalid) {
    SCOPED_TRACE(literal);
    auto read = decimalValue(literal);
    ASSERT_FALSE(read) << *read;
    EXPECT_EQ(read.error().message, "invalid number: " + literal);
  }
}

}  // namespace
}  // namespace kestrune
