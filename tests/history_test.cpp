/*
 * Checks how a historyItem shows a calculation record in three labels, and how it answers mouse
 * clicks. The tests build a row with newHistoryItemWithCallback; the display tests then reach its
 * labels through rendererOf() and compare what drawn() returns, or where a label sits, with the
 * expected look. Rows tested without a window are held by a unique_ptr, while HistoryRowTaps
 * places its rows in a shown window that owns them. Theme and variant live in settings shared by
 * the whole application, so the fixture puts both back after each test, and a test that needs
 * another text size sets it before it builds the row.
 */
#include "app/history.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "toolkit/app.h"
#include "toolkit/theme.h"

namespace kestrune {
namespace {

// Needs the application object that main creates before the tests run. Changes made through this
// reference outlast the test that makes them.
toolkit::Settings& settings() {
  return toolkit::App::Current()->GetSettings();
}

// The strings come in the order in which the row shows them: expression, rolls, result. The
// leading 7 is the same in every record, and no test here reads it.
std::shared_ptr<const calculation> record(std::string equation, std::string diceRolls,
                                          std::string result) {
  return std::make_shared<const calculation>(
      calculation{7, std::move(equation), std::move(diceRolls), std::move(result)});
}

// The cast is to a reference, so a renderer of another type throws std::bad_cast and fails the
// test at once, where a pointer cast would hand on a null.
historyItemRenderer& rendererOf(historyItem& item) {
  return dynamic_cast<historyItemRenderer&>(item.Renderer());
}

// What a label puts on the screen: the text object its renderer draws.
const toolkit::Text& drawn(customLabel* label) {
  // This refers to the renderer's own text object, not to a copy. A test that compares before and
  // after must copy the Text first, as RebindingChangesOnlyTheTexts does.
  return *dynamic_cast<customLabelRenderer&>(label->Renderer()).text;
}

// A theme that differs from the default only in its text size.
class sizedTheme final : public toolkit::Theme {
 public:
  explicit sizedTheme(float textSize) : textSize_(textSize) {}
  toolkit::Color color(std::string_view name, toolkit::Variant variant) const override {
    return base_->color(name, variant);
  }
  float size(std::string_view name) const override {
    // Only the text size is replaced. Padding and the other sizes still come from the default
    // theme, so a change in a row's height can be put down to its text.
    return name == toolkit::SizeNameText ? textSize_ : base_->size(name);
  }

 private:
  std::shared_ptr<const toolkit::Theme> base_ = toolkit::defaultTheme();
  float textSize_;
};

// Restores the default theme and the light variant after each test, also after one that a failed
// ASSERT ended early. Without this, the dark variant or a text size of 40 would leak into the
// tests that run next.
class HistoryRow : public testing::Test {
 protected:
  void TearDown() override {
    settings().SetTheme(toolkit::defaultTheme());
    settings().SetVariant(toolkit::Variant::light);
  }
};

// The record exists but its strings are empty, which is a different case from the null record in
// TapWithoutCallbackOrRecordDoesNothing. The minimum height is asked of both the renderer and the
// item, since both must report it.
TEST_F(HistoryRow, BlankRowShowsThreeEmptyTextsAndIsAtLeast90High) {
  std::unique_ptr<historyItem> item(
      newHistoryItemWithCallback(std::make_shared<const calculation>(), nullptr));
  historyItemRenderer& renderer = rendererOf(*item);
  EXPECT_EQ(drawn(renderer.equationLabel).text, "");
  EXPECT_EQ(drawn(renderer.diceRollsLabel).text, "");
  EXPECT_EQ(drawn(renderer.resultLabel).text, "");
  EXPECT_GE(renderer.MinSize().Height, 90.0f);
  EXPECT_GE(item->MinSize().Height, 90.0f);
}

TEST_F(HistoryRow, LabelsHaveTheirSizesStylesAlignmentAndColour) {
  std::unique_ptr<historyItem> item(
      newHistoryItemWithCallback(record("3d6+5", "(3d6: 4, 1, 6)+5", "= 16"), nullptr));
  historyItemRenderer& renderer = rendererOf(*item);
  // The expected sizes are multiples of the theme's text size, so the test holds for whatever size
  // the default theme has. With a text size of 40 they would be 80, 60 and 80.
  const float t = settings().GetTheme().size(toolkit::SizeNameText);
  const toolkit::Color foreground =
      settings().GetTheme().color(toolkit::ColorNameForeground, toolkit::Variant::light);

  struct Expected {
    const char* name;
    customLabel* label;
    std::string text;
    float size;
    toolkit::TextStyle style;
    toolkit::TextAlign align;
  };
  // Styles are compared whole, and a flag not named here keeps its default. The bold expression
  // must therefore not be italic as well, and the result must be plain.
  const Expected rows[] = {
      {"equation", renderer.equationLabel, "3d6+5", 2 * t, toolkit::TextStyle{.Bold = true},
       toolkit::TextAlign::leading},
      {"diceRolls", renderer.diceRollsLabel, "(3d6: 4, 1, 6)+5", 1.5f * t,
       toolkit::TextStyle{.Italic = true}, toolkit::TextAlign::leading},
      {"result", renderer.resultLabel, "= 16", 2 * t, toolkit::TextStyle{},
       toolkit::TextAlign::trailing},
  };
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.name);
    const toolkit::Text& text = drawn(e.label);
    EXPECT_EQ(text.text, e.text);
    EXPECT_EQ(text.textSize, e.size);
    EXPECT_EQ(text.style, e.style);
    EXPECT_EQ(text.alignment, e.align);
    EXPECT_EQ(text.color, foreground);
  }
}

