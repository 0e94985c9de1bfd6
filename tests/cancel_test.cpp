#include "core/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/compare.h"
#include "core/statistics.h"

namespace kestrune {
namespace {

// Each a kernel of its own, most of them long enough that a stop asked for
// as soon as their first step is booked finds them still counting.
const char* const heavy[] = {
    "d999999/d59",                         // a dense table
    "(d1856*1000003)*d1856",               // the tally
    "(d9856+d9856)+(d9856+d9856)",         // sums without gaps
    "1400d6",                              // a sum of dice, in wide counts
    "1600d10!10>=8",                       // exploding dice compared one by one
    "300d6!",                              // an explosion's chain
    "(d1000*1056323)+(d1000*1056323000)",  // a sum through the tally
};

std::string outcome(const std::expected<DiceStatistics, Error>& stats) {
  if (stats) return "answer";
  return isCancelled(stats.error()) ? "cancelled" : stats.error().message;
}

TEST(Cancel, AStopAskedBeforehandCountsNothing) {
  std::stop_source stop;
  stop.request_stop();
  AnalysisProgress progress;
  const AnalysisControl control{stop.get_token(), &progress};
  for (const char* expression : {"3d6", "5", "d6!", "40d6", "4d6kh3", "2d6>=5f1"}) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(outcome(CalculateDiceStatistics(expression, control)), "cancelled");
    EXPECT_EQ(progress.steps.load(), 0);
  }
  auto compared = CompareExpressions("3d6; 2d6", control);
  ASSERT_FALSE(compared);
  // Not "expression 1 of 2: ...": nobody is to be told which one it was.
  EXPECT_TRUE(isCancelled(compared.error()));
  EXPECT_EQ(progress.expressions.load(), 0);
}

// Faults of the text come before any counting, and are told as ever.
TEST(Cancel, ErrorsFoundBeforeCountingStayThemselves) {
  std::stop_source stop;
  const AnalysisControl control{stop.get_token()};
  EXPECT_EQ(outcome(CalculateDiceStatistics("", control)), "empty expression");
  EXPECT_EQ(outcome(CalculateDiceStatistics("2)", control)),
            "unexpected character at position 1: ')'");
  EXPECT_EQ(outcome(CalculateDiceStatistics("d0", control)), "no valid outcomes for expression");
}

TEST(Cancel, AnAnalysisNeverStoppedGivesTheSameRecord) {
  std::stop_source stop;
  AnalysisProgress progress;
  const AnalysisControl control{stop.get_token(), &progress};
  for (const char* expression : {"3d6+5", "40d6", "4d6kh3", "10d10!10>=8"}) {
    SCOPED_TRACE(expression);
    auto plain = CalculateDiceStatistics(expression);
    auto controlled = CalculateDiceStatistics(expression, control);
    ASSERT_TRUE(plain && controlled);
    EXPECT_EQ(controlled->Results, plain->Results);
    EXPECT_EQ(controlled->WideResults, plain->WideResults);
    EXPECT_EQ(controlled->Percentages, plain->Percentages);
    EXPECT_GT(progress.steps.load(), 0) << "the work booked is told";
  }
  auto compared = CompareExpressions("3d6; 2d6; d20", control);
  ASSERT_TRUE(compared);
  EXPECT_EQ(progress.expressions.load(), 3);
}

// A stop asked for while a kernel counts ends the analysis with the
// cancellation, never with what the kernel had counted so far. It is asked
// for as soon as the first step is booked, before that step's kernel is
// done; an analysis that ends first gives what it gives without a stop.
TEST(Cancel, AStopWhileCountingGivesTheCancellationOrTheWholeAnswer) {
  for (const char* expression : heavy) {
    SCOPED_TRACE(expression);
    const auto whole = CalculateDiceStatistics(expression);
    std::stop_source stop;
    AnalysisProgress progress;
    const AnalysisControl control{stop.get_token(), &progress};
    std::optional<std::expected<DiceStatistics, Error>> stopped;
    std::atomic<bool> done = false;
    std::jthread worker([&] {
      stopped = CalculateDiceStatistics(expression, control);
      done = true;
    });
    while (progress.steps.load() == 0 && !done)
      std::this_thread::yield();
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(stopped);
    if (*stopped) {
      ASSERT_TRUE(whole);
      EXPECT_EQ((*stopped)->Results, whole->Results);
      EXPECT_EQ((*stopped)->WideResults, whole->WideResults);
    } else if (!isCancelled(stopped->error())) {
      ASSERT_FALSE(whole);
      EXPECT_EQ(stopped->error().message, whole.error().message);
    }
  }
}

TEST(Cancel, AComparisonStopsBetweenItsExpressionsToo) {
  std::stop_source stop;
  AnalysisProgress progress;
  const AnalysisControl control{stop.get_token(), &progress};
  std::string result;
  std::atomic<bool> done = false;
  std::jthread worker([&] {
    auto compared = CompareExpressions("3d6; d999999/d59; d999999/d59", control);
    result = compared ? "answer" : compared.error().message;
    done = true;
  });
  while (progress.expressions.load() == 0 && !done)
    std::this_thread::yield();
  stop.request_stop();
  worker.join();
  EXPECT_EQ(result, cancelledError().message);
}

TEST(Cancel, ScopesNestAndEndWithTheirBlock) {
  std::stop_source outer, inner;
  outer.request_stop();
  const AnalysisControl outerControl{outer.get_token()}, innerControl{inner.get_token()};
  EXPECT_FALSE(stopRequested());
  {
    AnalysisScope a(outerControl);
    EXPECT_TRUE(stopRequested());
    {
      AnalysisScope b(innerControl);
      EXPECT_FALSE(stopRequested());
      EXPECT_TRUE(CalculateDiceStatistics("3d6"));
    }
    EXPECT_TRUE(stopRequested());
    EXPECT_FALSE(CalculateDiceStatistics("3d6"));
  }
  EXPECT_FALSE(stopRequested());
  EXPECT_TRUE(CalculateDiceStatistics("3d6"));
}

// The combiners that have no error to give end without fault, with what
// they had counted, which is never more than the whole.
TEST(Cancel, ACombinerAskedToStopEndsWithoutFault) {
  const Distribution die = getDiceOutcomes(1, 1000, "");
  const Distribution product = multDist(die, die), power = powDist(die, die);
  std::stop_source stop;
  stop.request_stop();
  const AnalysisControl control{stop.get_token()};
  AnalysisScope scope(control);
  EXPECT_LE(multDist(die, die).size(), product.size());
  EXPECT_LE(powDist(die, die).size(), power.size());
}

// Another thread's stop is not this thread's.
TEST(Cancel, AStopBelongsToTheThreadItWasGivenTo) {
  std::stop_source stop;
  stop.request_stop();
  const AnalysisControl control{stop.get_token()};
  AnalysisScope scope(control);
  bool elsewhere = true;
  std::jthread([&] { elsewhere = stopRequested(); }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(stopRequested());
}

}  // namespace
}  // namespace kestrune
