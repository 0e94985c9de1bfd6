/*
 * Drives the dice keypad with pointer taps on a freshly shown main window and checks the text in
 * the entry, the records in the history and the statistics windows that open. The fixture finds a
 * key by its label and clicks its centre, so a test reads as a sequence of labels. Two layout
 * tests build a keypad of their own and resize it, which gives exact sizes without the main
 * window's layout. Rolls with exact expected results use one-sided dice or plain numbers, so that
 * chance plays no part.
 */
#include <gtest/gtest.h>

#include <QSplitterHandle>
#include <QTest>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/history.h"
#include "app/main.h"
#include "app/ui.h"
#include "tests/gui_support.h"
#include "toolkit/app.h"
#include "toolkit/containers.h"

namespace kestrune {
namespace {

// Spelt as UTF-8 bytes so that matching the key's label does not depend on how the compiler reads
// the source file.
const char* const barChart = "\xF0\x9F\x93\x8A";

// Keeps the container's order. An object that is not a customButton2 becomes a null entry instead
// of being dropped, so indices still match Objects().
std::vector<customButton2*> keysOf(toolkit::Container* keypad) {
  std::vector<customButton2*> keys;
  for (QWidget* object : keypad->Objects())
    keys.push_back(dynamic_cast<customButton2*>(object));
  return keys;
}

customButton2Renderer& rendererOf(customButton2* key) {
  return dynamic_cast<customButton2Renderer&>(key->Renderer());
}

// The keypad of a shown main window, tapped with the pointer.
class Keypad : public testing::Test {
 protected:
  // Windows left from an earlier test are closed first, because openWindows would count them too.
  // A failed assertion here makes GoogleTest skip the test body, so no test runs with a null
  // entry.
  void SetUp() override {
    closeAllWindows();
    w = showMainWindow(*toolkit::App::Current());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.myWindow));
    entry = w.diceInputEntry;
  }
  void TearDown() override { closeAllWindows(); }

  customButton2* key(const std::string& label) {
    for (customButton2* k : keysOf(w.buttonsContainer)) {
      if (k->Text == label) return k;
    }
    ADD_FAILURE() << "no key " << label;
    return nullptr;
  }

  // The assertion returns from tap alone: after an unknown label the failure is recorded and the
  // calling test goes on.
  void tap(const std::string& label) {
    customButton2* k = key(label);
    ASSERT_NE(k, nullptr);
    QTest::mouseClick(k, Qt::LeftButton, {}, k->rect().center());
  }

  mainWindow w;
  customEntry* entry = nullptr;
};

TEST_F(Keypad, HasThirtyKeysInGridOrderWithRollProminent) {
  const std::vector<std::string> labels = {
      "H", "dX", "d4", "d6", "d8", "L", "d10", "d12", "d20", "d100",   "7", "8", "9", "*", "BKSP",
      "4", "5",  "6",  "/",  "C",  "1", "2",   "3",   "+",   barChart, ".", "0", "^", "-", "ROLL"};
  const std::vector<customButton2*> keys = keysOf(w.buttonsContainer);
  ASSERT_EQ(keys.size(), labels.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    ASSERT_NE(keys[i], nullptr);
    EXPECT_EQ(keys[i]->Text, labels[i]);
    EXPECT_EQ(keys[i]->Importance, labels[i] == "ROLL" ? HighImportance : MediumImportance);
  }
  EXPECT_EQ(std::string(barChart).size(), 4u);
}

// A key is 1.5 times as wide as high, and its height is the smaller of a seventh of the pane's
// height and what a fifth of its width allows. Here 280 / 7 = 40 is less than 400 / 5 / 1.5 =
// 53.3, so keys are 60 by 40, with text at 0.4 of the height, 16.
TEST_F(Keypad, GridFitsTheHeightOfAWidePane) {
  // Built without a parent, so the test owns it. The roll callback can be empty because no key is
  // tapped.
  std::unique_ptr<toolkit::Container> keypad(buildKeypad(entry, [] {}));
  keypad->Resize({400, 280});
  const std::vector<customButton2*> keys = keysOf(keypad.get());
  const std::array<float, 5> columns{0, 60, 120, 180, 240};
  const std::array<float, 6> rows{0, 40, 80, 120, 160, 200};
  ASSERT_EQ(keys.size(), 30u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]->Text);
    EXPECT_EQ(keys[i]->GetSize(), (toolkit::Size{60, 40}));
    // Keys run row by row, five to a row: key 24 is in column 4 and row 4, at (240, 160).
    EXPECT_EQ(keys[i]->Pos(), (toolkit::Position{columns[i % 5], rows[i / 5]}));
    EXPECT_EQ(rendererOf(keys[i]).text->textSize, 16.0f);
  }
}

