/*
 * Tests the main window end to end: typing, rolling, history rows, statistics windows, keyboard
 * focus, spoken notifications, accessibility and help. The fixture shows a new window for each
 * test and reaches its parts through the struct that showMainWindow returns. Some helpers send
 * keys straight to the entry; others go through the native window, so that Qt itself picks the
 * widget by focus or pointer position, which for keys needs an active window. Results are checked
 * on the records and on the texts the renderers draw, mostly with one-sided dice so that the
 * numbers are known.
 */
#include "app/main.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/bargraph.h"
#include "app/comparison.h"
#include "app/history.h"
#include "app/ui.h"
#include "core/compare.h"
#include "core/statistics.h"
#include "tests/drawn.h"
#include "tests/gui_support.h"
#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/containers.h"
#include "toolkit/list.h"
#include "toolkit/sheet.h"

namespace kestrune {
namespace {

// Reads the text object that the renderer draws, not the label's own field, so a renderer that was
// not refreshed shows up as a failure. The reference belongs to the renderer.
const toolkit::Text& drawn(customLabel* label) {
  return *dynamic_cast<customLabelRenderer&>(label->Renderer()).text;
}

struct shownRow {
  std::string equation;
  std::string diceRolls;
  std::string result;
};

// Copies the three texts out, so the result stays as it was when the row widget is later bound to
// another record.
shownRow shown(historyItem* row) {
  auto& renderer = dynamic_cast<historyItemRenderer&>(row->Renderer());
  return {drawn(renderer.equationLabel).text, drawn(renderer.diceRollsLabel).text,
          drawn(renderer.resultLabel).text};
}

class MainWindow : public testing::Test {
 protected:
  // Starts from no open windows, since several tests count them. The window has to be exposed
  // before rows can be visible and clicks can be delivered.
  void SetUp() override {
    closeAllWindows();
    w = showMainWindow(*toolkit::App::Current());
    window = w.myWindow;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.myWindow));
  }
  void TearDown() override { closeAllWindows(); }

  // Inserts at the cursor and does not clear the entry first. The keys go directly to the entry,
  // so the window need not be active.
  void type(const std::string& text) {
    QTest::keyClicks(w.diceInputEntry, QString::fromStdString(text));
  }
  void pressEnter() { QTest::keyClick(w.diceInputEntry, Qt::Key_Return); }
  // Replaces the text, then rolls it. Clearing first matters because a roll leaves the entry's
  // text in place.
  void enter(const std::string& text) {
    w.diceInputEntry->SetText("");
    type(text);
    pressEnter();
  }

  // The visible row bound to `position`, or null.
  historyItem* rowAt(std::int64_t position) {
    // Row widgets are reused for different records, so a row is found by its present position and
    // hidden ones are passed over. Null therefore also means that the record exists but is
    // scrolled out of view.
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
      // A negative position marks a row that is bound to no record.
      if (row->isVisible() && w.historyList->PositionOf(row) >= 0) ++count;
    }
    return count;
  }

  // A click as the window system delivers it, to whatever lies under the
  // pointer in the window.
  void clickInWindow(QWidget* target, Qt::MouseButton button) {
    // The native window takes coordinates of its own, so the centre of the target is translated
    // first. Qt then finds the widget under that point, which means that something covering the
    // target would get the click.
    const QPoint centre = target->mapTo(window, target->rect().center());
    QTest::mouseClick(window->windowHandle(), button, {}, centre);
  }

  // Call this before press: without an active window no widget has the keyboard. The assertion
  // ends only this helper, so the test goes on after a failure here.
  void activate() {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  // A key as the window system delivers it, to whatever has the keyboard.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->windowHandle(), key, modifiers);
  }

  mainWindow w;
  // Becomes null when the window is destroyed, which lets tests that close the window check that
  // it is really gone.
  QPointer<toolkit::Window> window;
};

// Qt caches the interface for the widget and owns it, so callers must not delete it. The caching
// also makes it possible to compare two interfaces by address.
QAccessibleInterface* accessible(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget);
}

std::string nameOf(QWidget* widget) {
  return accessible(widget)->text(QAccessible::Name).toStdString();
}

TEST_F(MainWindow, OpensAt400By600WithTheDividerHalfwayAndNoHistory) {
  EXPECT_EQ(window->Title(), "Kestrune");
  EXPECT_EQ(window->size(), QSize(400, 600));
  EXPECT_EQ(window->Content(), w.split);
  EXPECT_EQ(w.split->Offset(), 0.5);
  const int upper = w.topContent->height();
  const int lower = w.buttonsContainer->height();
  // The two panes may differ by the divider's width and one pixel of rounding.
  EXPECT_NEAR(upper, lower, w.split->handleWidth() + 1);
  EXPECT_NEAR(upper + lower + w.split->handleWidth(), 600, 1);
  EXPECT_TRUE(w.calculations->empty());
  EXPECT_EQ(visibleRows(), 0);
}

TEST_F(MainWindow, EntryRunsAcrossTheTopWithItsPlaceholderAndDoubleTextSize) {
  EXPECT_EQ(w.diceInputEntry->placeholderText().toStdString(), "e.g., 2d20H, 3d6+5");
  EXPECT_EQ(w.diceInputEntry->TextSize,
            2 * toolkit::App::Current()->GetSettings().GetTheme().size(toolkit::SizeNameText));
  // 28 is the doubled size written out, so this line holds only while the theme's text size is 14.
  EXPECT_EQ(w.diceInputEntry->font().pointSizeF(),
            toolkit::fontFor(28, toolkit::TextStyle{}).pointSizeF());
  EXPECT_EQ(w.diceInputEntry->mapTo(window, QPoint(0, 0)), QPoint(0, 0));
  EXPECT_EQ(w.diceInputEntry->width(), 400);
  // The list begins at or below the bottom edge of the entry.
  EXPECT_GT(w.historyList->mapTo(window, QPoint(0, 0)).y(), w.diceInputEntry->height() - 1);
}

TEST_F(MainWindow, EnterRollsAndPutsOneRowOnTopWithTheResultText) {
  struct Case {
    const char* typed;
    const char* equation;
    const char* result;
  };
  // One-sided dice and plain numbers give the same result on each run. Results are shown with up
  // to six significant digits: 123456 stays as it is, while 1000000 becomes 1e+06. In 2d1H*3 only
  // one of the two dice counts, so the result is 3.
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
  // The rolls text lists both dice, including the one that H leaves out of the result.
  EXPECT_EQ(shown(rowAt(0)).diceRolls, "(2d1: 1, 1)*3");
  EXPECT_EQ(shown(rowAt(1)).equation, "0.00001");
}

