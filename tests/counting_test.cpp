/*
 * Drives the counting window through a live Qt event loop. Work runs on a thread beside the GUI; a
 * quick answer opens its window at once, while a slow one first shows a canvas with its progress,
 * which the answer then replaces. The earlier tests use scripted work that they release by hand,
 * the later ones the real comparison and statistics. Tests serve the loop until a condition holds,
 * then look for leftovers in the list of open windows and the process's thread count.
 */
#include "app/counting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/bargraph.h"
#include "app/comparison.h"
#include "app/main.h"
#include "app/ui.h"
#include "core/compare.h"
#include "core/statistics.h"
#include "tests/drawn.h"
#include "tests/gui_support.h"
#include "toolkit/accessible.h"

namespace kestrune {
namespace {

// Half a second to a second of counting on the machine the tests were
// written on: four quotients near the bound of one analysis each.
constexpr const char* longComparison = "d999999/d59; d999999/d59; d999999/d59; d999999/d59";

// Linux keeps one entry in /proc/self/task per live thread, so a worker that has not ended shows
// as one more than before.
std::size_t threadsOfThisProcess() {
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++threads;
  return threads;
}

// Serves events until `done` holds, or for at most `limit` rounds of the
// loop, counting the ticks of a timer that runs meanwhile. The timer wakes
// the loop at least every 5 ms, so a round is never longer.
struct served {
  // Grows only while the loop is being served, so a blocked GUI thread leaves it low.
  int ticks = 0;
  bool done = false;
};

// The condition is tested before each round: one that already holds returns at once, with no event
// served. The default of 6000 rounds of at most 5 ms gives up after about 30 seconds. A condition
// that is always false turns the call into a short pause, such as 20 rounds or up to 100 ms.
served serveUntil(const std::function<bool()>& done, int limit = 6000) {
  served out;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++out.ticks; });
  timer.start();
  for (int i = 0; i < limit && !(out.done = done()); ++i) {
    // Sleeps when nothing is queued; without the running timer this could block for good and the
    // limit would not be reached.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // processEvents() called outside exec() leaves objects passed to deleteLater() alive. Without
    // this line the conditions that wait for a QPointer to become null could run into the limit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return out;
}

// Keeps the drawing order and skips objects that are not text, so an index into the result is a
// line of the view.
std::vector<std::string> textsOf(const std::vector<DrawnObject>& objects) {
  std::vector<std::string> texts;
  for (const DrawnObject& object : objects)
    if (const auto* text = as<toolkit::Text>(object)) texts.push_back(text->text);
  return texts;
}

// Null for two or more windows as well as for none, so a non-null result also proves that no
// second statistics window is open.
toolkit::Window* onlyWindow() {
  const std::vector<toolkit::Window*> windows = openWindows("Statistics: ");
  return windows.size() == 1 ? windows[0] : nullptr;
}

class Counting : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before the count, so that a worker belonging to a window left open does not enter the
    // baseline.
    closeAllWindows();
    threadsBefore = threadsOfThisProcess();
  }
  void TearDown() override { closeAllWindows(); }

  std::size_t threadsBefore = 0;
};

using Answer = std::expected<int, Error>;

// Work that counts until the test lets it finish or it is asked to stop.
struct heldWork {
  // The test thread sets this and the worker reads it; the two flags below go the other way. Hence
  // the atomics.
  std::atomic<bool> release = false;
  std::atomic<bool> sawStop = false;
  std::atomic<bool> running = false;