TEST_F(HistoryRow, ArrangesExpressionAboveRollsAndResultAtTheRight) {
  std::unique_ptr<historyItem> item(
      newHistoryItemWithCallback(record("2d20H+3", "(2d20: 7, 15)+3", "= 18"), nullptr));
  historyItemRenderer& renderer = rendererOf(*item);
  // An ASSERT, because the next line indexes the first object and must not run on an empty list.
  ASSERT_EQ(renderer.Objects().size(), 1u);
  EXPECT_EQ(std::get<QWidget*>(renderer.Objects()[0]), renderer.container);

  item->Resize({400, 100});
  EXPECT_EQ(toolkit::sizeOf(renderer.container), (toolkit::Size{400, 100}));

  // Label positions are relative to their direct parent, so they are mapped into the row's
  // coordinates before they are compared with each other or with the row's width.
  auto inRow = [&](customLabel* label) { return label->mapTo(item.get(), QPoint(0, 0)); };
  const QPoint equation = inRow(renderer.equationLabel);
  const QPoint rolls = inRow(renderer.diceRollsLabel);
  const QPoint result = inRow(renderer.resultLabel);
  EXPECT_EQ(equation.x(), rolls.x());
  EXPECT_LT(equation.y(), rolls.y());
  const float padding = settings().GetTheme().size(toolkit::SizeNamePadding);
  // The gap runs from the bottom edge of the expression to the top edge of the rolls. Widget
  // positions are whole pixels while the padding is a float, hence the tolerance of 1.
  EXPECT_NEAR(rolls.y() - (equation.y() + renderer.equationLabel->height()), padding, 1);
  EXPECT_GT(result.x(), equation.x() + renderer.equationLabel->width());
  EXPECT_NEAR(result.x() + renderer.resultLabel->width(), 400, 1);
  // The result takes the full height of the row, beside both lines at the left.
  EXPECT_NEAR(renderer.resultLabel->height(), 100, 1);
}

TEST_F(HistoryRow, RebindingChangesOnlyTheTexts) {
  std::unique_ptr<historyItem> item(
      newHistoryItemWithCallback(record("d20", "(1d20: 13)", "= 13"), nullptr));
  historyItemRenderer& renderer = rendererOf(*item);
  // A copy, not a reference: the rebinding below changes the label's text object, and a reference
  // would compare the new state with itself.
  const toolkit::Text before = drawn(renderer.diceRollsLabel);

  // Rebinding alone keeps the row's look. This row is in no window, so the
  // change of variant does not reach it either (ApplyTheme below does).
  settings().SetVariant(toolkit::Variant::dark);
  item->SetCalculation(record("4d6L", "(4d6: 3, 5, 1, 6)", "= 1"));

  EXPECT_EQ(drawn(renderer.equationLabel).text, "4d6L");
  EXPECT_EQ(drawn(renderer.diceRollsLabel).text, "(4d6: 3, 5, 1, 6)");
  EXPECT_EQ(drawn(renderer.resultLabel).text, "= 1");
  const toolkit::Text& after = drawn(renderer.diceRollsLabel);
  EXPECT_EQ(after.textSize, before.textSize);
  EXPECT_EQ(after.style, before.style);
  EXPECT_EQ(after.alignment, before.alignment);
  EXPECT_EQ(after.color, before.color);
  // The result is compared with the colour of the rolls, as all three labels share the theme's
  // foreground.
  EXPECT_EQ(drawn(renderer.resultLabel).color, before.color);
}