TEST_F(MainWindow, BlankOrRejectedInputChangesNothing) {
  // Covers blank text, dice without a valid number of sides, division by zero, zero dice, a space
  // inside a term and an open bracket. Each must leave the history empty and the entry as typed.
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
  // Holds a shared pointer to the first record, so the checks below compare identity: the second
  // roll must make a new record and move this same one down, not copy it.
  const auto first = w.calculations->front();
  pressEnter();
  ASSERT_EQ(w.calculations->size(), 2u);
  EXPECT_EQ((*w.calculations)[1], first);
  EXPECT_NE((*w.calculations)[0], first);
  EXPECT_EQ(rowAt(0)->calc, (*w.calculations)[0]);
  EXPECT_EQ(rowAt(1)->calc, first);
  EXPECT_EQ(shown(rowAt(0)).equation, "3d6");
  EXPECT_EQ(shown(rowAt(1)).equation, "3d6");
  // Ids grow with each roll, so the newer record has the greater one.
  EXPECT_GT((*w.calculations)[0]->id, first->id);
}

TEST_F(MainWindow, SeveralExpressionsRollTogetherTheFirstWrittenOnTop) {
  // Records go in so that index 0 is the first expression written, although the history as a whole
  // runs newest first.
  enter("d1 ; 2d1+1;3d1*2");
  ASSERT_EQ(w.calculations->size(), 3u);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"d1", "= 1"}, {"2d1+1", "= 3"}, {"3d1*2", "= 6"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ((*w.calculations)[i]->equation, rows[i].first);
    EXPECT_EQ((*w.calculations)[i]->result, rows[i].second);
  }
  EXPECT_EQ(shown(rowAt(0)).equation, "d1");
  EXPECT_EQ(shown(rowAt(0)).diceRolls, "(1d1: 1)");
  EXPECT_EQ(shown(rowAt(1)).equation, "2d1+1");
  EXPECT_EQ(w.diceInputEntry->Text(), "d1 ; 2d1+1;3d1*2");

  // A set of ability scores with one Enter.
  enter("4d6kh3;4d6kh3;4d6kh3;4d6kh3;4d6kh3;4d6kh3");
  // Three records from before and six new ones make nine, so the former top record, d1, is now at
  // index 6.
  ASSERT_EQ(w.calculations->size(), 9u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ((*w.calculations)[i]->equation, "4d6kh3");
  EXPECT_EQ((*w.calculations)[6]->equation, "d1");

  // One failing or empty expression fails them all.
  std::string tooMany = "1";
  // Starts with one expression and adds maxRolledTogether more, which is exactly one over the
  // limit.
  for (std::size_t i = 1; i <= maxRolledTogether; ++i)
    tooMany += ";1";
  for (const std::string& text : {std::string("d6; 2d"), std::string("d6;"), std::string("; d6"),
                                  std::string("d6;;d6"), tooMany}) {
    // The text at the limit is long, so the trace shows only its first 20 characters.
    SCOPED_TRACE(text.substr(0, 20));
    enter(text);
    EXPECT_EQ(w.calculations->size(), 9u);
  }
}

TEST_F(MainWindow, TapOnAnOlderRowPutsItsExpressionInTheEntryWithoutRolling) {
  enter("3d1+4");
  enter("2d1");
  // A text unlike both records shows that the tap replaces the entry's content and does not merely
  // leave it.
  w.diceInputEntry->SetText("something else");
  historyItem* older = rowAt(1);
  ASSERT_NE(older, nullptr);
  clickInWindow(older, Qt::LeftButton);
  EXPECT_EQ(w.diceInputEntry->Text(), "3d1+4");
  EXPECT_EQ(w.calculations->size(), 2u);

  // Only Enter rolls the expression that was put back: three ones plus 4 give 7 again.
  pressEnter();
  ASSERT_EQ(w.calculations->size(), 3u);
  EXPECT_EQ(shown(rowAt(0)).equation, "3d1+4");
  EXPECT_EQ(shown(rowAt(0)).result, "= 7");
}

TEST_F(MainWindow, TheEntryHasTheKeyboardWhenTheWindowOpens) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // The test never sets the focus itself, so the entry must have it from the opening of the
  // window.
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
  // Six rows of at least 90 need more height than the list has, which is what brings up the scroll
  // bar.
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
  // The row put 3d1+4 in the entry and the plus key appended a sign, so this 2 completes 3d1+4+2.
  // Its result is 3 + 4 + 2 = 9, the seventh record.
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
  // The item is made without a parent and is therefore deleted by hand below. An empty calculation
  // gives it nothing to draw, so the height must come from the row's minimum.
  historyItem* fresh = newHistoryItemWithCallback(std::make_shared<const calculation>(), nullptr);
  EXPECT_GE(fresh->MinSize().Height, 90.0f);
  delete fresh;
}

TEST_F(MainWindow, TenThousandRecordsMakeOnlyTheVisibleRows) {
  // Records are appended straight to the shared history, so position i holds record i, unlike
  // rolls, which go in at the front. The list is not told of this and needs the Refresh that
  // follows.
  for (int i = 0; i < 10000; ++i) {
    w.calculations->push_back(std::make_shared<const calculation>(
        calculation{i, "d" + std::to_string(i), "rolls", "= " + std::to_string(i)}));
  }
  w.historyList->Refresh();
  const std::size_t made = w.historyList->Rows().size();
  // The number of widgets depends on the height of the list, not on the number of records; 12
  // leaves room above what fits in view.
  EXPECT_LE(made, 12u);
  EXPECT_GE(visibleRows(), 2);
  for (std::int64_t position = 0; position < visibleRows(); ++position) {
    ASSERT_NE(rowAt(position), nullptr);
    EXPECT_EQ(shown(rowAt(position)).equation, "d" + std::to_string(position));
  }

  QScrollBar* bar = w.historyList->verticalScrollBar();
  bar->setValue(bar->maximum());
  // Scrolling to the end binds the same widgets to other records instead of making new ones.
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
  // Undo takes back only the 2 typed at the front: 23d6+ becomes 3d6+, and the earlier deletion of
  // the 5 stays.
  QTest::keyClick(w.diceInputEntry, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w.diceInputEntry->Text(), "3d6+");
}

