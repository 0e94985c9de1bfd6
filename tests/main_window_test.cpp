#include "main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "bargraph.h"
#include "containers.h"
#include "gui_support.h"
#include "history.h"
#include "list.h"
#include "ui.h"

namespace kestrune {
namespace {

const toolkit::Text& drawn(customLabel* label) {
  return *dynamic_cast<customLabelRenderer&>(label->Renderer()).text;
}

struct shownRow {
  std::string equation;
  std::string diceRolls;
  std::string result;
};

shownRow shown(historyItem* row) {
  auto& renderer = dynamic_cast<historyItemRenderer&>(row->Renderer());
  return {drawn(renderer.equationLabel).text, drawn(renderer.diceRollsLabel).text,
          drawn(renderer.resultLabel).text};
}

class MainWindow : public testing::Test {
 protected:
  void SetUp() override {
    closeAllWindows();
    w = showMainWindow(*toolkit::App::Current());
    window = w.myWindow;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.myWindow));
  }
  void TearDown() override { closeAllWindows(); }

  void type(const std::string& text) {
    QTest::keyClicks(w.diceInputEntry, QString::fromStdString(text));
  }
  void pressEnter() { QTest::keyClick(w.diceInputEntry, Qt::Key_Return); }
  void enter(const std::string& text) {
    w.diceInputEntry->SetText("");
    type(text);
    pressEnter();
  }

  // The visible row bound to `position`, or null.
  historyItem* rowAt(std::int64_t position) {
    for (QWidget* row : w.historyList->Rows()) {
      if (row->isVisible() && w.historyList->PositionOf(row) == position) {
        return dynamic_cast<historyItem*>(row);
      }
    }
    return nullptr;
  }

  int visibleRows() {
    int count = 0;
    for (QWidget* row : w.historyList->Rows()) {
      if (row->isVisible() && w.historyList->PositionOf(row) >= 0) ++count;
    }
    return count;
  }

  // A click as the window system delivers it, to whatever lies under the
  // pointer in the window.
  void clickInWindow(QWidget* target, Qt::MouseButton button) {
    const QPoint centre = target->mapTo(window, target->rect().center());
    QTest::mouseClick(window->windowHandle(), button, {}, centre);
  }

  mainWindow w;
  QPointer<toolkit::Window> window;
};

TEST_F(MainWindow, OpensAt400By600WithTheDividerHalfwayAndNoHistory) {
  EXPECT_EQ(window->Title(), "Kestrune");
  EXPECT_EQ(window->size(), QSize(400, 600));
  EXPECT_EQ(window->Content(), w.split);
  EXPECT_EQ(w.split->Offset(), 0.5);
  const int upper = w.topContent->height();
  const int lower = w.buttonsContainer->height();
  EXPECT_NEAR(upper, lower, w.split->handleWidth() + 1);
  EXPECT_NEAR(upper + lower + w.split->handleWidth(), 600, 1);
  EXPECT_TRUE(w.calculations->empty());
  EXPECT_EQ(visibleRows(), 0);
}

TEST_F(MainWindow, EntryRunsAcrossTheTopWithItsPlaceholderAndDoubleTextSize) {
  EXPECT_EQ(w.diceInputEntry->placeholderText().toStdString(), "e.g., 2d20H, 3d6+5");
  EXPECT_EQ(w.diceInputEntry->TextSize,
            2 * toolkit::App::Current()->GetSettings().GetTheme().size(toolkit::SizeNameText));
  EXPECT_EQ(w.diceInputEntry->font().pointSizeF(),
            toolkit::fontFor(28, toolkit::TextStyle{}).pointSizeF());
  EXPECT_EQ(w.diceInputEntry->mapTo(window, QPoint(0, 0)), QPoint(0, 0));
  EXPECT_EQ(w.diceInputEntry->width(), 400);
  EXPECT_GT(w.historyList->mapTo(window, QPoint(0, 0)).y(), w.diceInputEntry->height() - 1);
}