TEST_F(HistoryRow, AChangeOfThemeGivesTheLabelsTheNewForegroundAndKeepsTheirSizes) {
  std::unique_ptr<historyItem> item(
      newHistoryItemWithCallback(record("d20", "(1d20: 13)", "= 13"), nullptr));
  historyItemRenderer& renderer = rendererOf(*item);
  const toolkit::Text before = drawn(renderer.equationLabel);
  settings().SetVariant(toolkit::Variant::dark);
  item->ApplyTheme();
  const toolkit::Color dark =
      settings().GetTheme().color(toolkit::ColorNameForeground, toolkit::Variant::dark);
  // Guards the loop below: if both variants had the same foreground, the colour checks would pass
  // even for a row that ignored the change.
  ASSERT_NE(dark, before.color);
  for (customLabel* label :
       {renderer.equationLabel, renderer.diceRollsLabel, renderer.resultLabel}) {
    EXPECT_EQ(drawn(label).color, dark);
  }
  EXPECT_EQ(drawn(renderer.equationLabel).textSize, before.textSize);
  EXPECT_EQ(drawn(renderer.equationLabel).style, before.style);
  EXPECT_EQ(drawn(renderer.equationLabel).text, "d20");
}

TEST_F(HistoryRow, SetCalculationBeforeTheFirstDrawBuildsTheRowFromTheNewRecord) {
  std::unique_ptr<historyItem> item(
      newHistoryItemWithCallback(std::make_shared<const calculation>(), nullptr));
  // This must come before the first rendererOf() call, so that the renderer is first asked for
  // when the new record is already in place.
  item->SetCalculation(record("2+3", "2+3", "= 5"));
  EXPECT_EQ(drawn(rendererOf(*item).equationLabel).text, "2+3");
  EXPECT_EQ(drawn(rendererOf(*item).resultLabel).text, "= 5");
}

// Tries both sides of the lower limit of 90. At text size 4 the labels use 8, 6 and 8, and the
// limit decides the height; at 40 they use 80, 60 and 80, and the container's own minimum does.
TEST_F(HistoryRow, HeightIs90ForSmallTextAndGrowsWithLargeText) {
  settings().SetTheme(std::make_shared<sizedTheme>(4));
  std::unique_ptr<historyItem> small(
      newHistoryItemWithCallback(record("d6", "(1d6: 2)", "= 2"), nullptr));
  EXPECT_EQ(small->MinSize().Height, 90.0f);

  settings().SetTheme(std::make_shared<sizedTheme>(40));
  std::unique_ptr<historyItem> large(
      newHistoryItemWithCallback(record("d6", "(1d6: 2)", "= 2"), nullptr));
  historyItemRenderer& renderer = rendererOf(*large);
  EXPECT_GT(large->MinSize().Height, 90.0f);
  EXPECT_EQ(large->MinSize(), toolkit::minSizeOf(renderer.container));
}

TEST_F(HistoryRow, LongTextsAreNeitherWrappedNorShortened) {
  const std::string longRolls(300, '6');
  std::unique_ptr<historyItem> item(
      newHistoryItemWithCallback(record("d6", longRolls, "= 6"), nullptr));
  historyItemRenderer& renderer = rendererOf(*item);
  EXPECT_EQ(drawn(renderer.diceRollsLabel).text, longRolls);
  // A separate text with the size and style of the rolls serves as the measure of the unbroken
  // line. Its colour plays no part in the comparison.
  toolkit::Text line(longRolls, toolkit::White);
  line.textSize = drawn(renderer.diceRollsLabel).textSize;
  line.style = toolkit::TextStyle{.Italic = true};
  EXPECT_GE(renderer.MinSize().Width, line.MinSize().Width);
}

TEST_F(HistoryRow, LongRollsGiveWayToTheResult) {
  std::unique_ptr<historyItem> item(newHistoryItemWithCallback(
      record("10d6+3", "(10d6: 5, 3, 4, 3, 5, 6, 5, 3, 2, 3)+3 " + std::string(40, '6'), "= 42"),
      nullptr));
  historyItemRenderer& renderer = rendererOf(*item);
  item->Resize({380, 90});
  const int resultLeft = renderer.resultLabel->mapTo(item.get(), QPoint(0, 0)).x();
  const int rollsRight = renderer.diceRollsLabel->mapTo(item.get(), QPoint(0, 0)).x() +
                         renderer.diceRollsLabel->width();
  EXPECT_LE(rollsRight, resultLeft) << "the rolls would be drawn under the result";
  EXPECT_NEAR(resultLeft + renderer.resultLabel->width(), 380, 1);
  // The result keeps just the width its text needs, so the rolls give up all the space that is
  // missing.
  EXPECT_NEAR(renderer.resultLabel->width(), drawn(renderer.resultLabel).MinSize().Width, 1);
}