TEST_F(MainWindow, CtrlEnterOpensTheStatisticsWithoutRolling) {
  activate();
  type("  3d6 ");
  // One capture spans the analyses up to the check below, so the exact comparison there also
  // proves that the successful and the blank ones print nothing.
  testing::internal::CaptureStdout();
  press(Qt::Key_Return, Qt::ControlModifier);
  std::vector<toolkit::Window*> shown = openWindows("Statistics: ");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->Title(), "Statistics: 3d6");
  EXPECT_TRUE(w.calculations->empty()) << "nothing was rolled";
  EXPECT_EQ(w.diceInputEntry->Text(), "  3d6 ");

  // The Enter key of the number pad has its own key code and modifier. A second window opens even
  // though the expression is the same.
  press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(openWindows("Statistics: ").size(), 2u);
  EXPECT_TRUE(w.calculations->empty());

  // Blank: nothing; rejected: the failure line and no window.
  for (const char* text : {"   ", "-1"}) {
    w.diceInputEntry->SetText(text);
    press(Qt::Key_Return, Qt::ControlModifier);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error calculating statistics: unexpected character: -\n");
  EXPECT_EQ(openWindows("Statistics: ").size(), 2u);
  EXPECT_TRUE(w.calculations->empty());

  // The entry still holds -1, which the statistics reject but a roll accepts.
  press(Qt::Key_Return);
  EXPECT_EQ(w.calculations->size(), 1u) << "Enter alone still rolls";
}

// Several expressions open one comparison window; one expression opens the
// statistics window as it always has.
TEST_F(MainWindow, CtrlEnterOnSeveralExpressionsOpensOneComparison) {
  activate();
  type(" 2d6 ;3d6 ");
  press(Qt::Key_Return, Qt::ControlModifier);
  std::vector<toolkit::Window*> shown = openWindows("Statistics: ");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->Title(), "Statistics: 2d6; 3d6");
  auto* comparison = dynamic_cast<ComparisonCanvas*>(shown[0]->Content());
  ASSERT_NE(comparison, nullptr);
  ASSERT_EQ(comparison->Series().size(), 2u);
  EXPECT_EQ(comparison->Series()[1].expression, "3d6");
  EXPECT_TRUE(w.calculations->empty()) << "nothing was rolled";
  // Closed so that the next count finds only the window of the single expression.
  shown[0]->close();

  w.diceInputEntry->SetText("2d6");
  press(Qt::Key_Return, Qt::ControlModifier);
  shown = openWindows("Statistics: ");
  ASSERT_EQ(shown.size(), 1u);
  auto* single = dynamic_cast<barGraphCanvas*>(shown[0]->Content());
  ASSERT_NE(single, nullptr);
  auto alone =
      newBarGraphCanvas(std::make_unique<const DiceStatistics>(*CalculateDiceStatistics("2d6")));
  // The drawing depends on the canvas size, so the reference graph gets the same size before the
  // two lists of drawn objects are compared.
  alone->Resize(single->GetSize());
  alone->Renderer().Refresh();
  EXPECT_EQ(describeAll(single->Renderer().Objects()), describeAll(alone->Renderer().Objects()));
}

// A pool of mixed dice keeping two: its row shows every member with its die
// and value, the three dropped ones bracketed, and the result is the two
// kept; it is said as a group, in words.
TEST_F(MainWindow, AGroupRollsIntoOneRowWithItsDroppedMembersBracketed) {
  window->resize(1200, 600);  // wide enough for the whole row
  enter("{d12,d10,d8,d8,d6}kh2");
  ASSERT_EQ(w.calculations->size(), 1u);
  historyItem* row = rowAt(0);
  ASSERT_NE(row, nullptr);
  const shownRow r = shown(row);
  EXPECT_EQ(r.equation, "{d12,d10,d8,d8,d6}kh2");
  // The first part matches an opening square bracket for a dropped member and is empty for a kept
  // one; the second is the number of sides, the third the value. In [(1d8: 3)] these are [, 8 and
  // 3.
  const std::regex member(R"((\[?)\(1d(\d+): (\d+)\)\]?)");
  std::vector<int> sides;
  int dropped = 0;
  int kept = 0;
  // Walks the members in the order written. A kept member adds its value to kept, a dropped one
  // adds 1 to dropped. With 7 on the d12 and 9 on the d10 as the highest, kept ends at 16 and
  // dropped at 3, whatever the other three show.
  for (auto it = std::sregex_iterator(r.diceRolls.begin(), r.diceRolls.end(), member);
       it != std::sregex_iterator(); ++it) {
    sides.push_back(std::stoi((*it)[2]));
    ((*it)[1].length() == 0 ? kept : dropped) += (*it)[1].length() == 0 ? std::stoi((*it)[3]) : 1;
  }
  EXPECT_EQ(sides, (std::vector<int>{12, 10, 8, 8, 6})) << r.diceRolls;
  EXPECT_EQ(dropped, 3) << r.diceRolls;
  EXPECT_TRUE(r.diceRolls.starts_with("{") && r.diceRolls.ends_with("}kh2")) << r.diceRolls;
  EXPECT_EQ(r.result, "= " + std::to_string(kept));
  const std::string said = toolkit::LastNotification(window);
  EXPECT_TRUE(said.starts_with("Rolled group, ")) << said;
  std::size_t droppedSaid = 0;
  // Counts the occurrences; searching on from one character later keeps the loop from finding the
  // same one again.
  for (std::size_t at = said.find("dropped 1d"); at != std::string::npos;
       at = said.find("dropped 1d", at + 1))
    ++droppedSaid;
  EXPECT_EQ(droppedSaid, 3u) << said;
  EXPECT_TRUE(said.ends_with(", keep highest 2, result " + std::to_string(kept))) << said;
  // The notation's brackets must be turned into words, as they would be read out badly or not at
  // all.
  EXPECT_EQ(said.find_first_of("{}[]"), std::string::npos) << said;
}

// The texts a window draws, in drawing order.
std::vector<std::string> textsOf(const std::vector<DrawnObject>& objects) {
  std::vector<std::string> texts;
  for (const DrawnObject& object : objects) {
    // The cast gives null for shapes that are not texts, and those are left out.
    if (const auto* t = as<toolkit::Text>(object)) texts.push_back(t->text);
  }
  return texts;
}