// Now the width decides: 400 / 5 = 80 wide and 80 / 1.5 = 53.33 high, less than 500 / 7 = 71.4.
TEST_F(Keypad, GridFitsTheWidthOfATallPane) {
  std::unique_ptr<toolkit::Container> keypad(buildKeypad(entry, [] {}));
  keypad->Resize({400, 500});
  const std::vector<customButton2*> keys = keysOf(keypad.get());
  const std::array<float, 5> columns{0, 80, 160, 240, 320};
  const std::array<float, 6> rows{0, 53.333332f, 106.66666f, 160, 213.33333f, 266.66666f};
  ASSERT_EQ(keys.size(), 30u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]->Text);
    EXPECT_EQ(keys[i]->GetSize(), (toolkit::Size{80, 53.333332f}));
    EXPECT_FLOAT_EQ(keys[i]->Pos().X, columns[i % 5]);
    EXPECT_FLOAT_EQ(keys[i]->Pos().Y, rows[i / 5]);
    EXPECT_NEAR(rendererOf(keys[i]).text->textSize, 21.333f, 0.001f);
  }
  // Six rows of 53.33 end at 320, so the rest of the 500 stays empty below the grid.
  EXPECT_FLOAT_EQ(keys.back()->Pos().Y + keys.back()->GetSize().Height, 320.0f);
}

TEST_F(Keypad, DividerDraggedDownLeavesAllKeysInATenUnitPane) {
  // Qt keeps handle 0 hidden; handle 1 is the divider between the two panes.
  QSplitterHandle* handle = w.split->handle(1);
  ASSERT_NE(handle, nullptr);
  const QPoint grip = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, grip);
  // The drag goes farther than the lower pane is high, so the pane stops at its least height of
  // 10.
  QTest::mouseMove(handle, grip + QPoint(0, 400));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 400));

  EXPECT_EQ(w.buttonsContainer->height(), 10);
  EXPECT_EQ(w.buttonsContainer->GetSize().Height, 10.0f);
  const std::vector<customButton2*> keys = keysOf(w.buttonsContainer);
  ASSERT_EQ(keys.size(), 30u);
  for (customButton2* k : keys) {
    SCOPED_TRACE(k->Text);
    EXPECT_FLOAT_EQ(k->GetSize().Height, 10.0f / 7.0f);
    EXPECT_FLOAT_EQ(k->GetSize().Width, 1.5f * (10.0f / 7.0f));
  }
}

