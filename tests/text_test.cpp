/*
 * Checks two text helpers against literal strings: trimSpace runs through a table of named cases,
 * byteAsCharacter through single values picked around the ASCII limit and at the end of the byte
 * range.
 */
#include "core/text.h"

#include <gtest/gtest.h>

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

// A string is split after a hex escape when hex digits follow, since "\xA0d6" would be read as one
// escape. The lambda turns each name into part of a test name, so names must be unique and hold
// only ASCII letters, digits or underscores.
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
  // From 0x80 up the result takes two bytes in UTF-8, here C2 80.
  EXPECT_EQ(byteAsCharacter(0x80), "\u0080");
  EXPECT_EQ(byteAsCharacter(0xC2), "\u00C2");
  EXPECT_EQ(byteAsCharacter(0xFF), "\u00FF");
}

}  // namespace
}  // namespace kestrune