// The forms that combine rolls reach the windows from the entry, Ctrl+Enter
// and the statistics key alike: the best of six ability scores counted over
// all its cases, a comparison of a total as the two bars 0 and 1.
TEST_F(MainWindow, GroupsAndComparisonsOfTotalsOpenTheirStatistics) {
  struct Case {
    const char* typed;
    bool statisticsKey;
    const char* figures;
    std::vector<std::int64_t> outcomes;  // all of them, or the first and last
  };
  // The totals count each way the dice can fall: six times four dice make 24, and 6 to the 24th is
  // 4738381338321616896, which still fits in 64 signed bits. Three dice give 6 * 6 * 6 = 216.
  const Case cases[] = {
      {"{6#4d6kh3}kh1", false, "Range: 3 to 18  |  Total Outcomes: 4738381338321616896", {3, 18}},
      {"(3d6)>=10", true, "Range: 0 to 1  |  Total Outcomes: 216", {0, 1}},
  };
  activate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    w.diceInputEntry->SetText(c.typed);
    if (c.statisticsKey) {
      QWidget* key = nullptr;
      for (QWidget* widget : w.buttonsContainer->Objects()) {
        // Found by its accessible name, so the search does not depend on the symbol on the key.
        if (nameOf(widget) == "Statistics") key = widget;
      }
      ASSERT_NE(key, nullptr);
      clickInWindow(key, Qt::LeftButton);
    } else {
      press(Qt::Key_Return, Qt::ControlModifier);
    }
    const std::vector<toolkit::Window*> shown = openWindows("Statistics: ");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->Title(), std::string("Statistics: ") + c.typed);
    auto* graph = dynamic_cast<barGraphCanvas*>(shown[0]->Content());
    ASSERT_NE(graph, nullptr);
    const std::vector<std::string> texts = textsOf(graph->Renderer().Objects());
    EXPECT_NE(std::ranges::find(texts, c.figures), texts.end());
    const std::vector<std::int64_t> outcomes = graph->stats->GetSortedOutcomes();
    EXPECT_EQ(outcomes.front(), c.outcomes.front());
    EXPECT_EQ(outcomes.back(), c.outcomes.back());
    // True only for the comparison, whose two outcomes are both listed. The first case lists just
    // the ends, 3 and 18, of its 16 outcomes and skips the check of the labels.
    if (c.outcomes.size() == outcomes.size()) {
      EXPECT_NE(std::ranges::find(texts, "0"), texts.end()) << "each bar labelled";
      EXPECT_NE(std::ranges::find(texts, "1"), texts.end());
    }
    // Each case expects exactly one statistics window, so this one must go before the next case.
    shown[0]->close();
  }
}

// Groups of exploding dice compared with one die in one window.
TEST_F(MainWindow, AGroupIsComparedWithADie) {
  activate();
  type("{d8!,d6!}kh1; d8!");
  press(Qt::Key_Return, Qt::ControlModifier);
  const std::vector<toolkit::Window*> shown = openWindows("Statistics: ");
  ASSERT_EQ(shown.size(), 1u);
  auto* comparison = dynamic_cast<ComparisonCanvas*>(shown[0]->Content());
  ASSERT_NE(comparison, nullptr);
  ASSERT_EQ(comparison->Series().size(), 2u);
  EXPECT_EQ(comparison->Series()[0].expression, "{d8!,d6!}kh1");
  EXPECT_EQ(comparison->Series()[1].expression, "d8!");
  // The better of two dice beats one of them on average.
  EXPECT_GT(comparison->Series()[0].stats.Average, comparison->Series()[1].stats.Average);
  // Both dice can show 1, so the higher of the two can still be 1.
  EXPECT_EQ(comparison->Series()[0].stats.MinValue, 1);
}

TEST_F(MainWindow, UpAndDownWalkTheHistoryNewestFirstAndBringBackTheDraft) {
  for (const char* text : {"d4", "2d6", "3d8"})
    enter(text);
  // This draft is no record of the history. The walk must keep it while records are shown and give
  // it back below the newest one.
  w.diceInputEntry->SetText("1+");
  struct Step {
    Qt::Key key;
    const char* text;
  };
  // The walk stops at both ends: a second Up on d4 stays on d4, and a second Down on the draft
  // stays on the draft.
  const Step steps[] = {
      {Qt::Key_Up, "3d8"},  {Qt::Key_Up, "2d6"},   {Qt::Key_Up, "d4"},
      {Qt::Key_Up, "d4"},   {Qt::Key_Down, "2d6"}, {Qt::Key_Down, "3d8"},
      {Qt::Key_Down, "1+"}, {Qt::Key_Down, "1+"},  {Qt::Key_Up, "3d8"},
  };
  for (const Step& step : steps) {
    QTest::keyClick(w.diceInputEntry, step.key);
    EXPECT_EQ(w.diceInputEntry->Text(), step.text);
    EXPECT_EQ(w.diceInputEntry->cursorPosition(), w.diceInputEntry->text().size())
        << "the cursor at the end of " << step.text;
  }
  EXPECT_EQ(w.calculations->size(), 3u) << "walking never rolls";
}

TEST_F(MainWindow, TheWalkStartsAfreshAfterTypingOrARoll) {
  for (const char* text : {"d4", "2d6", "3d8"})
    enter(text);
  // The entry still holds 3d8, the newest: Up shows the roll before it.
  QTest::keyClick(w.diceInputEntry, Qt::Key_Up);
  EXPECT_EQ(w.diceInputEntry->Text(), "2d6");

  // Down returns to the draft, which is 3d8 itself, so the next Up shows 2d6 again and Enter rolls
  // that.
  QTest::keyClick(w.diceInputEntry, Qt::Key_Down);
  ASSERT_EQ(w.diceInputEntry->Text(), "3d8");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Up);
  ASSERT_EQ(w.diceInputEntry->Text(), "2d6");
  pressEnter();
  // The history now reads 2d6, 3d8, 2d6, d4 from the top. The entry equals the top record, so Up
  // goes straight to 3d8.
  QTest::keyClick(w.diceInputEntry, Qt::Key_Up);
  EXPECT_EQ(w.diceInputEntry->Text(), "3d8") << "the roll just made is passed over";
  QTest::keyClick(w.diceInputEntry, Qt::Key_Down);
  // The newest record and the draft now both read 2d6, so the text ends there and a further Down
  // has nothing else to show.
  QTest::keyClick(w.diceInputEntry, Qt::Key_Down);
  EXPECT_EQ(w.diceInputEntry->Text(), "2d6");
}

TEST_F(MainWindow, AnEditedExpressionOfTheHistoryLeavesTheDraftAsItWas) {
  for (const char* text : {"d4", "2d6"})
    enter(text);
  w.diceInputEntry->SetText("");
  type("d12");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Up);
  ASSERT_EQ(w.diceInputEntry->Text(), "2d6");
  // The entry now reads 2d6+1, an edit of a shown record. The walk goes on from that record's
  // place, and the edit is neither kept nor taken as the draft.
  type("+1");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Up);
  EXPECT_EQ(w.diceInputEntry->Text(), "d4");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Down);
  EXPECT_EQ(w.diceInputEntry->Text(), "2d6") << "the record, not the edit";
  QTest::keyClick(w.diceInputEntry, Qt::Key_Down);
  EXPECT_EQ(w.diceInputEntry->Text(), "d12");

  // The draft itself, edited, is the new draft.
  type("+2");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Up);
  QTest::keyClick(w.diceInputEntry, Qt::Key_Down);
  EXPECT_EQ(w.diceInputEntry->Text(), "d12+2");
  EXPECT_EQ(w.calculations->size(), 2u) << "walking rolls nothing";
}