TEST_F(Keypad, TapsBuildExpressions) {
  // The dX key appends a bare d, so dX, 2, 0 gives d20. The texts need not be sensible rolls,
  // since only appending is tested.
  struct Case {
    std::vector<std::string> taps;
    const char* text;
  };
  const Case cases[] = {
      {{"d6", "+", "5"}, "d6+5"},
      {{"dX", "2", "0"}, "d20"},
      {{"L", "4", "d6", "-", "1"}, "L4d6-1"},
      {{"2", "d20", "H", "*", "3", ".", "5"}, "2d20H*3.5"},
      {{"d4", "d8", "d10", "d12", "d100"}, "d4d8d10d12d100"},
      {{"9", "8", "7", "6", "/", "4", "^", "3", "1", "0"}, "9876/4^310"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    entry->SetText("");
    for (const std::string& label : c.taps)
      tap(label);
    EXPECT_EQ(entry->Text(), c.text);
  }
  EXPECT_TRUE(w.calculations->empty()) << "appending never rolls";
}

TEST_F(Keypad, AppendsAtTheEndWithoutMovingTheCursor) {
  entry->setFocus();
  QTest::keyClicks(entry, "2d6");
  // The cursor stands between 2 and d. The taps still append at the end, and the 0 typed
  // afterwards lands at the cursor, which turns 2d6+4 into 20d6+4.
  entry->setCursorPosition(1);
  tap("+");
  tap("4");
  EXPECT_EQ(entry->Text(), "2d6+4");
  EXPECT_EQ(entry->cursorPosition(), 1);
  QTest::keyClicks(entry, "0");
  EXPECT_EQ(entry->Text(), "20d6+4");
}

TEST_F(Keypad, BackspaceOnEmptyTextLeavesTheEntryUntouched) {
  // Typing and deleting a character leaves an undo history behind. Setting the text of a Qt line
  // edit clears that history, so undo still being available shows that the key did not set the
  // empty text again.
  QTest::keyClicks(entry, "a");
  QTest::keyClick(entry, Qt::Key_Backspace);
  ASSERT_EQ(entry->Text(), "");
  ASSERT_TRUE(entry->isUndoAvailable());
  tap("BKSP");
  EXPECT_EQ(entry->Text(), "");
  EXPECT_TRUE(entry->isUndoAvailable()) << "the entry was set anew";
}

TEST_F(Keypad, BackspaceRemovesTheLastCharacter) {
  struct Case {
    const char* before;
    const char* after;
  };
  // The last case ends in a character of four UTF-8 bytes, which is two units in a QString, so
  // cutting one byte or one unit would both fail.
  const Case cases[] = {
      {"d100", "d10"},
      {"7", ""},
      {"3d6 ", "3d6"},
      // Typed from the keyboard: the whole character goes, not just its
      // final byte.
      {"d6\xC3\xA9", "d6"},
      {"2\xF0\x9F\x93\x8A", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    entry->SetText(c.before);
    tap("BKSP");
    EXPECT_EQ(entry->Text(), c.after);
  }
}

TEST_F(Keypad, ClearEmptiesTheEntry) {
  for (const char* text : {"3d6+5", ""}) {
    SCOPED_TRACE(text);
    entry->SetText(text);
    tap("C");
    EXPECT_EQ(entry->Text(), "");
  }
}

TEST_F(Keypad, RollAddsARowAndKeepsTheExpression) {
  entry->SetText(" 3d1 ");
  tap("ROLL");
  ASSERT_EQ(w.calculations->size(), 1u);
  // The record holds the trimmed expression, while the entry keeps its spaces.
  EXPECT_EQ(w.calculations->front()->equation, "3d1");
  EXPECT_EQ(w.calculations->front()->result, "= 3");
  EXPECT_EQ(entry->Text(), " 3d1 ");
}

TEST_F(Keypad, StatisticsOnBlankTextOpensNothingAndRollsNothing) {
  for (const char* text : {"", "   "}) {
    SCOPED_TRACE(text);
    entry->SetText(text);
    // A failed analysis prints its reason to standard output, so empty output shows that blank
    // text was not even tried. Each capture must be ended before the next one starts.
    testing::internal::CaptureStdout();
    tap(barChart);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(openWindows("Statistics: ").empty());
    EXPECT_TRUE(w.calculations->empty());
  }
}

TEST_F(Keypad, StatisticsOpensOneWindowAndRolls) {
  entry->SetText("  3d6 ");
  testing::internal::CaptureStdout();
  tap(barChart);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::vector<toolkit::Window*> windows = openWindows("Statistics: ");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->Title(), "Statistics: 3d6");
  ASSERT_EQ(w.calculations->size(), 1u);
  EXPECT_EQ(w.calculations->front()->equation, "3d6");
  EXPECT_EQ(entry->Text(), "  3d6 ");
}

TEST_F(Keypad, StatisticsOfSeveralExpressionsOpensOneComparisonAndRollsEach) {
  entry->SetText("2d6;3d6");
  testing::internal::CaptureStdout();
  tap(barChart);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::vector<toolkit::Window*> windows = openWindows("Statistics: ");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->Title(), "Statistics: 2d6; 3d6");
  ASSERT_EQ(w.calculations->size(), 2u);
  // The first expression written is the newest record, at index 0.
  EXPECT_EQ((*w.calculations)[0]->equation, "2d6");
  EXPECT_EQ((*w.calculations)[1]->equation, "3d6");
}

TEST_F(Keypad, StatisticsFailureStillRolls) {
  // The statistics dialect has no prefix minus; the roll dialect does.
  entry->SetText("-1+2");
  testing::internal::CaptureStdout();
  tap(barChart);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error calculating statistics: unexpected character: -\n");
  EXPECT_TRUE(openWindows("Statistics: ").empty());
  // The roll does not depend on the statistics: -1+2 still gives 1.
  ASSERT_EQ(w.calculations->size(), 1u);
  EXPECT_EQ(w.calculations->front()->result, "= 1");
}

TEST_F(Keypad, StatisticsAndRollBothFailingLeaveNoTrace) {
  entry->SetText("2d");
  testing::internal::CaptureStdout();
  tap(barChart);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("Error calculating statistics: ")) << out;
  EXPECT_TRUE(openWindows("Statistics: ").empty());
  EXPECT_TRUE(w.calculations->empty());
  EXPECT_EQ(entry->Text(), "2d");
}

}  // namespace
}  // namespace kestrune
