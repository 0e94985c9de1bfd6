/*
 * Exercises the custom button, label, entry and keypad layout inside a running toolkit
 * application, through renderer fields, real Qt events and grabbed images. The fixtures derive
 * from StyledWidgets, whose TearDown restores the theme and variant that tests share through the
 * application's settings. A typical test resizes a widget to force a layout, or changes its fields
 * and calls Refresh, then reads what the renderer now holds. An application must be current before
 * a test starts, because the helpers reach the settings through it.
 */
#include "app/ui.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <array>
#include <memory>
#include <vector>

#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/containers.h"
#include "toolkit/theme.h"

namespace kestrune {
namespace {

// Refers to the application's live settings, so a change made through the result outlasts the test
// unless TearDown undoes it.
toolkit::Settings& settings() {
  return toolkit::App::Current()->GetSettings();
}

// Takes the variant as an argument, so a test can look up the dark colour while light is active
// and compare the two.
toolkit::Color themeColorIn(std::string_view name, toolkit::Variant variant) {
  return settings().GetTheme().color(name, variant);
}

// The reference form of dynamic_cast throws std::bad_cast if the renderer has another type, so
// callers never have to check for null.
customButton2Renderer& rendererOf(customButton2& button) {
  return dynamic_cast<customButton2Renderer&>(button.Renderer());
}

customLabelRenderer& rendererOf(customLabel& label) {
  return dynamic_cast<customLabelRenderer&>(label.Renderer());
}

// Every test leaves the application as the suite found it: light variant,
// default theme.
class StyledWidgets : public testing::Test {
 protected:
  // GoogleTest runs this even when an ASSERT has ended the test body early, which is why the
  // settings are restored here and not at the end of each test.
  void TearDown() override {
    settings().SetTheme(toolkit::defaultTheme());
    settings().SetVariant(toolkit::Variant::light);
  }
};

// Columns of `image` that hold a pixel different from its top-left corner.
std::pair<int, int> inkedColumns(const QImage& image) {
  // The corner stands for the background, so the result is meaningful only when the drawing leaves
  // pixel (0, 0) free.
  const QRgb background = image.pixel(0, 0);
  // An image of a single colour leaves both at -1, which the caller must rule out before it
  // calculates with the columns.
  int first = -1;
  int last = -1;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixel(x, y) != background) {
        // One differing pixel settles a column, so the scan goes on to the next x; `last` ends as
        // the rightmost such column.
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

using ButtonLook = StyledWidgets;

TEST_F(ButtonLook, DrawsBackgroundThenCentredLabelOverTheWholeButton) {
  std::unique_ptr<customButton2> button(newCustomButton2("d20", nullptr));
  button->Resize({150, 100});
  customButton2Renderer& renderer = rendererOf(*button);

  const std::vector<toolkit::DrawnObject>& objects = renderer.Objects();
  // Fatal on purpose: the indexing below needs both elements.
  ASSERT_EQ(objects.size(), 2u);
  // These compare pointers, so the list must hold the renderer's own objects and not equal copies,
  // with the background ahead of the label.
  EXPECT_EQ(std::get<std::shared_ptr<toolkit::CanvasObject>>(objects[0]), renderer.background);
  EXPECT_EQ(std::get<std::shared_ptr<toolkit::CanvasObject>>(objects[1]), renderer.text);

  EXPECT_EQ(renderer.background->position, (toolkit::Position{0, 0}));
  EXPECT_EQ(renderer.background->size, (toolkit::Size{150, 100}));
  // The label gets the button's full box, so its centring rests on the alignment checked below and
  // not on an offset position.
  EXPECT_EQ(renderer.text->position, (toolkit::Position{0, 0}));
  EXPECT_EQ(renderer.text->size, (toolkit::Size{150, 100}));
  EXPECT_EQ(renderer.text->text, "d20");
  EXPECT_EQ(renderer.text->alignment, toolkit::TextAlign::center);
  EXPECT_EQ(renderer.text->style, toolkit::TextStyle{});
}

TEST_F(ButtonLook, LabelSizeFollowsHeightUnlessTheWidthIsSmaller) {
  struct Case {
    toolkit::Size size;
    float labelSize;
  };
  // The label is 0.4 of the height, unless that is greater than the width; then it is 0.4 of the
  // width. At 150 x 100 this gives 0.4 x 100 = 40. At 30 x 100 the same 40 exceeds 30, so the size
  // is 0.4 x 30 = 12.
  const Case cases[] = {
      {{150, 100}, 40.0f},
      {{30, 100}, 12.0f},
      // 0.4 x 100 is not greater than 40: the height still rules.
      {{40, 100}, 40.0f},
      {{60, 40}, 16.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.Width << " x " << c.size.Height);
    std::unique_ptr<customButton2> button(newCustomButton2("7", nullptr));
    button->Resize(c.size);
    EXPECT_EQ(rendererOf(*button).text->textSize, c.labelSize);
  }
}

TEST_F(ButtonLook, StartsAtThemeTextSizeAndMeasuresAtTheLastLayoutsSize) {
  std::unique_ptr<customButton2> button(newCustomButton2("ROLL", nullptr));
  customButton2Renderer& renderer = rendererOf(*button);
  const float themeText = settings().GetTheme().size(toolkit::SizeNameText);
  EXPECT_EQ(renderer.text->textSize, themeText);

  toolkit::Text atTheme("ROLL", toolkit::White);
  atTheme.textSize = themeText;
  // MinSize measures with whatever text size the renderer holds at that moment: the theme's size
  // before any layout, and 40 after the resize to 150 x 100.
  EXPECT_EQ(renderer.MinSize(), atTheme.MinSize());

  button->Resize({150, 100});
  toolkit::Text atForty("ROLL", toolkit::White);
  atForty.textSize = 40;
  EXPECT_EQ(renderer.MinSize(), atForty.MinSize());
  EXPECT_GT(renderer.MinSize().Height, atTheme.MinSize().Height);
}

TEST_F(ButtonLook, ChangedTextShowsAtTheSizeOfTheLastLayout) {
  std::unique_ptr<customButton2> button(newCustomButton2("d4", nullptr));
  button->Resize({150, 100});
  button->Text = "d100";
  // No Resize follows the new text, so the 0.4 x 100 = 40 from the earlier layout has to survive
  // the refresh and not fall back to the theme's text size.
  button->Refresh();
  customButton2Renderer& renderer = rendererOf(*button);
  EXPECT_EQ(renderer.text->text, "d100");
  EXPECT_EQ(renderer.text->textSize, 40.0f);
}

TEST_F(ButtonLook, ColoursByImportanceInBothVariants) {
  for (toolkit::Variant variant : {toolkit::Variant::light, toolkit::Variant::dark}) {
    SCOPED_TRACE(variant == toolkit::Variant::light ? "light" : "dark");
    // Set before the buttons are made, so their colours must be right without a Refresh from the
    // test.
    settings().SetVariant(variant);
    std::unique_ptr<customButton2> plain(newCustomButton2("H", nullptr));
    std::unique_ptr<customButton2> high(
        newCustomButton2WithImportance("ROLL", HighImportance, nullptr));

    EXPECT_EQ(rendererOf(*plain).background->fillColor,
              themeColorIn(toolkit::ColorNameButton, variant));
    EXPECT_EQ(rendererOf(*plain).text->color, themeColorIn(toolkit::ColorNameForeground, variant));
    EXPECT_EQ(rendererOf(*high).background->fillColor,
              themeColorIn(toolkit::ColorNamePrimary, variant));
    // White in both variants, whereas the plain label takes the theme's foreground colour.
    EXPECT_EQ(rendererOf(*high).text->color, toolkit::White);
  }
}

TEST_F(ButtonLook, OnlyImportanceOneIsProminent) {
  settings().SetVariant(toolkit::Variant::light);
  // Values on either side of 1, one of them negative, must fall back to the plain colours.
  for (Importance importance : {0, 2, -1}) {
    SCOPED_TRACE(importance);
    std::unique_ptr<customButton2> button(newCustomButton2WithImportance("x", importance, nullptr));
    EXPECT_EQ(button->backgroundColor(),
              themeColorIn(toolkit::ColorNameButton, toolkit::Variant::light));
    EXPECT_EQ(button->textColor(),
              themeColorIn(toolkit::ColorNameForeground, toolkit::Variant::light));
  }
}

TEST_F(ButtonLook, ColoursFollowAChangeOfVariantAtTheNextRefresh) {
  settings().SetVariant(toolkit::Variant::light);
  std::unique_ptr<customButton2> plain(newCustomButton2("H", nullptr));
  std::unique_ptr<customButton2> high(
      newCustomButton2WithImportance("ROLL", HighImportance, nullptr));
  ASSERT_EQ(rendererOf(*plain).background->fillColor,
            themeColorIn(toolkit::ColorNameButton, toolkit::Variant::light));
  // Guards the test itself: if the theme used one button colour for both variants, the checks
  // after the switch would pass without anything having changed.
  ASSERT_NE(themeColorIn(toolkit::ColorNameButton, toolkit::Variant::light),
            themeColorIn(toolkit::ColorNameButton, toolkit::Variant::dark));

  settings().SetVariant(toolkit::Variant::dark);
  plain->Refresh();
  high->Refresh();
  EXPECT_EQ(rendererOf(*plain).background->fillColor,
            themeColorIn(toolkit::ColorNameButton, toolkit::Variant::dark));
  EXPECT_EQ(rendererOf(*plain).text->color,
            themeColorIn(toolkit::ColorNameForeground, toolkit::Variant::dark));
  EXPECT_EQ(rendererOf(*high).background->fillColor,
            themeColorIn(toolkit::ColorNamePrimary, toolkit::Variant::dark));
  EXPECT_EQ(rendererOf(*high).text->color, toolkit::White);
}

// A shown button in a window of its own, for real pointer events.
class ButtonInput : public StyledWidgets {
 protected:
  void SetUp() override {
    button = newCustomButton2("d6", [this] { ++taps; });
    window = std::make_unique<QWidget>();
    // The window owns the button from here on. Parenting comes before window->show(), since a
    // child added to a window already on screen stays hidden until it is shown itself.
    button->setParent(window.get());
    window->resize(150, 100);
    button->Resize({150, 100});
    window->show();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no events are sent to a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  int taps = 0;
  // Declared after `taps`, so the window and the button it owns are destroyed before the counter
  // that the callback writes to.
  std::unique_ptr<QWidget> window;
  customButton2* button = nullptr;
};

TEST_F(ButtonInput, PrimaryTapRunsTheCallbackOnce) {
  // (75, 50) is the centre of the 150 x 100 button and (10, 10) lies near its corner, so both show
  // that the whole area takes taps. The counter is not reset in between.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(75, 50));
  EXPECT_EQ(taps, 1);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(taps, 2);
}

TEST_F(ButtonInput, SecondaryTapDoesNothing) {
  QTest::mouseClick(button, Qt::RightButton, {}, QPoint(75, 50));
  EXPECT_EQ(taps, 0);
}

TEST_F(ButtonInput, TapWithoutCallbackDoesNothing) {
  // This replaces the counting callback, so `taps` would stay 0 in any case; what the test really
  // shows is that a click with an empty callback gets through without a crash.
  button->OnTapped = nullptr;
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(75, 50));
  EXPECT_EQ(taps, 0);
}

TEST_F(ButtonInput, NeverTakesKeyboardFocus) {
  // The click comes first because it is what would give focus to a widget whose policy accepts it.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(75, 50));
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(button->hasFocus());
}

TEST_F(ButtonInput, HoverChangesNothingOnScreen) {
  // QImage equality compares the contents, so a highlight that altered even one pixel would be
  // noticed.
  const QImage before = button->grab().toImage();
  QTest::mouseMove(button, QPoint(75, 50));
  QTest::mouseMove(button, QPoint(20, 30));
  EXPECT_EQ(button->grab().toImage(), before);
  // This point lies outside the window, so leaving the button is covered as well as moving across
  // it.
  QTest::mouseMove(window.get(), QPoint(-20, -20));
  EXPECT_EQ(button->grab().toImage(), before);
  EXPECT_EQ(taps, 0);
}

using LabelLook = StyledWidgets;

TEST_F(LabelLook, DrawsOneTextWithTheLabelsFields) {
  std::unique_ptr<customLabel> label(newCustomLabel("3d6", 21, toolkit::TextStyle{.Italic = true},
                                                    toolkit::TextAlign::trailing,
                                                    toolkit::Color{10, 20, 30, 255}));
  customLabelRenderer& renderer = rendererOf(*label);
  ASSERT_EQ(renderer.Objects().size(), 1u);
  EXPECT_EQ(std::get<std::shared_ptr<toolkit::CanvasObject>>(renderer.Objects()[0]), renderer.text);
  EXPECT_EQ(renderer.text->text, "3d6");
  EXPECT_EQ(renderer.text->textSize, 21.0f);
  EXPECT_EQ(renderer.text->style, toolkit::TextStyle{.Italic = true});
  EXPECT_EQ(renderer.text->alignment, toolkit::TextAlign::trailing);
  EXPECT_EQ(renderer.text->color, (toolkit::Color{10, 20, 30, 255}));

  label->Resize({300, 50});
  EXPECT_EQ(renderer.text->position, (toolkit::Position{0, 0}));
  EXPECT_EQ(renderer.text->size, (toolkit::Size{300, 50}));
  // The renderer adds no padding: its minimum is exactly that of its text.
  EXPECT_EQ(renderer.MinSize(), renderer.text->MinSize());
}

TEST_F(LabelLook, EveryFieldChangeShowsAtTheNextRefresh) {
  std::unique_ptr<customLabel> label(
      newCustomLabel("a", 14, toolkit::TextStyle{}, toolkit::TextAlign::leading, toolkit::White));
  customLabelRenderer& renderer = rendererOf(*label);
  // A copy, so it still holds the measure of "a" at size 14 once the refresh has changed the text.
  const toolkit::Size smallSize = renderer.MinSize();

  label->Text = "(3d6: 4, 1, 6)";
  label->TextSize = 28;
  label->TextStyle = toolkit::TextStyle{.Bold = true};
  label->Alignment = toolkit::TextAlign::center;
  label->Color = toolkit::Color{1, 2, 3, 4};
  EXPECT_EQ(renderer.text->text, "a") << "fields are copied only at a refresh";

  // One refresh carries all five fields over, and MinSize grows with them because the text is
  // longer and its size goes from 14 to 28.
  label->Refresh();
  EXPECT_EQ(renderer.text->text, "(3d6: 4, 1, 6)");
  EXPECT_EQ(renderer.text->textSize, 28.0f);
  EXPECT_EQ(renderer.text->style, toolkit::TextStyle{.Bold = true});
  EXPECT_EQ(renderer.text->alignment, toolkit::TextAlign::center);
  EXPECT_EQ(renderer.text->color, (toolkit::Color{1, 2, 3, 4}));
  EXPECT_GT(renderer.MinSize().Width, smallSize.Width);
  EXPECT_GT(renderer.MinSize().Height, smallSize.Height);
}

TEST_F(LabelLook, LineSitsAtTheEdgeOrCentreByAlignment) {
  constexpr int width = 300;
  struct Case {
    toolkit::TextAlign align;
    const char* name;
  };
  // Filled in the order of the loop: leading, centre, trailing. The fatal check inside the loop
  // ends the test early, so all three entries exist when they are indexed below.
  std::vector<std::pair<int, int>> columns;
  for (const Case& c :
       {Case{toolkit::TextAlign::leading, "leading"}, Case{toolkit::TextAlign::center, "centre"},
        Case{toolkit::TextAlign::trailing, "trailing"}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<customLabel> label(
        newCustomLabel("= 17", 20, toolkit::TextStyle{}, c.align, toolkit::Color{0, 0, 0, 255}));
    label->Resize({width, 40});
    // Image columns are later held against widget units, which presumes one pixel to a unit.
    const std::pair<int, int> inked = inkedColumns(label->grab().toImage());
    ASSERT_GE(inked.first, 0) << "nothing drawn";
    columns.push_back(inked);
  }
  const auto [leadFirst, leadLast] = columns[0];
  const auto [centreFirst, centreLast] = columns[1];
  const auto [trailFirst, trailLast] = columns[2];
  // Glyphs need not touch the very edge, so five columns are allowed on each side: 0 to 4 here,
  // and 295 to 299 for the trailing line.
  EXPECT_LT(leadFirst, 5);
  EXPECT_GT(trailLast, width - 6);
  // The midpoint of the outermost inked columns: ink from 120 to 178 would give 149, within 4 of
  // the expected 150.
  EXPECT_NEAR((centreFirst + centreLast) / 2.0, width / 2.0, 4);
  // The same line, just shifted.
  EXPECT_NEAR(leadLast - leadFirst, trailLast - trailFirst, 2);
  EXPECT_NEAR(leadLast - leadFirst, centreLast - centreFirst, 2);
}

using EntryLook = StyledWidgets;

TEST_F(EntryLook, TypedTextAndPlaceholderUseTheEntrysTextSize) {
  std::unique_ptr<customEntry> entry(newCustomEntry(28));
  EXPECT_EQ(entry->TextSize, 28.0f);
  EXPECT_EQ(entry->font(), toolkit::fontFor(28, toolkit::TextStyle{}));
  EXPECT_EQ(entry->Text(), "");
  EXPECT_TRUE(entry->placeholderText().isEmpty());
  EXPECT_FALSE(entry->OnSubmitted);

  // A default entry is the yardstick: being taller shows that the text size reaches the size hint
  // and not only the field.
  toolkit::Entry plain;
  EXPECT_GT(entry->sizeHint().height(), plain.sizeHint().height());
}

TEST_F(EntryLook, KeepsItsSizeInsideAStyledWindow) {
  toolkit::Window* window = toolkit::App::Current()->NewWindow("entry");
  customEntry* entry = newCustomEntry(28);
  window->SetContent(entry);
  window->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // Switched while the window is on screen, so the entry has to keep its size through a change of
  // style and not only at creation.
  settings().SetVariant(toolkit::Variant::dark);
  EXPECT_EQ(entry->font().pointSizeF(), toolkit::fontFor(28, toolkit::TextStyle{}).pointSizeF());
  QTest::keyClicks(entry, "2d20H");
  EXPECT_EQ(entry->Text(), "2d20H");
  window->close();
}

// The keypad's grid: the cells keep their ratio and hang from the top-left.
class GridLayout : public StyledWidgets {
 protected:
  void SetUp() override {
    std::vector<QWidget*> keys;
    // The layout has 7 x 5 = 35 cells but receives 30 keys, so the seventh row stays empty while
    // still counting towards the cell size.
    for (int i = 0; i < 30; ++i) {
      customButton2* key = newCustomButton2(std::to_string(i), nullptr);
      buttons.push_back(key);
      keys.push_back(key);
    }
    container = std::make_unique<toolkit::Container>(newAspectRatioLayout(1.5f, 7, 5), keys);
  }

  // Every key has the cell's size and stands where its column and row begin.
  void expectGrid(toolkit::Size cell, std::array<float, 5> columns, std::array<float, 6> rows) {
    // Keys fill row by row: key 7 belongs in column 7 % 5 = 2 and row 7 / 5 = 1.
    for (std::size_t i = 0; i < 30; ++i) {
      SCOPED_TRACE(i);
      // Sizes are compared exactly and positions within a few float steps, so the cell passed in
      // must be the very float the layout computes.
      EXPECT_EQ(buttons[i]->GetSize(), cell);
      EXPECT_FLOAT_EQ(buttons[i]->Pos().X, columns[i % 5]);
      EXPECT_FLOAT_EQ(buttons[i]->Pos().Y, rows[i / 5]);
    }
  }

  std::vector<customButton2*> buttons;
  std::unique_ptr<toolkit::Container> container;
};

TEST_F(GridLayout, FitsTheHeightOfAWidePane) {
  // The height decides: 280 / 7 = 40 and 40 x 1.5 = 60. Five columns take 300 of the 400 units,
  // and the rest stays free on the right.
  container->Resize({400, 280});
  expectGrid({60, 40}, {0, 60, 120, 180, 240}, {0, 40, 80, 120, 160, 200});
  EXPECT_EQ(buttons[4]->Pos().X + buttons[4]->GetSize().Width, 300.0f);
  EXPECT_EQ(buttons[29]->Pos().Y + buttons[29]->GetSize().Height, 240.0f);
  EXPECT_EQ(rendererOf(*buttons[0]).text->textSize, 16.0f);
}

TEST_F(GridLayout, FitsTheWidthOfATallPane) {
  // By height a cell would be about 71.4 x 107.1, and five of those need some 536 units, more than
  // 400. The width therefore decides: 400 / 5 = 80.
  container->Resize({400, 500});
  // 80 / 1.5 rounded once to a float; a reciprocal would give 53.333336f.
  expectGrid({80, 53.333332f}, {0, 80, 160, 240, 320},
             {0, 53.333332f, 106.66666f, 160, 213.33333f, 266.66666f});
  EXPECT_FLOAT_EQ(buttons[29]->Pos().Y + buttons[29]->GetSize().Height, 320.0f);
  // 0.4 of the cell height, 53.33, which is less than the width of 80.
  EXPECT_NEAR(rendererOf(*buttons[0]).text->textSize, 21.33f, 0.01f);
}

TEST_F(GridLayout, AllKeysStayInAPaneTenUnitsHigh) {
  // Cells may fall to a unit or two; the expected values show that they are neither rounded to
  // whole units nor held at the keys' own minimum.
  container->Resize({400, 10});
  // Seven rows of 10 / 7, the cells half as wide again.
  expectGrid({2.14285707f, 1.42857146f}, {0, 2.14285707f, 4.28571415f, 6.42857122f, 8.5714283f},
             {0, 1.42857146f, 2.85714293f, 4.28571415f, 5.71428585f, 7.14285755f});
}

TEST_F(GridLayout, PlainLayoutCallPlacesEveryObject) {
  aspectRatioLayout layout(2, 1, 3);
  EXPECT_EQ(layout.aspectRatio, 2.0f);
  EXPECT_EQ(layout.rows, 1);
  EXPECT_EQ(layout.cols, 3);
  // Seven objects in three columns run on into rows below the one sized for.
  std::vector<QWidget*> objects(buttons.begin(), buttons.begin() + 7);
  // Called without going through the container, the layout still moves its keys. One row of 50
  // gives cells 50 x 2 = 100 wide, and three fill the 300 exactly. Object 6 lands in column 0 of
  // row 2, at y = 100, below the 50-unit pane.
  layout.Layout(objects, {300, 50});
  EXPECT_EQ(buttons[0]->GetSize(), (toolkit::Size{100, 50}));
  EXPECT_EQ(buttons[6]->Pos(), (toolkit::Position{0, 100}));
  EXPECT_EQ(buttons[5]->Pos(), (toolkit::Position{200, 50}));
}

TEST_F(GridLayout, MinimumIsTenByTenWhateverTheChildren) {
  // The same constant must come back for thirty keys, for an empty list and through the container,
  // so the children never keep a pane from shrinking.
  EXPECT_EQ(container->GetLayout().MinSize(container->Objects()), (toolkit::Size{10, 10}));
  EXPECT_EQ(newAspectRatioLayout(1.5f, 7, 5)->MinSize({}), (toolkit::Size{10, 10}));
  EXPECT_EQ(container->MinSize(), (toolkit::Size{10, 10}));
}

}  // namespace
}  // namespace kestrune