  // The closure keeps a pointer to this object, which must therefore outlive the worker. The stop
  // request is looked at only while the work is unreleased: once a release is seen, the answer is
  // returned even if a stop was asked for as well.
  BackgroundAnalysis<Answer>::Work work(Answer answer) {
    return [this, answer](const AnalysisControl& control) -> Answer {
      running = true;
      while (!release) {
        if (control.stop.stop_requested()) {
          sawStop = true;
          return std::unexpected(cancelledError());
        }
        // Bounds the delay before a release or a stop is noticed to about a millisecond, without
        // keeping a core busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return answer;
    };
  }
};

// What the tests open for an answer: a labelled widget, or for an error
// nothing, with the error noted.
struct shown {
  std::vector<std::string> errors;
  // The returned function writes to this object's errors, so the object must live until the answer
  // has been handed over. A success carries its number in the widget's object name, 42 becoming
  // "42", by which the tests recognise the window's content.
  std::function<QWidget*(Answer&&)> show() {
    return [this](Answer&& answer) -> QWidget* {
      if (!answer) {
        errors.push_back(answer.error().message);
        return nullptr;
      }
      auto* label = new QWidget;
      label->setObjectName(QString::number(*answer));
      return label;
    };
  }
};

// The 2 is the number of expressions announced, which the view shows as "Expression 1 of 2". Both
// references are kept beyond this call, by the work and by the show function.
void openHeld(heldWork& held, shown& to, Answer answer) {
  openWhenCounted<Answer>("Statistics: held", 2, held.work(std::move(answer)), to.show(),
                          {900, 550}, {20, 20, 20, 255}, toolkit::White);
}

TEST(CountingLines, SayHowFarTheAnalysisHasCome) {
  struct Case {
    CountingState state;
    const char* progress;
  };
  // The numbers are seconds, steps, expressions finished and expressions in all. Steps are rounded
  // rather than cut: 399'600'000 reads 400 million. The expression shown is the finished count
  // plus one, held at the total, so 2 of 4 reads "3 of 4" and 4 of 4 stays "4 of 4". With a single
  // expression that part is left out.
  const Case cases[] = {
      {{0.14, 0, 0, 1},
       "Time so far: 0.1 s  |  Work begun: 0 million of at most 400 million steps"},
      {{1.26, 123'456'789, 0, 1},
       "Time so far: 1.3 s  |  Work begun: 123 million of at most 400 million steps"},
      {{2, 399'600'000, 2, 4},
       "Expression 3 of 4  |  Time so far: 2.0 s  |  Work begun: 400 million of at most 400 "
       "million steps"},
      // Between the last expression's end and the answer's arrival.
      {{3, 0, 4, 4},
       "Expression 4 of 4  |  Time so far: 3.0 s  |  Work begun: 0 million of at most 400 million "
       "steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    EXPECT_EQ(countingLines(c.state),
              (std::vector<std::string>{"Counting every case\u2026", c.progress,
                                        "Escape or closing the window cancels"}));
  }
}

TEST_F(Counting, AQuickAnswerOpensItsWindowWithoutAnythingBefore) {
  shown to;
  openWhenCounted<Answer>(
      "Statistics: quick", 1, [](const AnalysisControl&) -> Answer { return 7; }, to.show(),
      {900, 550}, {20, 20, 20, 255}, toolkit::White);
  // No events are served before this look, so the window must have been opened inside the call
  // itself.
  toolkit::Window* window = onlyWindow();
  ASSERT_NE(window, nullptr) << "open when the call returns";
  EXPECT_EQ(window->Content()->objectName(), QStringLiteral("7"));
  EXPECT_EQ(window->size(), QSize(900, 550));
  EXPECT_EQ(threadsOfThisProcess(), threadsBefore);

  openWhenCounted<Answer>(
      "Statistics: refused", 1,
      [](const AnalysisControl&) -> Answer { return std::unexpected(Error{"refused"}); }, to.show(),
      {900, 550}, {20, 20, 20, 255}, toolkit::White);
  EXPECT_EQ(to.errors, std::vector<std::string>{"refused"});
  // Asks for the full title because the window of the first answer is still open.
  EXPECT_EQ(openWindows("Statistics: refused").size(), 0u);
}

TEST_F(Counting, ALongAnalysisOpensAWindowThatSaysItIsCountingThenShowsTheAnswer) {
  heldWork held;
  shown to;
  openHeld(held, to, 42);
  toolkit::Window* window = onlyWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Title(), "Statistics: held");
  EXPECT_EQ(window->size(), QSize(900, 550));
  auto* counting = dynamic_cast<CountingCanvas*>(window->Content());
  ASSERT_NE(counting, nullptr);
  // Becomes null when the canvas is destroyed, which is how the test learns that the answer has
  // taken its place.
  QPointer<CountingCanvas> alive = counting;

  // The view's lines are brought up to date as time goes on.
  served meanwhile = serveUntil([&] { return counting->State().seconds >= 0.3; });
  EXPECT_TRUE(meanwhile.done);
  // 0.3 s of 5 ms ticks would be about 60; asking for more than 10 leaves room for a busy machine.
  EXPECT_GT(meanwhile.ticks, 10) << "events are served while it counts";
  const std::vector<std::string> texts = textsOf(counting->Renderer().Objects());
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Counting every case\u2026");
  EXPECT_TRUE(texts[1].starts_with("Expression 1 of 2  |  Time so far: 0.")) << texts[1];
  // The held work reports no steps and finishes no expression, so only the time moves.
  EXPECT_TRUE(texts[1].ends_with("  |  Work begun: 0 million of at most 400 million steps"))
      << texts[1];
  EXPECT_EQ(texts[2], "Escape or closing the window cancels");
  QAccessibleInterface* said = QAccessible::queryAccessibleInterface(counting);
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->role(), QAccessible::ProgressBar);
  EXPECT_EQ(said->text(QAccessible::Name), QStringLiteral("Counting every case"));
  // The description joins the drawn lines with "; ", while the name leaves out the ellipsis.
  EXPECT_TRUE(said->text(QAccessible::Description)
                  .startsWith(QStringLiteral("Counting every case\u2026; Expression 1 of 2")));

  held.release = true;
  EXPECT_TRUE(serveUntil([&] { return alive.isNull(); }).done);
  ASSERT_EQ(onlyWindow(), window) << "the same window, where the user left it";
  EXPECT_EQ(window->Content()->objectName(), QStringLiteral("42"));
  EXPECT_TRUE(to.errors.empty());
  EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
}