TEST_F(MainWindow, EnterRollsAndPutsOneRowOnTopWithTheResultText) {
  struct Case {
    const char* typed;
    const char* equation;
    const char* result;
  };
  const Case cases[] = {
      {"3d1+4", "3d1+4", "= 7"},         {"1000000", "1000000", "= 1e+06"},
      {"5/2", "5/2", "= 2.5"},           {"123456", "123456", "= 123456"},
      {"0.00001", "0.00001", "= 1e-05"}, {"   2d1H*3  ", "2d1H*3", "= 3"},
  };
  std::size_t rolled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    enter(c.typed);
    ++rolled;
    ASSERT_EQ(w.calculations->size(), rolled);
    EXPECT_EQ(w.calculations->front()->equation, c.equation);
    EXPECT_EQ(w.calculations->front()->result, c.result);
    historyItem* top = rowAt(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(shown(top).equation, c.equation);
    EXPECT_EQ(shown(top).result, c.result);
    EXPECT_EQ(w.diceInputEntry->Text(), c.typed) << "a roll leaves the entry alone";
  }
  EXPECT_EQ(shown(rowAt(0)).diceRolls, "(2d1: 1, 1)*3");
  EXPECT_EQ(shown(rowAt(1)).equation, "0.00001");
}

TEST_F(MainWindow, BlankOrRejectedInputChangesNothing) {
  for (const char* text : {"", "   ", "\xC2\xA0 ", "2d", "dx", "1/0", "0d6", "2 d6", "(1"}) {
    SCOPED_TRACE(text);
    enter(text);
    EXPECT_TRUE(w.calculations->empty());
    EXPECT_EQ(visibleRows(), 0);
    EXPECT_EQ(w.diceInputEntry->Text(), text);
  }
}

TEST_F(MainWindow, SameExpressionTwiceGivesTwoRowsNewestFirst) {
  enter("3d6");
  const auto first = w.calculations->front();
  pressEnter();
  ASSERT_EQ(w.calculations->size(), 2u);
  EXPECT_EQ((*w.calculations)[1], first);
  EXPECT_NE((*w.calculations)[0], first);
  EXPECT_EQ(rowAt(0)->calc, (*w.calculations)[0]);
  EXPECT_EQ(rowAt(1)->calc, first);
  EXPECT_EQ(shown(rowAt(0)).equation, "3d6");
  EXPECT_EQ(shown(rowAt(1)).equation, "3d6");
  EXPECT_GT((*w.calculations)[0]->id, first->id);
}

TEST_F(MainWindow, TapOnAnOlderRowPutsItsExpressionInTheEntryWithoutRolling) {
  enter("3d1+4");
  enter("2d1");
  w.diceInputEntry->SetText("something else");
  historyItem* older = rowAt(1);
  ASSERT_NE(older, nullptr);
  clickInWindow(older, Qt::LeftButton);
  EXPECT_EQ(w.diceInputEntry->Text(), "3d1+4");
  EXPECT_EQ(w.calculations->size(), 2u);

  pressEnter();
  ASSERT_EQ(w.calculations->size(), 3u);
  EXPECT_EQ(shown(rowAt(0)).equation, "3d1+4");
  EXPECT_EQ(shown(rowAt(0)).result, "= 7");
}

TEST_F(MainWindow, TheEntryHasTheKeyboardWhenTheWindowOpens) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry);
  QTest::keyClick(window->windowHandle(), Qt::Key_7);
  QTest::keyClick(window->windowHandle(), Qt::Key_Return);
  ASSERT_EQ(w.calculations->size(), 1u);
  EXPECT_EQ(w.calculations->front()->result, "= 7");
}

TEST_F(MainWindow, TapsOnRowsKeysAndTheScrollBarLeaveTheKeyboardWithTheEntry) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  w.diceInputEntry->setFocus();
  for (int i = 0; i < 6; ++i)
    enter("3d1+4");
  QCoreApplication::processEvents();
  ASSERT_TRUE(w.historyList->verticalScrollBar()->isVisible());
  w.diceInputEntry->SetText("2d1");

  clickInWindow(rowAt(1), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry) << "after a row";
  EXPECT_EQ(w.diceInputEntry->Text(), "3d1+4");
  for (QWidget* key : w.buttonsContainer->Objects()) {
    if (dynamic_cast<customButton2*>(key)->Text == "+") clickInWindow(key, Qt::LeftButton);
  }
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry) << "after a key";
  clickInWindow(w.historyList->verticalScrollBar(), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry) << "after the scroll bar";

  // Keys typed now reach the entry as the window system delivers them.
  QTest::keyClick(window->windowHandle(), Qt::Key_End);
  QTest::keyClick(window->windowHandle(), Qt::Key_2);
  QTest::keyClick(window->windowHandle(), Qt::Key_Return);
  EXPECT_EQ(w.calculations->size(), 7u);
  EXPECT_EQ(w.calculations->front()->result, "= 9");
}