TEST_F(MainWindow, EachRollAndEachFailedRollIsSaidAsANotification) {
  struct Case {
    const char* typed;
    const char* said;  // the start of it, for rolls with random dice
  };
  const Case cases[] = {
      {"3d1+4", "Rolled 3d1, 1, 1, 1, plus 4, result 7"},
      {"2d1kh1", "Rolled 2d1kh1, 1, dropped 1, result 1"},
      {"(1d1+2)*2", "Rolled (1d1, 1, plus 2) times 2, result 6"},
      {"2+3", "Rolled 2 plus 3, result 5"},
      {"3d1; 2", "Rolled 3d1, 1, 1, 1, result 3. 2, result 2"},
      {"4d6+x", "Cannot roll: "},
      {"-1d", "Cannot roll: "},
      {"3d1;", "Cannot roll: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The history grows from case to case, so a failed roll is measured against the size just
    // before it.
    const std::size_t before = w.calculations->size();
    enter(c.typed);
    const std::string said = toolkit::LastNotification(window);
    EXPECT_TRUE(said.starts_with(c.said)) << said;
    // The notification is a child widget of the window, found by its object name. It has to be
    // visible for assistive technology to notice it, yet has no size, so the layout does not move.
    QWidget* label = window->findChild<QWidget*>(QStringLiteral("toolkitNotification"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(accessible(label)->role(), QAccessible::Notification);
    EXPECT_TRUE(label->isVisible()) << "shown anew for each";
    EXPECT_EQ(label->size(), QSize(0, 0)) << "and takes no room";
    if (std::string_view(c.said).starts_with("Cannot")) {
      EXPECT_EQ(w.calculations->size(), before) << "a failed roll changes nothing";
      // Longer than the bare prefix, so some reason follows it; the wording is left open.
      EXPECT_GT(said.size(), std::string_view("Cannot roll: ").size()) << "and says why";
    }
  }
}

TEST_F(MainWindow, TheMarkedRowStaysOnItsRecordAfterARoll) {
  for (const char* text : {"1", "2", "3"})
    enter(text);
  w.historyList->setFocus();
  // From the top the records are 3, 2, 1, so position 1 is the record 2.
  w.historyList->SetCurrent(1);
  ASSERT_EQ((*w.calculations)[1]->equation, "2");
  enter("4");
  EXPECT_EQ(w.historyList->Current(), 2);
  EXPECT_EQ((*w.calculations)[2]->equation, "2");
  enter("5; 6");  // two records at once
  // Two records went in above at once, so the mark moves by two, from 2 to 4.
  EXPECT_EQ(w.historyList->Current(), 4);
  EXPECT_EQ((*w.calculations)[4]->equation, "2");
  enter("1; 2");
  enter("4");
  QAccessibleInterface* list = accessible(w.historyList);
  // Nine records were rolled: 3 + 1 + 2 + 2 + 1. The list reports them by record and not by row
  // widget, so the two oldest, at 7 and 8, can be read although they are out of view.
  EXPECT_EQ(list->childCount(), 9) << "every record";
  EXPECT_EQ(list->child(7)->text(QAccessible::Name), QStringLiteral("2, result 2"));
  EXPECT_EQ(list->child(8)->text(QAccessible::Name), QStringLiteral("1, result 1"));
}

TEST_F(MainWindow, CtrlQClosesEveryWindow) {
  activate();
  // A second window makes sure that Ctrl+Q reaches beyond the one that has the keyboard.
  ShowStatisticsWindow("2d6");
  ASSERT_EQ(openWindows().size(), 2u);
  // The statistics window may have become the active one, and press needs the main window to be
  // active.
  activate();
  press(Qt::Key_Q, Qt::ControlModifier);
  // Closed windows are deleted later through a posted event. No event loop runs here, so the event
  // is sent by hand before the pointer is checked for null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(openWindows().empty());
  EXPECT_TRUE(window.isNull());
}

TEST_F(MainWindow, TabGoesFromTheEntryToTheListWhereEnterOrSpaceTapsTheMarkedRow) {
  for (const char* text : {"3d1+4", "2d1", "d1"})
    enter(text);
  w.diceInputEntry->SetText("");
  activate();
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry);
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), w.historyList);
  // Coming to the list with Tab marks the top row. From the top the records are d1, 2d1, 3d1+4, so
  // each Down below moves one record back in time.
  EXPECT_EQ(w.historyList->Current(), 0);

  press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_EQ(w.diceInputEntry->Text(), "2d1");
  press(Qt::Key_Down);
  press(Qt::Key_Space);
  EXPECT_EQ(w.diceInputEntry->Text(), "3d1+4");
  EXPECT_EQ(w.calculations->size(), 3u) << "a row puts its expression back, it does not roll";
  EXPECT_EQ(QApplication::focusWidget(), w.historyList);

  EXPECT_EQ(toolkit::LastNotification(window), "In the entry: 3d1+4") << "and says what it put";

  // Typing starts a new expression in the entry, in place of the one there.
  press(Qt::Key_2);
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry);
  press(Qt::Key_Asterisk);
  press(Qt::Key_2);
  press(Qt::Key_Return);
  ASSERT_EQ(w.calculations->size(), 4u);
  EXPECT_EQ(w.calculations->front()->equation, "2*2");

  // Entry, history and keypad, the keypad one stop.
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.historyList);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.buttonsContainer->Objects().front());
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry) << "one stop for all the keys";
  // Going backwards must enter the keypad at the same key and then reach the list, the reverse of
  // the way forward.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), w.buttonsContainer->Objects().front());
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), w.historyList);
}