TEST_F(Counting, AFailureAfterTheWindowOpenedClosesItAgain) {
  heldWork held;
  shown to;
  openHeld(held, to, std::unexpected(Error{"expression 2 of 2: no valid outcomes for expression"}));
  // The window is destroyed during the wait, so a plain pointer would dangle.
  QPointer<toolkit::Window> window = onlyWindow();
  ASSERT_FALSE(window.isNull());
  held.release = true;
  EXPECT_TRUE(serveUntil([&] { return window.isNull(); }).done);
  EXPECT_EQ(to.errors,
            std::vector<std::string>{"expression 2 of 2: no valid outcomes for expression"});
  // Called without a title, this covers windows of every kind.
  EXPECT_TRUE(openWindows().empty());
}

// Escape, Ctrl+W and the window's closing each stop the work, which is
// waited for, and nothing is shown of it afterwards.
TEST_F(Counting, ClosingTheWindowCancelsTheWork) {
  const std::function<void(toolkit::Window*)> closings[] = {
      [](toolkit::Window* w) { QTest::keyClick(w->Content(), Qt::Key_Escape); },
      [](toolkit::Window* w) { QTest::keyClick(w->Content(), Qt::Key_W, Qt::ControlModifier); },
      [](toolkit::Window* w) { w->close(); },
  };
  for (std::size_t i = 0; i < std::size(closings); ++i) {
    SCOPED_TRACE(i);
    heldWork held;
    shown to;
    openHeld(held, to, 42);
    QPointer<toolkit::Window> window = onlyWindow();
    ASSERT_FALSE(window.isNull());
    // The work must be inside its loop before the window closes; otherwise it might be cancelled
    // without ever setting sawStop.
    EXPECT_TRUE(serveUntil([&] { return held.running.load(); }).done);
    closings[i](window);
    EXPECT_TRUE(serveUntil([&] { return window.isNull(); }).done);
    EXPECT_TRUE(held.sawStop);
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore) << "the worker has ended";
    // Work that had outlived its window would answer now, and the rounds that follow give such an
    // answer time to show itself.
    held.release = true;
    serveUntil([] { return false; }, 20);
    EXPECT_TRUE(openWindows().empty());
    EXPECT_TRUE(to.errors.empty()) << "the cancellation is not shown";
  }
}

// A comparison that fails only after counting for a while is printed and
// said as any failed analysis is, once its window has closed again; with the
// main window gone by then, it is printed only.
TEST_F(Counting, AFailureFoundAfterCountingIsSaidToTheMainWindow) {
  const std::string reason = "expression 3 of 3: no valid outcomes for expression";
  for (const bool closeMain : {false, true}) {
    SCOPED_TRACE(closeMain);
    mainWindow w = showMainWindow(*toolkit::App::Current());
    QPointer<toolkit::Window> main = w.myWindow;
    // The two large quotients keep the analysis busy long enough for its window to open; d0, which
    // has no outcomes, then fails as expression 3 of 3.
    w.diceInputEntry->SetText("d999999/d59; d999999/d59; d0");
    testing::internal::CaptureStdout();
    QTest::keyClick(w.diceInputEntry, Qt::Key_Return, Qt::ControlModifier);
    QPointer<toolkit::Window> counting = onlyWindow();
    // Done while the counting still runs, so that the failure arrives with no main window to
    // notify.
    if (closeMain) main->close();
    const bool closed = serveUntil([&] { return counting.isNull(); }).done;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error calculating statistics: " + reason + "\n");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(openWindows("Statistics: ").empty());
    // Read in both rounds, so the text has to outlive the main window.
    EXPECT_EQ(*w.lastFailure, "Cannot analyse: " + reason);
    if (!closeMain) {
      EXPECT_EQ(toolkit::LastNotification(main), "Cannot analyse: " + reason);
      main->close();
    }
    serveUntil([&] { return main.isNull(); });
  }
}