TEST_F(HistoryRow, ARowWhoseTextsAreCutShowsThemWholeInItsTooltip) {
  struct Case {
    const char* name;
    float width;
    std::string diceRolls;
    bool cut;
  };
  // The same rolls are used at 380 and at 2000, which shows that the tooltip depends on whether
  // the text fits and not on its length.
  const std::string longRolls = "(10d6: 5, 3, 4, 3, 5, 6, 5, 3, 2, 3)+3 " + std::string(40, '6');
  const Case cases[] = {
      {"fits", 380, "(1d6: 4)", false},
      {"dice cut by the result", 380, longRolls, true},
      {"fits once wide enough", 2000, longRolls, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<historyItem> item(
        newHistoryItemWithCallback(record("10d6+3", c.diceRolls, "= 42"), nullptr));
    item->Resize({c.width, 90});
    EXPECT_EQ(item->toolTip().toStdString(),
              c.cut ? "10d6+3\n" + c.diceRolls + "\n= 42" : std::string());
    // Rebound to a short record, the tooltip goes.
    item->SetCalculation(record("2", "2", "= 2"));
    // The row is not resized again here, so SetCalculation itself has to bring the tooltip up to
    // date.
    EXPECT_EQ(item->toolTip(), QString());
  }
}

// At 1000 units 40d6 showed 31 of its 40 dice, cut under the result, and
// looked complete; a cut line ends in "…" before the result.
TEST_F(HistoryRow, ACutLineEndsInAnEllipsisBeforeTheResult) {
  std::string dice = "(40d6: ";
  for (int i = 0; i < 40; ++i)
    dice += (i == 0 ? "" : ", ") + std::to_string(1 + i % 6);
  dice += ")";
  // This makes 65 characters, long enough for the expression to be cut at a width of 600 as well
  // as the rolls.
  const std::string equation = "40d6+" + std::string(60, '1');
  struct Case {
    const char* name;
    float width;
    bool equationCut;
    bool diceCut;
  };
  const Case cases[] = {
      {"dice cut", 600, true, true},
      {"a wide row shows both whole", 3000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<historyItem> item(
        newHistoryItemWithCallback(record(equation, dice, "= 140"), nullptr));
    historyItemRenderer& renderer = rendererOf(*item);
    item->Resize({c.width, 90});
    const int resultLeft = renderer.resultLabel->mapTo(item.get(), QPoint(0, 0)).x();
    for (const auto& [label, whole, cut] :
         {std::tuple(renderer.equationLabel, equation, c.equationCut),
          std::tuple(renderer.diceRollsLabel, dice, c.diceCut)}) {
      const toolkit::Text& text = drawn(label);
      if (!cut) {
        EXPECT_EQ(text.text, whole);
        continue;
      }
      ASSERT_TRUE(text.text.ends_with("\u2026")) << text.text;
      // The ellipsis takes three bytes in UTF-8, so dropping three bytes leaves the part of the
      // line that was kept.
      const std::string start = text.text.substr(0, text.text.size() - 3);
      EXPECT_TRUE(whole.starts_with(start));
      // Rules out a cut that keeps next to nothing. The 65 characters of the expression give 65 /
      // 4 = 16, so at least 17 must remain.
      EXPECT_GT(start.size(), whole.size() / 4);
      EXPECT_LE(text.MinSize().Width, label->GetSize().Width);
      EXPECT_LE(
          static_cast<float>(label->mapTo(item.get(), QPoint(0, 0)).x()) + text.MinSize().Width,
          static_cast<float>(resultLeft));
      // A character more would not fit.
      toolkit::Text longer = text;
      // The texts are plain ASCII, so one more byte is one more character. If this longer line
      // fitted, the cut would have come too early.
      longer.text = whole.substr(0, start.size() + 1) + "\u2026";
      EXPECT_GT(longer.MinSize().Width, label->GetSize().Width);
    }
    EXPECT_EQ(drawn(renderer.resultLabel).text, "= 140");
    // The row is still as wide as its whole lines, which its tooltip shows.
    EXPECT_EQ(item->toolTip().isEmpty(), !c.diceCut);
  }
}

// A shown row for pointer events.
class HistoryRowTaps : public HistoryRow {
 protected:
  // Setting the parent hands the row to the window, so the tests keep a plain pointer and must not
  // delete it. Waiting for the window to be exposed makes sure that it is on screen before clicks
  // are sent.
  void show(historyItem* row) {
    window = std::make_unique<QWidget>();
    row->setParent(window.get());
    window->resize(400, 90);
    row->Resize({400, 90});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Destroyed with the fixture, after TearDown, and takes the row with it.
  std::unique_ptr<QWidget> window;
};

// The leading and inner spaces must arrive unchanged, as the callback gets the stored string. The
// second click lands near the lower left corner, so the row answers beyond its middle, and with
// the record it was rebound to.
TEST_F(HistoryRowTaps, TapHandsTheStoredExpressionToTheCallback) {
  std::optional<std::string> tapped;
  historyItem* row =
      newHistoryItemWithCallback(record("  3d6 + 5", "(3d6: 1, 1, 1) + 5", "= 8"),
                                 [&](const std::string& equation) { tapped = equation; });
  show(row);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(200, 45));
  EXPECT_EQ(tapped, "  3d6 + 5");

  tapped.reset();
  row->SetCalculation(record("d4", "(1d4: 2)", "= 2"));
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 80));
  EXPECT_EQ(tapped, "d4");
}