// Ctrl+C in the history copies the marked row; the Menu key opens its menu,
// whose Roll again and Statistics do what a tap and Enter, or Ctrl+Enter, do.
TEST_F(MainWindow, TheMarkedRowIsCopiedAndHasItsMenu) {
  for (const char* text : {"3d1+4", "2d1"})
    enter(text);
  w.diceInputEntry->SetText("d8");
  activate();
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), w.historyList);
  // The newest record, 2d1, is on top, so one step down marks 3d1+4.
  press(Qt::Key_Down);
  // Emptied so that an old clipboard content cannot satisfy the check. The copy holds the
  // expression, the rolls and the result, separated by tabs.
  QGuiApplication::clipboard()->clear();
  press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "3d1+4\t(3d1: 1, 1, 1)+4\t= 7");
  EXPECT_EQ(w.diceInputEntry->Text(), "d8") << "copying leaves the entry as it was";

  // Opens the menu by key, finds the entry by its text and triggers it without the pointer. An
  // assertion in here leaves only the lambda, so the test itself continues. The menu is closed and
  // pending events are handled before the effects are checked.
  auto chooseFromMenu = [&](const char* item) {
    press(Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == item) chosen = action;
    ASSERT_NE(chosen, nullptr);
    chosen->trigger();
    menu->close();
    QCoreApplication::processEvents();
  };
  chooseFromMenu("Roll again");
  ASSERT_EQ(w.calculations->size(), 3u);
  EXPECT_EQ(w.calculations->front()->equation, "3d1+4");
  EXPECT_EQ(w.diceInputEntry->Text(), "3d1+4");

  w.diceInputEntry->SetText("d8");
  activate();
  w.historyList->setFocus();
  w.historyList->SetCurrent(1);  // 2d1, under the roll just made
  chooseFromMenu("Statistics");
  EXPECT_EQ(openWindows("Statistics: 2d1").size(), 1u);
  EXPECT_EQ(w.calculations->size(), 3u) << "analysed without rolling";
  // Choosing Statistics also puts the row's expression in the entry, as a tap on the row does.
  EXPECT_EQ(w.diceInputEntry->Text(), "2d1");
}

TEST_F(MainWindow, KeysWhoseLabelsDoNotSayItAllHaveTooltips) {
  const std::map<std::string, std::string> tips = {
      {"H", "Keep the highest die (2d20H)"},
      {"L", "Keep the lowest die (2d20L)"},
      {"dX", "A die: type its sides after it"},
      {"BKSP", "Remove the last character"},
      {"C", "Clear the expression"},
      {"\xF0\x9F\x93\x8A",
       "Statistics: open the distribution and roll\nCtrl+Enter in the entry: open it without "
       "rolling"},
      {"ROLL", "Roll (Enter)"},
  };
  for (QWidget* object : w.buttonsContainer->Objects()) {
    auto* key = dynamic_cast<customButton2*>(object);
    SCOPED_TRACE(key->Text);
    const auto tip = tips.find(key->Text);
    // Checked in both directions: a key in the map must have exactly that text, and a key that is
    // not in it must have no tooltip.
    EXPECT_EQ(key->toolTip().toStdString(), tip == tips.end() ? "" : tip->second);
  }
}

TEST_F(MainWindow, AssistiveTechnologyFindsEveryWidgetWithItsRoleAndName) {
  // In the keypad's grid order, five to a row, because the loop below pairs names and keys by
  // index. Statistics is at index 24, the key whose tooltip is read afterwards.
  const std::vector<std::string> names = {
      "Keep highest", "Die",   "d4",  "d6", "d8",    "Keep lowest", "d10",        "d12",   "d20",
      "d100",         "7",     "8",   "9",  "Times", "Backspace",   "4",          "5",     "6",
      "Divided by",   "Clear", "1",   "2",  "3",     "Plus",        "Statistics", "Point", "0",
      "Power",        "Minus", "Roll"};
  EXPECT_EQ(accessible(w.buttonsContainer)->role(), QAccessible::Grouping);
  EXPECT_EQ(nameOf(w.buttonsContainer), "Keypad");
  const std::vector<QWidget*>& keys = w.buttonsContainer->Objects();
  ASSERT_EQ(keys.size(), names.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(accessible(keys[i])->role(), QAccessible::Button);
    EXPECT_EQ(nameOf(keys[i]), names[i]);
  }
  const QString statisticsTip = keys[24]->toolTip();
  EXPECT_EQ(accessible(keys[24])->text(QAccessible::Description), statisticsTip);

  EXPECT_EQ(accessible(w.diceInputEntry)->role(), QAccessible::EditableText);
  EXPECT_EQ(nameOf(w.diceInputEntry), "Expression");
  EXPECT_EQ(accessible(w.historyList)->role(), QAccessible::List);
  EXPECT_EQ(nameOf(w.historyList), "History");

  enter("3d1+4");
  historyItem* row = rowAt(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(accessible(row)->role(), QAccessible::ListItem);
  EXPECT_EQ(nameOf(row), "3d1, 1, 1, 1, plus 4, result 7");
  // The interfaces are compared by address: the row must give the list itself as its parent, not
  // the widget that happens to contain it.
  EXPECT_EQ(accessible(row)->parent(), accessible(w.historyList));
  auto& renderer = dynamic_cast<historyItemRenderer&>(row->Renderer());
  EXPECT_EQ(accessible(renderer.resultLabel)->role(), QAccessible::StaticText);
  EXPECT_EQ(nameOf(renderer.resultLabel), "= 7");

  // Rebound to another record, the row reads that one.
  enter("2d1");
  // The new record takes position 0 and the old one moves to position 1, so each name must follow
  // the record now bound to the row.
  EXPECT_EQ(nameOf(rowAt(0)), "2d1, 1, 1, result 2");
  EXPECT_EQ(nameOf(rowAt(1)), "3d1, 1, 1, 1, plus 4, result 7");
}

TEST_F(MainWindow, KeysArePressedThroughTheirAccessibleAction) {
  w.diceInputEntry->SetText("d100");
  // The keypad lists Backspace before Roll, so d100 is first shortened to d10 and then rolled. The
  // actions work without focus or pointer.
  for (QWidget* key : w.buttonsContainer->Objects()) {
    if (nameOf(key) == "Backspace" || nameOf(key) == "Roll") {
      accessible(key)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
  }
  EXPECT_EQ(w.diceInputEntry->Text(), "d10");
  ASSERT_EQ(w.calculations->size(), 1u);
  EXPECT_EQ(w.calculations->front()->equation, "d10");
}

TEST_F(MainWindow, ARollShowsItsRowAtTheTopEvenWhenTheListWasScrolled) {
  for (int i = 0; i < 12; ++i)
    enter("3d1+4");
  QScrollBar* bar = w.historyList->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  ASSERT_EQ(rowAt(0), nullptr) << "the newest row is out of view";

  enter("2d1");
  EXPECT_EQ(bar->value(), 0);
  historyItem* top = rowAt(0);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->isVisible());
  // The row must sit exactly at the top edge of the list, not merely be partly in view.
  EXPECT_EQ(top->y(), 0);
  EXPECT_EQ(shown(top).equation, "2d1");
  EXPECT_EQ(nameOf(top), "2d1, 1, 1, result 2");
}

TEST_F(MainWindow, TheSeparatorUnderTheFirstRowIsDrawnWithTheSecondRoll) {
  // What of the list's background is painted again.
  struct PaintLog final : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
      // Adds up the repainted areas of the viewport. The cast is valid because the type was just
      // checked, and returning false lets the event go on to be painted as usual.
      if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
      return false;
    }
  } log;
  w.historyList->viewport()->installEventFilter(&log);
  enter("d4");
  QCoreApplication::processEvents();
  // Forgets what the first roll painted, so only the repaint caused by the second one counts.
  log.painted = {};
  enter("d6");
  QCoreApplication::processEvents();
  // The first row covers the heights 0 to RowHeight - 1, so this is the first line below it, where
  // the separator lies.
  const int y = static_cast<int>(w.historyList->RowHeight());
  EXPECT_TRUE(log.painted.contains(QPoint(w.historyList->viewport()->width() / 2, y)))
      << "the strip between the two rows was not painted";
  w.historyList->viewport()->removeEventFilter(&log);
}