// A window made small by the desktop goes on counting.
TEST_F(Counting, AMinimizedWindowGoesOnCounting) {
  heldWork held;
  shown to;
  openHeld(held, to, 42);
  toolkit::Window* window = onlyWindow();
  ASSERT_NE(window, nullptr);
  window->showMinimized();
  // Lets the minimizing take effect while the work is still held, before an answer can arrive.
  serveUntil([] { return false; }, 20);
  held.release = true;
  EXPECT_TRUE(serveUntil([&] { return window->Content()->objectName() == "42"; }).done);
  EXPECT_FALSE(held.sawStop);
}

// The real analysis: the window serves events while it counts, shows the
// same figures as counting on the spot would, and Escape stops the
// counting kernels themselves.
TEST_F(Counting, AComparisonCountedForAboutASecondKeepsTheWindowResponsive) {
  ShowComparisonWindow(longComparison);
  toolkit::Window* window = onlyWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(dynamic_cast<CountingCanvas*>(window->Content()), nullptr);
  // The cast succeeds once the graph has replaced the counting canvas as the window's content.
  served meanwhile =
      serveUntil([&] { return dynamic_cast<ComparisonCanvas*>(window->Content()) != nullptr; });
  ASSERT_TRUE(meanwhile.done);
  EXPECT_GT(meanwhile.ticks, 20);
  auto* graph = dynamic_cast<ComparisonCanvas*>(window->Content());
  // Counts the same text again on the test's own thread, as the reference for the figures shown.
  auto expected = CompareExpressions(longComparison);
  ASSERT_TRUE(expected);
  ASSERT_EQ(graph->Series().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(graph->Series()[i].expression, (*expected)[i].expression);
    EXPECT_EQ(graph->Series()[i].stats.Results, (*expected)[i].stats.Results);
  }
  EXPECT_EQ(QApplication::focusWidget(), graph) << "the keys go on to the graph";
}

TEST_F(Counting, EscapeStopsARealAnalysisAndLeavesNothing) {
  // The second text begins with an expression that is counted quickly, so a stop can also fall
  // after one result is already there.
  for (const char* text : {longComparison, "3d6; d999999/d59; d999999/d59"}) {
    SCOPED_TRACE(text);
    ShowComparisonWindow(text);
    QPointer<toolkit::Window> window = onlyWindow();
    ASSERT_FALSE(window.isNull());
    auto* counting = dynamic_cast<CountingCanvas*>(window->Content());
    ASSERT_NE(counting, nullptr);
    QTest::keyClick(counting, Qt::Key_Escape);
    EXPECT_TRUE(serveUntil([&] { return window.isNull(); }).done);
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
    // Up to 250 ms in which a late answer could still open a window.
    serveUntil([] { return false; }, 50);
    EXPECT_TRUE(openWindows().empty()) << "no stale answer";
  }
}

// Quitting while a window counts ends the loop, and the worker with it.
TEST_F(Counting, QuittingWhileCountingEndsPromptly) {
  ShowComparisonWindow(longComparison);
  ASSERT_NE(onlyWindow(), nullptr);
  QTimer guard;
  guard.setSingleShot(true);
  // Should Quit() fail to end the loop, closing the windows after 10 seconds keeps the test from
  // hanging. A guard that is still active afterwards has not fired.
  QObject::connect(&guard, &QTimer::timeout, [] { closeAllWindows(); });
  guard.start(10000);
  // Delayed so that Quit() is called from within Run(), with the analysis under way.
  QTimer::singleShot(50, [] { toolkit::App::Current()->Quit(); });
  toolkit::App::Current()->Run();
  EXPECT_TRUE(guard.isActive()) << "the loop had to be ended by the guard";
  // serveUntil() is not used here, so pending deletions are carried out by hand before windows and
  // threads are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(openWindows().empty());
  EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
}

// The statistics window of one expression takes the same road.
TEST_F(Counting, TheStatisticsWindowOfALongExpressionShowsTheSameGraph) {
  const char* expression = "d999999/d59";
  ShowStatisticsWindow(expression);
  toolkit::Window* window = onlyWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Title(), std::string("Statistics: ") + expression);
  ASSERT_TRUE(
      serveUntil([&] { return dynamic_cast<barGraphCanvas*>(window->Content()) != nullptr; }).done);
  auto* graph = dynamic_cast<barGraphCanvas*>(window->Content());
  auto expected = CalculateDiceStatistics(expression);
  // Both results are checked before either is dereferenced below.
  ASSERT_TRUE(expected && graph->stats);
  EXPECT_EQ(graph->stats->Results, expected->Results);
}

}  // namespace
}  // namespace kestrune