TEST_F(HistoryRowTaps, SecondaryTapDoesNothing) {
  int calls = 0;
  historyItem* row = newHistoryItemWithCallback(record("d4", "(1d4: 2)", "= 2"),
                                                [&](const std::string&) { ++calls; });
  show(row);
  QTest::mouseClick(row, Qt::RightButton, {}, QPoint(200, 45));
  EXPECT_EQ(calls, 0);
}

// A right click opens the row's menu: the row's texts to the clipboard, and
// its expression rolled again or analysed.
TEST_F(HistoryRowTaps, SecondaryTapOpensTheRowsMenu) {
  // Each callback adds its own prefix, so one list shows which of them ran, how often and with
  // what expression.
  std::vector<std::string> calls;
  historyItem* row =
      newHistoryItemWithCallback(record("4d6kh3", "(4d6kh3: 6, 2, [1], 5)", "= 13"),
                                 [&](const std::string& e) { calls.push_back("tap " + e); });
  row->onRollAgain = [&](const std::string& e) { calls.push_back("roll " + e); };
  row->onStatistics = [&](const std::string& e) { calls.push_back("statistics " + e); };
  show(row);
  // The menu is found as the application's active popup. The cast gives null if no popup is open
  // or it is not a QMenu, which the caller checks before using it.
  auto menuAfterRightClick = [&] {
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(200, 45));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  struct Case {
    const char* item;
    const char* clipboard;
    const char* call;
  };
  // The copied row joins its three texts with tabs. For the last two items "before" means that the
  // clipboard was left alone, and a null call means that no callback may run.
  const Case cases[] = {
      {"Copy row", "4d6kh3\t(4d6kh3: 6, 2, [1], 5)\t= 13", nullptr},
      {"Copy expression", "4d6kh3", nullptr},
      {"Roll again", "before", "roll 4d6kh3"},
      {"Statistics", "before", "statistics 4d6kh3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // A known text, set anew for each case, keeps the copy of one case from passing as the result
    // of the next.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    calls.clear();
    QMenu* menu = menuAfterRightClick();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> items;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
      if (action->text() == c.item) chosen = action;
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Copy row", "Copy expression", "-", "Roll again",
                                               "Statistics"}));
    ASSERT_NE(chosen, nullptr);
    // Triggering the action directly does not go through the menu's own mouse handling, so the
    // menu is closed by hand and pending events are served before the next right click.
    chosen->trigger();
    menu->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.clipboard);
    EXPECT_EQ(calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
}

// The first click has no callback to call, and getting past it is the whole check. For the second
// the callback is set and the record removed, so a count of 0 can only come from the missing
// record.
TEST_F(HistoryRowTaps, TapWithoutCallbackOrRecordDoesNothing) {
  historyItem* row = newHistoryItemWithCallback(record("d4", "(1d4: 2)", "= 2"), nullptr);
  show(row);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(200, 45));

  int calls = 0;
  row->onTapped = [&](const std::string&) { ++calls; };
  row->calc = nullptr;
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(200, 45));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kestrune