TEST_F(MainWindow, RowsMadeBeforeAChangeOfVariantTakeTheNewColours) {
  toolkit::Settings& settings = toolkit::App::Current()->GetSettings();
  enter("3d1+4");
  enter("2d1");
  // The variant is named explicitly, so the dark colour can be looked up while the light one is
  // still in use.
  const toolkit::Color dark =
      settings.GetTheme().color(toolkit::ColorNameForeground, toolkit::Variant::dark);
  settings.SetVariant(toolkit::Variant::dark);
  enter("d1");
  for (std::int64_t position = 0; position < 3; ++position) {
    SCOPED_TRACE(position);
    auto& renderer = dynamic_cast<historyItemRenderer&>(rowAt(position)->Renderer());
    for (customLabel* label :
         {renderer.equationLabel, renderer.diceRollsLabel, renderer.resultLabel}) {
      EXPECT_EQ(drawn(label).color, dark);
    }
  }
  // Puts the shared settings back for the tests that follow. No roll comes after it, so the last
  // check also shows that the change alone recolours a row.
  settings.SetVariant(toolkit::Variant::light);
  EXPECT_EQ(drawn(dynamic_cast<historyItemRenderer&>(rowAt(2)->Renderer()).equationLabel).color,
            settings.GetTheme().color(toolkit::ColorNameForeground, toolkit::Variant::light));
}

TEST_F(MainWindow, AnExpressionAsLongAsTheEntryHoldsIsRolledWhole) {
  std::string text = "1";
  // Each step adds two characters, so the loop stops at the greatest odd length that the entry
  // accepts.
  while (text.size() + 2 <= toolkit::Entry::MaxLength)
    text += "+1";
  // Inserted in one step, not key by key. A line edit cuts off what exceeds its maximum length, so
  // the size check that follows shows that nothing was lost.
  w.diceInputEntry->insert(QString::fromStdString(text));
  ASSERT_EQ(w.diceInputEntry->Text().size(), text.size());
  pressEnter();
  ASSERT_EQ(w.calculations->size(), 1u);
  // A text of n characters holds (n + 1) / 2 ones: 1+1+1 has 5 characters and the sum 3. The plain
  // number matches only while the sum has at most six digits, since larger ones are shown with an
  // exponent.
  EXPECT_EQ(w.calculations->front()->result, "= " + std::to_string((text.size() + 1) / 2));
}

TEST_F(MainWindow, StatisticsWindowKeepsTheProgramRunningAfterTheMainWindowCloses) {
  ShowStatisticsWindow("3d6");
  std::vector<toolkit::Window*> windows = openWindows();
  ASSERT_EQ(windows.size(), 2u);
  // The order of the open windows is not relied on: whichever is not the main window is the
  // statistics window.
  QPointer<toolkit::Window> stats = windows[0] == window ? windows[1] : windows[0];
  ASSERT_EQ(stats->Title(), "Statistics: 3d6");

  bool runningWithoutMainWindow = false;
  QTimer guard;
  guard.setSingleShot(true);
  // If closing does not end the loop, the guard closes the remaining windows after ten seconds so
  // that the test fails instead of hanging. A guard that is still active after Run has not fired.
  QObject::connect(&guard, &QTimer::timeout, [] { closeAllWindows(); });
  guard.start(10000);
  // A timer of zero fires only once the loop runs, so the window is closed from inside Run and not
  // before it.
  QTimer::singleShot(0, [&] {
    window->close();
    // The delay gives the closed main window time to be deleted, and a loop that wrongly ends with
    // it time to do so. In that case this step never runs and the flag stays false. Closing the
    // statistics window then ends the loop.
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
  // Queued before Run for the same reason: the close has to happen while the loop is running.
  QTimer::singleShot(0, [&] { window->close(); });
  toolkit::App::Current()->Run();
  EXPECT_TRUE(guard.isActive()) << "the loop had to be ended by the guard";
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// The keypad is one stop of the Tab order: the arrows walk its keys, Space
// and Enter press the one that has the keyboard, and each key pressed so
// says what the entry holds.
TEST_F(MainWindow, TheKeypadIsWalkedWithTheArrowsAndPressedWithSpaceOrEnter) {
  activate();
  const std::vector<QWidget*>& keys = w.buttonsContainer->Objects();
  // The list comes just before the keypad in the Tab order, so one Tab from here enters the keypad
  // at its first key.
  w.historyList->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), keys[0]);
  struct Step {
    Qt::Key key;
    std::size_t at;  // the key that has the keyboard after it
  };
  // Left and Right change the index by one, Up and Down by five, a whole row. A step out of the
  // grid is ignored: Up at key 2 stays there, as do Down and Right at 29 and Left at 0. End and
  // Home go to 29 and 0.
  const Step walk[] = {
      {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 3}, {Qt::Key_Down, 8},
      {Qt::Key_Down, 13}, {Qt::Key_Left, 12}, {Qt::Key_Up, 7},    {Qt::Key_Up, 2},
      {Qt::Key_Up, 2},    {Qt::Key_End, 29},  {Qt::Key_Down, 29}, {Qt::Key_Right, 29},
      {Qt::Key_Home, 0},  {Qt::Key_Left, 0},  {Qt::Key_Right, 1},
  };
  for (const Step& step : walk) {
    press(step.key);
    EXPECT_EQ(QApplication::focusWidget(), keys[step.at]) << "to key " << step.at;
  }
  // On dX: Space presses it, then Enter on d6.
  press(Qt::Key_Space);
  EXPECT_EQ(w.diceInputEntry->Text(), "d");
  EXPECT_EQ(toolkit::LastNotification(window), "In the entry: d");
  press(Qt::Key_Right);
  // Two steps from dX at index 1 lead to d6 at index 3. Its label is appended to the d already
  // there, which gives dd6.
  press(Qt::Key_Right);
  press(Qt::Key_Return);
  EXPECT_EQ(w.diceInputEntry->Text(), "dd6");
  // End leads to the last key, Roll, so the Return below rolls the entry and fails without moving
  // the focus.
  press(Qt::Key_End);
  press(Qt::Key_Return);
  EXPECT_EQ(w.calculations->size(), 0u) << "dd6 does not roll";
  EXPECT_TRUE(toolkit::LastNotification(window).starts_with("Cannot roll: "));
  EXPECT_EQ(QApplication::focusWidget(), keys[29]) << "the keys keep the keyboard";

  // Tab leaves the keypad and comes back to the key last used.
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry);
  // The keypad remembers key 29, the last one used, and does not start again at its first key.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), keys[29]);

  // A tap with the pointer leaves the keyboard where it was.
  w.diceInputEntry->setFocus();
  QTest::mouseClick(keys[3], Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), w.diceInputEntry);
}

