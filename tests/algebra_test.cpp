// The ways of combining two distributions against each other on operands
// whose results fill many blocks of the blocked table: densely, sparsely,
// and with marks on both sides of every 64-slot seam.

#include "core/algebra.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestrune {
namespace {

Distribution die(std::int64_t sides) {
  return getDiceOutcomes(1, sides, "");
}

TEST(BlockedTableTest, EqualsTheTallyAndTheFlatTable) {
  Distribution squares, seams;
  for (std::int64_t k = 0; k < 400; ++k)
    squares[k * k] = k % 7 + 1;
  // Values at the last and first slot of each group of 64, over many blocks.
  for (std::int64_t k = 1; k < 3000; ++k) {
    seams[64 * k - 1] = 1;
    seams[64 * k] = 2;
  }
  const std::pair<const char*, std::pair<Distribution, Distribution>> operands[] = {
      {"d300*d300", {die(300), die(300)}}, {"d20000*d3", {die(20000), die(3)}},
      {"squares*d50", {squares, die(50)}}, {"seams*d2", {seams, die(2)}},
      {"seams+squares", {seams, squares}}, {"seams/d7", {seams, die(7)}},
  };
  for (const auto& [name, pair] : operands) {
    const auto& [a, b] = pair;
    for (Combiner op : {Combiner::mult, Combiner::add, Combiner::div}) {
      SCOPED_TRACE(std::string(name) + ", combiner " + std::to_string(static_cast<int>(op)));
      Plan plan = planOf(op, a, b);
      // A sum of operands without gaps slides a window instead.
      if (plan.blocks == 0) {
        EXPECT_EQ(op, Combiner::add);
        continue;
      }
      auto combined = [&](Method method) {
        Plan by = plan;
        by.method = method;
        return combineBy(op, a, b, by, std::numeric_limits<std::size_t>::max());
      };
      auto blocked = combined(Method::blocked), tally = combined(Method::tally);
      ASSERT_TRUE(blocked && tally);
      EXPECT_EQ(*blocked, *tally);
      if (plan.span.size() <= Int128{1} << 22) {
        auto table = combined(Method::table);
        ASSERT_TRUE(table);
        EXPECT_EQ(*blocked, *table);
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
