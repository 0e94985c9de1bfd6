// Counts held in a fixed number of limbs against GMP's own integers, at the
// seams of the limbs where carries and borrows cross them.

#include "core/fixed_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/count.h"

namespace kestrune {
namespace {

using Fixed = FixedCount<8>;

WideCount bit(unsigned n) {
  WideCount one(1);
  return one << n;
}

// Operands at every seam that matters below 2^512: zero, one limb full,
// the first of two limbs, runs of ones that carry through limbs, and
// numbers of mixed limbs.
std::vector<WideCount> operands() {
  std::vector<WideCount> values = {WideCount(0), WideCount(1), WideCount(3)};
  for (unsigned n : {63u, 64u, 127u, 128u, 191u, 192u, 255u}) {
    values.push_back(bit(n) - 1);
    values.push_back(bit(n));
    values.push_back(bit(n) + 1);
  }
  values.push_back(WideCount("123456789012345678901234567890123456789"));
  values.push_back((bit(200) - 1) / 7);
  values.push_back(bit(130) + bit(64) - 5);
  return values;
}

std::string text(const WideCount& count) {
  return count.str();
}

TEST(FixedCountTest, SumsDifferencesAndProductsAgreeWithWideCounts) {
  const std::vector<WideCount> values = operands();
  for (const WideCount& a : values) {
    for (const WideCount& b : values) {
      SCOPED_TRACE(text(a) + " and " + text(b));
      const Fixed x(a), y(b);
      EXPECT_EQ(text(x.wide()), text(a));
      EXPECT_EQ(text((x + y).wide()), text(a + b));
      EXPECT_EQ(text((x * y).wide()), text(a * b));
      Fixed product = x;
      product *= y;
      EXPECT_EQ(text(product.wide()), text(a * b));
      if (a >= b) {
        Fixed difference = x;
        difference -= y;
        EXPECT_EQ(text(difference.wide()), text(a - b));
        EXPECT_EQ(difference == 0, a == b);
      }
      // Added into sums that carry through the limbs above the product.
      for (const WideCount& start : {WideCount(0), bit(64) - 1, bit(300) - 1, a}) {
        Fixed sum(start);
        addProduct(sum, x, y);
        EXPECT_EQ(text(sum.wide()), text(start + a * b));
        // Adding again goes on from the limbs the first sum left in use.
        addProduct(sum, y, x);
        EXPECT_EQ(text(sum.wide()), text(start + 2 * a * b));
      }
    }
  }
}

TEST(FixedCountTest, AComparisonWithAnIntegerReadsTheWholeCount) {
  EXPECT_TRUE(Fixed(0) == 0);
  EXPECT_TRUE(Fixed(7) == 7);
  EXPECT_FALSE(Fixed(7) == 0);
  EXPECT_FALSE(Fixed(bit(64) + 7) == 7);
  EXPECT_FALSE(Fixed(bit(64)) == 0);
}

}  // namespace
}  // namespace kestrune