// The key with the keyboard has a frame in its label's colour, as plain
// to see against the key as the label is.
TEST_F(MainWindow, TheKeyWithTheKeyboardShowsAFrame) {
  activate();
  auto* key = dynamic_cast<customButton2*>(w.buttonsContainer->Objects()[29]);
  ASSERT_NE(key, nullptr);
  const QColor label = toolkit::toQColor(key->textColor());
  const QColor background = toolkit::toQColor(key->backgroundColor());
  const QImage before = key->grab().toImage();
  // Three pixels in from the left edge, where the frame will be. The check before the focus shows
  // that the colour found later really comes from the frame.
  EXPECT_EQ(before.pixelColor(3, key->height() / 2), background);
  key->setFocus(Qt::OtherFocusReason);
  const QImage framed = key->grab().toImage();
  EXPECT_EQ(framed.pixelColor(3, key->height() / 2), label) << "left side";
  EXPECT_EQ(framed.pixelColor(key->width() / 2, 3), label) << "top side";
  // Width - 4 is the mirror image of pixel 3 on the left, since the last column is width - 1.
  EXPECT_EQ(framed.pixelColor(key->width() - 4, key->height() / 2), label) << "right side";
  EXPECT_EQ(framed.pixelColor(1, key->height() / 2), background) << "inside the key's edges";

  // At least 3:1 against every key, as the entry's frame is against the
  // window, in both variants.
  auto luminance = [](toolkit::Color c) {
    auto channel = [](std::uint8_t v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.R) + 0.7152 * channel(c.G) + 0.0722 * channel(c.B);
  };
  for (const toolkit::Variant variant : {toolkit::Variant::light, toolkit::Variant::dark}) {
    toolkit::App::Current()->GetSettings().SetVariant(variant);
    for (QWidget* widget : w.buttonsContainer->Objects()) {
      auto* k = dynamic_cast<customButton2*>(widget);
      const double a = luminance(k->textColor());
      const double b = luminance(k->backgroundColor());
      // The lighter colour goes on top whichever of the two it is, so the ratio is at least 1;
      // white on black gives 1.05 / 0.05 = 21.
      EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 3.0) << k->Text;
    }
  }
  // The settings are shared by the whole application, so later tests depend on the light variant
  // being put back.
  toolkit::App::Current()->GetSettings().SetVariant(toolkit::Variant::light);
}

TEST_F(MainWindow, AFailedAnalysisIsSaidWithItsReason) {
  activate();
  type("2d6+");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(toolkit::LastNotification(window), "Cannot analyse: unexpected end of expression");
  // The reason is also kept in the window's shared state, where the help opened with F1 can show
  // it.
  EXPECT_EQ(*w.lastFailure, "Cannot analyse: unexpected end of expression");
  w.diceInputEntry->SetText("2d6;3d6+");
  QTest::keyClick(w.diceInputEntry, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(toolkit::LastNotification(window).starts_with("Cannot analyse: ")) << "compared too";
  // With several expressions, one that fails keeps the whole comparison from opening.
  EXPECT_EQ(openWindows("Statistics: ").size(), 0u);
}

// F1 opens the notation, with why the last roll or analysis failed on top;
// Escape closes it.
TEST_F(MainWindow, F1OpensTheNotationWithTheLastFailureOnTop) {
  activate();
  press(Qt::Key_F1);
  QWidget* sheet = toolkit::TextSheetOf(window);
  ASSERT_NE(sheet, nullptr);
  auto* text = dynamic_cast<QPlainTextEdit*>(sheet);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Dice notation\n")));
  EXPECT_TRUE(text->toPlainText().contains(
      QStringLiteral("4d6kh3, 4d6k3: roll four, keep the highest three")));
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(accessible(text)->text(QAccessible::Name), QStringLiteral("Dice notation"));
  EXPECT_EQ(QApplication::focusWidget(), sheet);
  QTest::keyClick(sheet, Qt::Key_Escape);
  // The sheet is deleted through a posted event, which has to be delivered before the lookup can
  // report that none is open.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(toolkit::TextSheetOf(window), nullptr) << "closed";

  activate();
  enter("4d6+x");
  press(Qt::Key_F1);
  sheet = toolkit::TextSheetOf(window);
  ASSERT_NE(sheet, nullptr);
  const QString shown = dynamic_cast<QPlainTextEdit*>(sheet)->toPlainText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Cannot roll: "))) << shown.toStdString();
  // The first line break of the sheet is also where the blank line and the heading begin, so the
  // reason takes up exactly one line.
  EXPECT_EQ(shown.indexOf(QStringLiteral("\n\nDice notation\n")), shown.indexOf('\n'));

  // A roll that succeeds takes the reason away.
  QTest::keyClick(sheet, Qt::Key_Escape);
  // The sheet had the keyboard, so the main window is made active again before F1 is sent to it.
  activate();
  enter("d1");
  press(Qt::Key_F1);
  sheet = toolkit::TextSheetOf(window);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(dynamic_cast<QPlainTextEdit*>(sheet)->toPlainText().startsWith(
      QStringLiteral("Dice notation\n")));

  // It goes with the main window, and leaves no window of its own open.
  QPointer<QWidget> sheetWindow = sheet->window();
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(sheetWindow.isNull() || !sheetWindow->isVisible());
  EXPECT_TRUE(openWindows().empty());
}

}  // namespace
}  // namespace kestrune