TEST_F(MainWindow, SecondaryTapOnARowDoesNothing) {
  enter("d4");
  w.diceInputEntry->SetText("2d8");
  clickInWindow(rowAt(0), Qt::RightButton);
  EXPECT_EQ(w.diceInputEntry->Text(), "2d8");
  EXPECT_EQ(w.calculations->size(), 1u);
}

TEST_F(MainWindow, RowsAreAtLeast90High) {
  enter("d4");
  EXPECT_GE(w.historyList->RowHeight(), 90.0f);
  for (QWidget* row : w.historyList->Rows())
    EXPECT_GE(row->height(), 90);

  // Rows start blank, and a blank row is just as high.
  historyItem* blank = dynamic_cast<historyItem*>(w.historyList->Rows().front());
  ASSERT_NE(blank, nullptr);
  historyItem* fresh = newHistoryItemWithCallback(std::make_shared<const calculation>(), nullptr);
  EXPECT_GE(fresh->MinSize().Height, 90.0f);
  delete fresh;
}

TEST_F(MainWindow, TenThousandRecordsMakeOnlyTheVisibleRows) {
  for (int i = 0; i < 10000; ++i) {
    w.calculations->push_back(std::make_shared<const calculation>(
        calculation{i, "d" + std::to_string(i), "rolls", "= " + std::to_string(i)}));
  }
  w.historyList->Refresh();
  const std::size_t made = w.historyList->Rows().size();
  EXPECT_LE(made, 12u);
  EXPECT_GE(visibleRows(), 2);
  for (std::int64_t position = 0; position < visibleRows(); ++position) {
    ASSERT_NE(rowAt(position), nullptr);
    EXPECT_EQ(shown(rowAt(position)).equation, "d" + std::to_string(position));
  }

  QScrollBar* bar = w.historyList->verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_EQ(w.historyList->Rows().size(), made);
  ASSERT_NE(rowAt(9999), nullptr);
  EXPECT_EQ(shown(rowAt(9999)).result, "= 9999");
}

TEST_F(MainWindow, EntryKeepsItsEditingKeys) {
  type("3d6+5");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Backspace);
  QTest::keyClick(w.diceInputEntry, Qt::Key_Home);
  type("2");
  EXPECT_EQ(w.diceInputEntry->Text(), "23d6+");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w.diceInputEntry->Text(), "3d6+");
}

TEST_F(MainWindow, StatisticsWindowKeepsTheProgramRunningAfterTheMainWindowCloses) {
  ShowStatisticsWindow("3d6");
  std::vector<toolkit::Window*> windows = openWindows();
  ASSERT_EQ(windows.size(), 2u);
  QPointer<toolkit::Window> stats = windows[0] == window ? windows[1] : windows[0];
  ASSERT_EQ(stats->Title(), "Statistics: 3d6");

  bool runningWithoutMainWindow = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { closeAllWindows(); });
  guard.start(10000);
  QTimer::singleShot(0, [&] {
    window->close();
    QTimer::singleShot(200, [&] {
      runningWithoutMainWindow = window.isNull() && !stats.isNull() && stats->isVisible();
      if (stats) stats->close();
    });
  });
  toolkit::App::Current()->Run();

  EXPECT_TRUE(runningWithoutMainWindow);
  EXPECT_TRUE(guard.isActive()) << "the loop had to be ended by the guard";
  EXPECT_TRUE(openWindows().empty());
}

TEST_F(MainWindow, ClosingTheOnlyWindowEndsTheLoop) {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { closeAllWindows(); });
  guard.start(10000);
  QTimer::singleShot(0, [&] { window->close(); });
  toolkit::App::Current()->Run();
  EXPECT_TRUE(guard.isActive()) << "the loop had to be ended by the guard";
}

}  // namespace
}  // namespace kestrune
