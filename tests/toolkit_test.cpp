/*
 * Tests the toolkit with real Qt widgets, from single widgets and their painting through
 * containers, lists and entries to themes, accessibility, windows and the event loop. Probe
 * widgets serve as content: each makes a renderer that counts its calls in a shared log, and the
 * tests read that log, the geometry or the pixels of a rendered image. Input comes as simulated Qt
 * events. The tests need a current toolkit App. Its settings, the clipboard and the application
 * palette outlive a single test, so a test that changes one of them restores or clears it at its
 * end.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/containers.h"
#include "toolkit/entry.h"
#include "toolkit/list.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace {

using toolkit::BaseWidget;
using toolkit::Color;
using toolkit::DrawnObject;
using toolkit::Position;
using toolkit::Size;

// What the toolkit did to a probe's renderer; it outlives the widget so that
// Destroy can be checked after deletion.
struct RendererLog {
  int created = 0;
  int refreshed = 0;
  int destroyed = 0;
  // One entry for each Layout call, so the last is the size in force, and the number of entries
  // tells whether a change caused more than one layout.
  std::vector<Size> layouts;
};

class ProbeRenderer final : public toolkit::WidgetRenderer {
 public:
  ProbeRenderer(std::shared_ptr<RendererLog> log, Size minSize, std::vector<DrawnObject> objects)
      : log_(std::move(log)), minSize_(minSize), objects_(std::move(objects)) {}

  void Destroy() override { ++log_->destroyed; }
  void Layout(Size size) override { log_->layouts.push_back(size); }
  Size MinSize() override { return minSize_; }
  const std::vector<DrawnObject>& Objects() override { return objects_; }
  void Refresh() override {
    ++log_->refreshed;
    if (onRefresh) onRefresh();
  }

  std::function<void()> onRefresh;

 private:
  std::shared_ptr<RendererLog> log_;
  Size minSize_;
  std::vector<DrawnObject> objects_;
};

// A widget with a fixed minimum size and a fixed list of drawn objects.
class Probe : public BaseWidget {
 public:
  // Widgets among the objects are handed over: they become children of this widget once its
  // renderer is in use, and Qt deletes them with it.
  explicit Probe(Size minSize = {}, std::vector<DrawnObject> objects = {},
                 QWidget* parent = nullptr)
      : BaseWidget(parent), minSize_(minSize), objects_(std::move(objects)) {}

  std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override {
    ++log->created;
    auto renderer = std::make_unique<ProbeRenderer>(log, minSize_, objects_);
    // Copied once, when the renderer is made, so a callback set on the probe after its first use
    // has no effect. ThemedWindow therefore sets it before it places the probe in a window.
    renderer->onRefresh = onRefresh;
    return renderer;
  }

  // Shared with the renderer. A test may keep a copy of the pointer to read the count of Destroy
  // calls once the probe is gone.
  std::shared_ptr<RendererLog> log = std::make_shared<RendererLog>();
  std::function<void()> onRefresh;

 private:
  Size minSize_;
  std::vector<DrawnObject> objects_;
};

class TapProbe final : public Probe, public toolkit::Tappable {
 public:
  using Probe::Probe;
  void Tapped(const toolkit::PointEvent& event) override {
    ++primary;
    // Kept for primary taps only; a secondary tap changes just its counter.
    last = event;
  }
  void TappedSecondary(const toolkit::PointEvent& /*event*/) override { ++secondary; }

  int primary = 0;
  int secondary = 0;
  toolkit::PointEvent last;
};

class HoverProbe final : public Probe, public toolkit::Hoverable {
 public:
  using Probe::Probe;
  void MouseIn(const toolkit::PointEvent& /*event*/) override { ++in; }
  void MouseMoved(const toolkit::PointEvent& event) override {
    ++moved;
    lastMove = event.position;
  }
  void MouseOut() override { ++out; }

  int in = 0;
  int moved = 0;
  int out = 0;
  Position lastMove;
};

std::shared_ptr<toolkit::Rectangle> rectangle(Color fill, Position at, Size size) {
  auto r = std::make_shared<toolkit::Rectangle>(fill);
  r->Move(at);
  r->Resize(size);
  return r;
}

// Draws in black, which inkOf can tell from the white that renderToImage starts with. The size is
// fixed at 20, so a test that needs another one sets it afterwards.
std::shared_ptr<toolkit::Text> text(std::string line, Position at, Size box,
                                    toolkit::TextAlign alignment) {
  auto t = std::make_shared<toolkit::Text>(std::move(line), Color{0, 0, 0, 255});
  t->Move(at);
  t->Resize(box);
  t->alignment = alignment;
  t->textSize = 20;
  return t;
}

QImage renderToImage(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  // White marks an untouched pixel: inkOf skips it, and tests expect it where no object should
  // have painted.
  image.fill(Qt::white);
  // Without the window's background, so that only the drawn objects show.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Columns and rows of the image that hold anything but white.
struct Ink {
  int left = -1;
  int right = -1;
  int top = -1;
  int bottom = -1;
};

// A blank image leaves all four fields at -1, which the text test rules out through left before it
// uses the rest.
Ink inkOf(const QImage& image) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      ink.right = std::max(ink.right, x);
      // Rows come from the top down, so the first with ink is the top and the latest is the
      // bottom. Columns start at 0 again in each row and need the comparisons above.
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
  }
  return ink;
}

// ASSERT_TRUE returns from this helper only, which has to be void for it; the calling test goes on
// after a failed wait.
void showAndWait(QWidget& widget) {
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

// One settings object serves the whole run, so a variant set by one test is still there in the
// next. The tests that set one end by setting light again.
toolkit::Settings& settings() {
  return toolkit::App::Current()->GetSettings();
}

// Drops the alpha and yields an opaque pixel, so it matches a painted pixel only where the colour
// itself is opaque.
QRgb rgb(Color c) {
  return qRgb(c.R, c.G, c.B);
}

TEST(WidgetBase, RendererIsMadeOnceLazilyLaidOutInFloatsAndDestroyedWithTheWidget) {
  auto log = std::make_shared<RendererLog>();
  auto* child = new QLineEdit;
  {
    Probe probe(Size{12, 8}, {child});
    log = probe.log;
    EXPECT_EQ(log->created, 0) << "no renderer before the widget is used";
    EXPECT_EQ(probe.focusPolicy(), Qt::NoFocus);

    probe.Move(Position{0.5f, 2.25f});
    probe.Resize(Size{10.4f, 20.6f});
    // Move and Resize together make one renderer and cause one layout. That layout gets the exact
    // floats, not the rounded geometry.
    EXPECT_EQ(log->created, 1);
    ASSERT_EQ(log->layouts.size(), 1u);
    EXPECT_EQ(log->layouts.back(), (Size{10.4f, 20.6f}));
    EXPECT_EQ(probe.GetSize(), (Size{10.4f, 20.6f}));
    EXPECT_EQ(probe.Pos(), (Position{0.5f, 2.25f}));
    // Edges round on their own: left 0.5 -> 1, right 10.9 -> 11.
    EXPECT_EQ(probe.geometry(), QRect(1, 2, 10, 21));

    EXPECT_EQ(probe.MinSize(), (Size{12, 8}));
    EXPECT_EQ(toolkit::minSizeOf(&probe), (Size{12, 8}));
    EXPECT_EQ(probe.minimumSizeHint(), QSize(12, 8));
    EXPECT_EQ(child->parentWidget(), &probe) << "child widgets are adopted";
    // The probe is not on screen yet, so isVisible() would be false for the child; isHidden()
    // tells whether it will appear together with its parent.
    EXPECT_FALSE(child->isHidden());

    probe.Refresh();
    probe.Refresh();
    EXPECT_EQ(log->refreshed, 2);
    EXPECT_EQ(log->created, 1);

    // A resize by Qt (as a split does it) replaces the floats.
    showAndWait(probe);
    // The lower-case resize is Qt's, in whole units; the toolkit's Resize takes floats. Both have
    // to reach the renderer's Layout, and sizeOf must answer with the later size, 30 by 40, not
    // with the 10.4 by 20.6 set before.
    probe.resize(30, 40);
    EXPECT_EQ(log->layouts.back(), (Size{30, 40}));
    EXPECT_EQ(toolkit::sizeOf(&probe), (Size{30, 40}));
    EXPECT_EQ(log->destroyed, 0);
  }
  EXPECT_EQ(log->destroyed, 1);
  EXPECT_EQ(log->created, 1);
}

TEST(WidgetBase, RefreshMakesTheRendererAndAdoptsItsChildWidgets) {
  auto* child = new Probe(Size{5, 5});
  Probe parent(Size{}, {child});
  // Nothing has sized or measured the parent before, so this one call has to make the renderer,
  // adopt the child and still pass the refresh on.
  parent.Refresh();
  EXPECT_EQ(parent.log->created, 1);
  EXPECT_EQ(parent.log->refreshed, 1);
  EXPECT_EQ(child->parentWidget(), &parent);
}

TEST(WidgetBase, TapsAndHoverReachOnlyWidgetsWithThoseInterfaces) {
  QWidget window;
  window.resize(300, 100);
  auto* tap = new TapProbe(Size{}, {}, &window);
  auto* hover = new HoverProbe(Size{}, {}, &window);
  auto* plain = new Probe(Size{}, {}, &window);
  // A plain widget inside a tappable one passes its taps on.
  auto* inner = new Probe(Size{}, {}, tap);
  tap->setGeometry(0, 0, 100, 100);
  hover->setGeometry(100, 0, 100, 100);
  plain->setGeometry(200, 0, 100, 100);
  inner->setGeometry(50, 50, 40, 40);
  showAndWait(window);

  QTest::mouseClick(tap, Qt::LeftButton, {}, QPoint(10, 20));
  EXPECT_EQ(tap->primary, 1);
  EXPECT_EQ(tap->last.position, (Position{10, 20}));
  QTest::mouseClick(tap, Qt::RightButton, {}, QPoint(10, 20));
  EXPECT_EQ(tap->secondary, 1);
  QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(tap->primary, 2);
  // inner lies at 50,50 in tap, so its point 5,5 arrives as 55,55. The absolute position is the
  // same pair because tap sits at the window's origin.
  EXPECT_EQ(tap->last.position, (Position{55, 55}));
  EXPECT_EQ(tap->last.absolutePosition, (Position{55, 55}));

  // Pressed on the widget but released elsewhere is no tap.
  QTest::mousePress(tap, Qt::LeftButton, {}, QPoint(10, 10));
  // x = 150 is beyond tap's right edge at 100. The release is still sent to tap, as the widget
  // named in the call, so the point itself has to rule the tap out.
  QTest::mouseRelease(tap, Qt::LeftButton, {}, QPoint(150, 10));
  EXPECT_EQ(tap->primary, 2);

  // Without mouse tracking Qt delivers moves only while a button is held, so a hoverable widget
  // needs it and the others are spared the events.
  EXPECT_TRUE(hover->hasMouseTracking());
  EXPECT_FALSE(tap->hasMouseTracking());
  EXPECT_FALSE(plain->hasMouseTracking());
  QTest::mouseMove(&window, QPoint(20, 20));
  QTest::mouseMove(&window, QPoint(120, 30));
  QTest::mouseMove(&window, QPoint(130, 40));
  EXPECT_EQ(hover->in, 1);
  // Whether entering counts as a move too is left open, hence at least one. The last position is
  // certain: 130,40 in the window less hover's corner at 100,0 gives 30,40.
  EXPECT_GE(hover->moved, 1);
  EXPECT_EQ(hover->lastMove, (Position{30, 40}));
  EXPECT_EQ(hover->out, 0);
  QTest::mouseMove(&window, QPoint(250, 40));
  EXPECT_EQ(hover->out, 1);
  QTest::mouseClick(hover, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(10, 10));
  // hover and plain are siblings of tap, not its children, so their clicks must not arrive there.
  EXPECT_EQ(tap->primary, 2);
}

TEST(Canvas, ObjectsPaintInListOrderSkippingHiddenOnes) {
  const Color red{255, 0, 0, 255};
  const Color blue{0, 0, 255, 255};
  const Color green{0, 160, 0, 255};
  auto line = std::make_shared<toolkit::Line>(green);
  line->position1 = {0, 30};
  line->position2 = {60, 30};
  // The stroke is centred on y = 30 and 4 thick, so it covers y from 28 to 32. That leaves the
  // pixel at y = 25 red, while the two pixels checked at y = 30 are green, one over red and one
  // over blue.
  line->strokeWidth = 4;
  // Black, as large as the probe and last in the list: if it were painted, it would cover every
  // pixel checked below.
  auto hidden = rectangle(Color{0, 0, 0, 255}, {0, 0}, {60, 60});
  hidden->hidden = true;
  Probe probe(Size{}, {rectangle(red, {0, 0}, {40, 40}), rectangle(blue, {20, 20}, {40, 40}), line,
                       hidden});
  probe.Resize({60, 60});
  const QImage image = renderToImage(probe);
  EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(35, 35), qRgb(0, 0, 255)) << "later objects lie on top";
  EXPECT_EQ(image.pixel(50, 10), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(10, 30), qRgb(0, 160, 0));
  EXPECT_EQ(image.pixel(50, 30), qRgb(0, 160, 0));
  EXPECT_EQ(image.pixel(10, 25), qRgb(255, 0, 0)) << "the line is as thick as its stroke";

  // Rectangles that meet at a fraction of a unit leave no seam.
  Probe bars(Size{}, {rectangle(red, {0, 0}, {10.3f, 10}), rectangle(red, {10.3f, 0}, {10.4f, 10}),
                      rectangle(red, {20.7f, 0}, {9.3f, 10})});
  bars.Resize({30, 10});
  const QImage barImage = renderToImage(bars);
  // Columns 10 and 20 are the ones at stake, as two rectangles share each. Blended by the part
  // they cover, column 10 would get 0.3 of red and then 0.7, and would keep 0.7 * 0.3 = 0.21 of
  // the white.
  for (int x = 0; x < 30; ++x)
    EXPECT_EQ(barImage.pixel(x, 5), qRgb(255, 0, 0)) << x;
}

TEST(Canvas, WidgetsThatMeetAtAFractionOfAUnitLeaveNoSeam) {
  // Keys of a keypad whose cells are a fraction of a unit high: each widget
  // covers whole units, so one may reach a fraction further than its own
  // size, and the rectangle that fills it has to reach there too.
  const Color red{255, 0, 0, 255};
  Probe parent;
  parent.Resize({10, 30});
  // With their edges rounded one by one, the keys cover rows 0 to 11, 11 to 21, and 21 to beyond
  // the parent's end at 30. The first is thus 11 units high for a size of 10.4, and a rectangle
  // painted only as far as 10.4 would leave row 10 pale.
  const float top[] = {0.3f, 10.7f, 21.1f};
  for (float y : top) {
    auto* key = new Probe(Size{}, {rectangle(red, {0, 0}, {10, 10.4f})}, &parent);
    key->Move({0, y});
    key->Resize({10, 10.4f});
  }
  const QImage image = renderToImage(parent);
  for (int y = 0; y < 30; ++y)
    EXPECT_EQ(image.pixel(5, y), qRgb(255, 0, 0)) << y;
}

TEST(Canvas, TextIsPlacedByAlignmentAndCentredVertically) {
  using toolkit::TextAlign;
  // Measured, since the width depends on the font; the expected positions below are worked out
  // from it.
  const float lineWidth = text("WWW", {}, {}, TextAlign::leading)->MinSize().Width;
  struct Case {
    const char* name;
    TextAlign alignment;
    Position at;
    Size box;
    // Left edge of the line. Centring puts half of the spare width before it, 10 + (200 - w) / 2
    // for a line of width w; trailing puts all of it there, 10 + 200 - w. A box narrower than the
    // line has no width to spare, so the line starts at the box's left edge.
    float expectedLeft;
  };
  const Case cases[] = {
      {"leading", TextAlign::leading, {10, 0}, {200, 100}, 10},
      {"centre", TextAlign::center, {10, 0}, {200, 100}, 10 + (200 - lineWidth) / 2},
      {"trailing", TextAlign::trailing, {10, 0}, {200, 100}, 210 - lineWidth},
      {"centre in a narrow box starts at its left edge", TextAlign::center, {50, 0}, {5, 100}, 50},
      {"trailing in a box of no size", TextAlign::trailing, {50, 0}, {0, 0}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = text("WWW", c.at, c.box, c.alignment);
    const Size natural = line->MinSize();
    Probe probe(Size{}, {line});
    probe.Resize({260, 100});
    const Ink ink = inkOf(renderToImage(probe));
    ASSERT_GE(ink.left, 0) << "the text is drawn";
    // The ink of a glyph need not begin exactly where its line begins, so a few pixels either way
    // are allowed.
    EXPECT_NEAR(ink.left, c.expectedLeft, 3);
    EXPECT_GE(ink.left, static_cast<int>(c.at.X) - 1) << "never left of the box";
    EXPECT_LE(ink.right, c.expectedLeft + natural.Width + 1);
    // Only the box of no size takes the other branch; the rest are 100 high, far more than one
    // line of text at size 20.
    if (c.box.Height > natural.Height) {
      // 50 is the middle of the box. Capitals have no descenders, so their ink is not centred
      // exactly within the line's height, and a quarter of that height is allowed for it.
      EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 50, natural.Height / 4);
    } else {
      EXPECT_LT(ink.bottom, natural.Height + 1) << "at the top";
    }
  }
}

TEST(Canvas, TextSizeIsDevicePixelsEvenBetweenWholeSizes) {
  const QFont font = toolkit::fontFor(21.333f, {});
  const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  // Turns points back into pixels, at 72 points to the inch. On a screen of 96 dots per inch,
  // 21.333 pixels are 16 points; a font limited to whole pixel sizes would miss the tolerance.
  EXPECT_NEAR(font.pointSizeF() * dpi / 72, 21.333, 1e-3);

  // Returns the whole Size, from which the callers pick width or height. The long sentence adds up
  // the small difference per glyph, so that 21, 21.333 and 22 give clearly different widths.
  auto widthAt = [](float size, toolkit::TextStyle style = {}) {
    toolkit::Text line("The quick brown fox jumps over the lazy dog", {});
    line.textSize = size;
    line.style = style;
    return line.MinSize();
  };
  EXPECT_LT(widthAt(21).Width, widthAt(21.333f).Width);
  EXPECT_LT(widthAt(21.333f).Width, widthAt(22).Width);
  EXPECT_LT(widthAt(14).Height, widthAt(28).Height);
  EXPECT_LT(widthAt(14).Width, widthAt(14, {.Bold = true}).Width);
  EXPECT_EQ(widthAt(0), (Size{0, 0}));

  const QFont mono = toolkit::fontFor(14, {.Monospace = true});
  EXPECT_TRUE(QFontInfo(mono).fixedPitch());
  // QFontInfo reports the font that was really matched, not the one asked for, so this holds only
  // where that family is available to the test run.
  EXPECT_EQ(QFontInfo(toolkit::fontFor(14, {})).family(), QStringLiteral("DejaVu Sans"));

  toolkit::Text tabbed("a\tb", {});
  toolkit::Text wideTabs("a\tb", {});
  // Set on one of two equal lines, so the other one shows the default tab width, which has to be
  // narrower than 8.
  wideTabs.style.TabWidth = 8;
  EXPECT_LT(tabbed.MinSize().Width, wideTabs.MinSize().Width);
}

TEST(Canvas, AMeasuredLineIsMeasuredAnewWhenItsTextSizeOrStyleChange) {
  toolkit::Text line("2d6", {});
  const Size first = line.MinSize();
  // The members are assigned directly, with no call that announces the change, so MinSize itself
  // has to notice that an earlier measurement no longer fits.
  line.text = "2d6+1000";
  const Size longer = line.MinSize();
  EXPECT_GT(longer.Width, first.Width);
  line.textSize = 28;
  const Size larger = line.MinSize();
  EXPECT_GT(larger.Height, longer.Height);
  line.style.Bold = true;
  EXPECT_GT(line.MinSize().Width, larger.Width);
  line.style.Bold = false;
  // Going back to an earlier style has to give the earlier size exactly, and so does a copy of the
  // line, here through a const object.
  EXPECT_EQ(line.MinSize(), larger);
  const toolkit::Text copy = line;
  EXPECT_EQ(copy.MinSize(), larger);
}

TEST(Canvas, ALongLineLooksTheSameAsTheStartOfItThatFits) {
  // A pasted megabyte in a history row: only what the widget shows is drawn.
  std::string start;
  for (int i = 0; start.size() < 400; ++i)
    start += std::to_string(i) + "d6+";
  // Begins with the same 400 characters, which at text size 20 are far wider than the 297 units of
  // the box. The tail brings in a wide letter, tabs and a descender, so it would show if it had a
  // part in placing the line.
  std::string whole = start;
  while (whole.size() < 200'000)
    whole += "W\tj";
  // Trailing belongs here because a line wider than its box starts at the left edge under that
  // alignment too, so both probes have to show the start of the text.
  for (const auto alignment : {toolkit::TextAlign::leading, toolkit::TextAlign::trailing}) {
    Probe shortLine(Size{}, {text(start, {3, 0}, {297, 40}, alignment)});
    Probe longLine(Size{}, {text(whole, {3, 0}, {297, 40}, alignment)});
    shortLine.Resize({300, 40});
    longLine.Resize({300, 40});
    EXPECT_EQ(renderToImage(shortLine), renderToImage(longLine));
  }
}

TEST(Canvas, ColourEmojiDrawsThroughFontFallback) {
  // A whole and a fractional size, because text sizes need not be whole and the fallback font has
  // to cope with both.
  for (const float size : {40.0f, 40.4f}) {
    SCOPED_TRACE(size);
    auto chart = text("\xF0\x9F\x93\x8A", {0, 0}, {60, 60}, toolkit::TextAlign::center);
    chart->textSize = size;
    EXPECT_GT(chart->MinSize().Width, 20);
    Probe probe(Size{}, {chart});
    probe.Resize({60, 60});
    const QImage image = renderToImage(probe);
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Black text, a black box in place of a missing glyph and the white ground all have a
        // saturation of 0, so strongly coloured pixels in such number come from the pictograph's
        // own colours.
        if (image.pixelColor(x, y).saturation() > 100) ++coloured;
      }
    }
    EXPECT_GT(coloured, 100) << "the pictograph is drawn in colour, not as a box";
  }
}

// A null pointer means that the slot stays empty; newBorder receives it as such.
struct Slots {
  Probe* top = nullptr;
  Probe* bottom = nullptr;
  Probe* left = nullptr;
  Probe* right = nullptr;
  Probe* centre = nullptr;
};

// Reads the toolkit's float position and size. QWidget::geometry() would give whole units and hide
// an error of a fraction.
QRectF geometryOf(QWidget* widget) {
  const Position p = toolkit::positionOf(widget);
  const Size s = toolkit::sizeOf(widget);
  return QRectF(p.X, p.Y, s.Width, s.Height);
}

TEST(Containers, BorderPlacesEachSlotAndSkipsEmptyOnes) {
  struct Case {
    const char* name;
    bool top, bottom, left, right, centre;
    // Top and bottom take the full width; left and right share the height between them with the
    // centre. With every slot filled, the middle starts at 10 + 4 = 14 and is 100 - 14 - 12 - 4 =
    // 70 high, and the centre runs from 15 + 4 = 19 over 200 - 19 - 25 - 4 = 152.
    QRectF topRect, bottomRect, leftRect, rightRect, centreRect;
    // Padding counts only between slots in use. Left and right without a centre need 15 + 4 + 25 =
    // 44, with one gap, and the larger of their heights, 9; with top and centre, the wider of the
    // two sets the width, 40.
    Size minSize;
  };
  // Minimum sizes: top 30x10, bottom 20x12, left 15x7, right 25x9, centre
  // 40x20; the container is 200x100; padding 4.
  const Case cases[] = {
      {"every slot",
       true,
       true,
       true,
       true,
       true,
       {0, 0, 200, 10},
       {0, 88, 200, 12},
       {0, 14, 15, 70},
       {175, 14, 25, 70},
       {19, 14, 152, 70},
       {15 + 4 + 40 + 4 + 25, 10 + 4 + 20 + 4 + 12}},
      {"top and centre (the main window)",
       true,
       false,
       false,
       false,
       true,
       {0, 0, 200, 10},
       {},
       {},
       {},
       {0, 14, 200, 86},
       {40, 10 + 4 + 20}},
      {"left and right without centre",
       false,
       false,
       true,
       true,
       false,
       {},
       {},
       {0, 0, 15, 100},
       {175, 0, 25, 100},
       {},
       {15 + 4 + 25, 9}},
      {"centre alone",
       false,
       false,
       false,
       false,
       true,
       {},
       {},
       {},
       {},
       {0, 0, 200, 100},
       {40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slots s;
    if (c.top) s.top = new Probe(Size{30, 10});
    if (c.bottom) s.bottom = new Probe(Size{20, 12});
    if (c.left) s.left = new Probe(Size{15, 7});
    if (c.right) s.right = new Probe(Size{25, 9});
    if (c.centre) s.centre = new Probe(Size{40, 20});
    std::unique_ptr<toolkit::Container> border(
        toolkit::newBorder(s.top, s.bottom, s.left, s.right, s.centre));
    EXPECT_EQ(border->MinSize(), c.minSize);
    border->Resize({200, 100});
    const std::pair<Probe*, QRectF> placed[] = {{s.top, c.topRect},
                                                {s.bottom, c.bottomRect},
                                                {s.left, c.leftRect},
                                                {s.right, c.rightRect},
                                                {s.centre, c.centreRect}};
    for (const auto& [probe, expected] : placed) {
      // An empty slot has no widget to measure; its rectangle in the table is left at the default
      // and never compared.
      if (probe != nullptr) {
        EXPECT_EQ(geometryOf(probe), expected);
      }
    }
    for (QWidget* child : border->Objects())
      EXPECT_EQ(child->parentWidget(), border.get());
  }
}

TEST(Containers, BorderCutsTopAndLeftShortWhenTheSlotsDoNotFit) {
  auto* top = new Probe(Size{10, 80});
  auto* bottom = new Probe(Size{10, 30});
  auto* left = new Probe(Size{150, 5});
  auto* right = new Probe(Size{70, 5});
  auto* centre = new Probe(Size{10, 5});
  std::unique_ptr<toolkit::Container> border(toolkit::newBorder(top, bottom, left, right, centre));
  border->Resize({200, 100});
  // Bottom and right get their full minimum first. Top keeps 100 - 30 - 4 = 66 of its 80, and left
  // 200 - 70 - 4 = 126 of its 150. The middle would run from 66 + 4 = 70 to 70 - 4 = 66, so its
  // height is held at 0; the centre's width would be 130 - 4 - 130 = -4 and becomes 0 as well.
  EXPECT_EQ(geometryOf(bottom), QRectF(0, 70, 200, 30));
  EXPECT_EQ(geometryOf(top), QRectF(0, 0, 200, 66));
  EXPECT_EQ(geometryOf(right), QRectF(130, 70, 70, 0));
  EXPECT_EQ(geometryOf(left), QRectF(0, 70, 126, 0));
  EXPECT_EQ(geometryOf(centre), QRectF(130, 70, 0, 0));

  // A right slot wider than everything takes the whole width, no more.
  auto* wide = new Probe(Size{300, 5});
  auto* rest = new Probe(Size{40, 5});
  std::unique_ptr<toolkit::Container> row(
      toolkit::newBorder(nullptr, nullptr, rest, wide, nullptr));
  row->Resize({200, 20});
  // The 300 units asked for are cut to the container's 200. The padding then leaves less than
  // nothing for the left slot, which ends at width 0 and not at a negative one.
  EXPECT_EQ(geometryOf(wide), QRectF(0, 0, 200, 20));
  EXPECT_EQ(geometryOf(rest), QRectF(0, 0, 0, 20));
}

TEST(Containers, BorderMeasuresQtWidgetsInWholeUnits) {
  auto* entry = new toolkit::Entry;
  auto* centre = new Probe(Size{40, 20});
  std::unique_ptr<toolkit::Container> border(
      toolkit::newBorder(entry, nullptr, nullptr, nullptr, centre));
  const QSize entryMin = entry->minimumSizeHint();
  ASSERT_GT(entryMin.height(), 0);
  border->Resize({300.5f, 200.25f});
  // A plain Qt widget has only whole units, so 300.5 is rounded to 301. The centre is a toolkit
  // widget and keeps 300.5 and the fraction of the height, 200.25 less the entry and the padding.
  EXPECT_EQ(entry->geometry(), QRect(0, 0, 301, entryMin.height()));
  EXPECT_EQ(geometryOf(centre),
            QRectF(0, entryMin.height() + 4, 300.5, 200.25 - entryMin.height() - 4));
}

TEST(Containers, VBoxStacksShownChildrenAtTheirMinimumHeight) {
  auto* first = new Probe(Size{30, 10});
  auto* second = new Probe(Size{50, 20});
  auto* third = new Probe(Size{20, 30});
  std::unique_ptr<toolkit::Container> box(toolkit::newVBox({first, second, third}));
  EXPECT_EQ(box->MinSize(), (Size{50, 10 + 4 + 20 + 4 + 30}));
  box->Resize({120, 200});
  // Each child starts 4 below the end of the one before: 0, then 10 + 4 = 14, then 14 + 20 + 4 =
  // 38. They take the full width but only their minimum height, and the rest of the 200 stays
  // free.
  EXPECT_EQ(geometryOf(first), QRectF(0, 0, 120, 10));
  EXPECT_EQ(geometryOf(second), QRectF(0, 14, 120, 20));
  EXPECT_EQ(geometryOf(third), QRectF(0, 38, 120, 30));

  // A hidden child gives up its padding as well as its height, and no longer counts for the width,
  // which falls from 50 to 30.
  second->hide();
  EXPECT_EQ(box->MinSize(), (Size{30, 10 + 4 + 30}));
  // The size is the same as before, yet the third child has to move up to 14, so a layout must not
  // be skipped just because the size has not changed.
  box->Resize({120, 200});
  EXPECT_EQ(geometryOf(third), QRectF(0, 14, 120, 30));

  auto* fourth = new Probe(Size{10, 5});
  box->Add(fourth);
  EXPECT_EQ(fourth->parentWidget(), box.get());
  // No Resize follows the Add, so adding a child has to lay the box out by itself: 14 + 30 + 4 =
  // 48.
  EXPECT_EQ(geometryOf(fourth), QRectF(0, 48, 120, 5));
}

TEST(Containers, VSplitKeepsItsOffsetAcrossResizesAndFollowsTheDivider) {
  auto* top = new Probe(Size{10, 50});
  auto* bottom = new Probe(Size{10, 20});
  toolkit::VSplit split(top, bottom);
  EXPECT_EQ(split.handleWidth(), 4);
  // The divider takes 4 of the height, which leaves 400 to share; after the resize to 804 it is
  // 800. An offset of 0.5 therefore gives 200 and then 400 to each pane.
  split.resize(200, 404);
  split.SetOffset(0.5);
  showAndWait(split);
  EXPECT_EQ(top->height(), 200);
  EXPECT_EQ(bottom->height(), 200);
  EXPECT_EQ(toolkit::sizeOf(top), (Size{200, 200})) << "the floats follow Qt's layout";

  split.resize(200, 804);
  EXPECT_EQ(top->height(), 400);
  EXPECT_EQ(bottom->height(), 400);

  // The upper pane never shrinks below its minimum height.
  split.SetOffset(0.01);
  // 0.01 of 800 would be 8, below the probe's minimum of 50.
  EXPECT_EQ(top->height(), 50);

  split.SetOffset(0.5);
  // In a QSplitter the handle at index 0 is always hidden; the one between the first two panes has
  // index 1.
  QSplitterHandle* handle = split.handle(1);
  ASSERT_NE(handle, nullptr);
  const QPoint grip(100, 2);
  QTest::mousePress(handle, Qt::LeftButton, {}, grip);
  QTest::mouseMove(handle, grip + QPoint(0, 200));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 200));
  EXPECT_EQ(top->height(), 600);
  // The drag takes the upper pane from 400 to 600 of 800, and that becomes the new offset. It then
  // holds for the next resize: 0.75 * 400 = 300.
  EXPECT_DOUBLE_EQ(split.Offset(), 0.75);
  split.resize(200, 404);
  EXPECT_EQ(top->height(), 300);
}

// A list of numbered records, newest first, whose rows note what they show.
struct ListFixture {
  // The list reads this through its callback, so a test changes it and then calls Refresh to make
  // the list ask again.
  std::int64_t length = 10000;
  int created = 0;
  std::map<const QWidget*, std::int64_t> shown;

  // The callbacks hold this fixture's address, so it has to outlive the list. The tests declare it
  // first, and it is therefore destroyed last.
  std::unique_ptr<toolkit::List> make() {
    // Position 0 shows the newest record: with a length of 3, positions 0, 1 and 2 show records 2,
    // 1 and 0. A new record thus shifts what every position shows, and rows already made have to
    // be bound again.
    return std::make_unique<toolkit::List>(
        [this] { return length; },
        [this]() -> QWidget* {
          ++created;
          return new Probe(Size{50, 30});
        },
        [this](std::int64_t position, QWidget* row) { shown[row] = length - 1 - position; });
  }
};

void expectRowsMatchScroll(const toolkit::List& list, const ListFixture& records) {
  const int scroll = list.verticalScrollBar()->value();
  // A row of 30 and a separator of 1.
  const int pitch = 31;
  int visible = 0;
  for (const QWidget* row : list.Rows()) {
    const std::int64_t position = list.PositionOf(row);
    // The list keeps rows it has no use for at the moment; they have no position and must not be
    // seen.
    if (position < 0) {
      EXPECT_TRUE(row->isHidden());
      continue;
    }
    ++visible;
    EXPECT_EQ(records.shown.at(row), records.length - 1 - position);
    EXPECT_EQ(row->y(), position * pitch - scroll);
    EXPECT_EQ(row->height(), 30);
    EXPECT_EQ(row->x(), 4) << "rows keep the padding from the sides";
    EXPECT_EQ(row->width(), list.viewport()->width() - 8);
  }
  const std::int64_t first = scroll / pitch;
  // The last position is the one that holds the lowest pixel of the viewport, or the last record
  // if the list ends sooner. With a viewport 300 high and a scroll of 155007, first is 5000 and
  // last is 155306 / 31 = 5009, so ten rows have to be shown.
  const std::int64_t last =
      std::min<std::int64_t>(records.length - 1, (scroll + list.viewport()->height() - 1) / pitch);
  EXPECT_EQ(visible, last - first + 1);
}

TEST(List, MakesRowsOnlyForVisiblePositionsAndRebindsThemAsItScrolls) {
  ListFixture records;
  auto list = records.make();
  list->resize(200, 300);
  showAndWait(*list);
  EXPECT_EQ(list->RowHeight(), 30);
  // Nine whole rows fit into 300; the three more allow for rows cut off at the edges and a spare
  // one, whatever the length of the list.
  EXPECT_LE(list->Rows().size(), 300u / 31 + 3);
  expectRowsMatchScroll(*list, records);

  QScrollBar* bar = list->verticalScrollBar();
  // The content is 10000 rows of 31 less the separator that would follow the last row; the bar
  // stops where the end of the content meets the end of the viewport.
  EXPECT_EQ(bar->maximum(), 10000 * 31 - 1 - list->viewport()->height());
  bar->setValue(5000 * 31 + 7);
  expectRowsMatchScroll(*list, records);
  bar->setValue(bar->maximum());
  expectRowsMatchScroll(*list, records);

  const int before = bar->value();
  bar->setValue(100);
  // One notch of a wheel turned down, given as an angle of -120 without a pixel distance. It may
  // move the list by three rows at most, from 100 to 193.
  QWheelEvent wheel(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(list->viewport(), &wheel);
  EXPECT_GT(bar->value(), 100);
  EXPECT_LE(bar->value(), 100 + 31 * 3);
  EXPECT_NE(before, bar->value());
  expectRowsMatchScroll(*list, records);
  // Counted over all the scrolling above, so it fails if scrolling makes new rows where it could
  // bind existing ones again.
  EXPECT_LE(records.created, static_cast<int>(300 / 31 + 3));
}

TEST(List, RefreshAsksTheLengthAgainAndRebindsWithoutScrolling) {
  ListFixture records;
  records.length = 3;
  auto list = records.make();
  list->resize(200, 300);
  showAndWait(*list);
  // Nine would fit, but rows are made only for positions that exist.
  EXPECT_EQ(records.created, 3);
  expectRowsMatchScroll(*list, records);

  // A new record arrives at the top.
  records.length = 4;
  list->Refresh();
  expectRowsMatchScroll(*list, records);
  const auto atTop = std::find_if(list->Rows().begin(), list->Rows().end(),
                                  [&](const QWidget* row) { return list->PositionOf(row) == 0; });
  ASSERT_NE(atTop, list->Rows().end());
  // Record 3 is the new one. The row at position 0 showed record 2 before, so the refresh has to
  // bind it again even though its position is the same.
  EXPECT_EQ(records.shown.at(*atTop), 3);

  records.length = 10000;
  list->Refresh();
  list->verticalScrollBar()->setValue(400);
  records.length = 10001;
  list->Refresh();
  // The scroll offset stays as it is, not the record under it: with one more at the top, each
  // place now shows the record that was one place higher.
  EXPECT_EQ(list->verticalScrollBar()->value(), 400);
  expectRowsMatchScroll(*list, records);

  records.length = 0;
  list->Refresh();
  // Rows already made may stay for later use, but none of them may remain visible.
  for (const QWidget* row : list->Rows())
    EXPECT_TRUE(row->isHidden());
}

// Rows that count their taps, in a shown window beside an entry, the list
// holding the keyboard.
struct KeyboardList {
  std::int64_t length = 100;
  std::map<const QWidget*, std::int64_t> boundTo;
  // Declared after length and boundTo, which the list's callbacks use, so it is destroyed before
  // them and takes the entry and the list, its children, with it. It also has to exist before
  // those two are made.
  QWidget window;
  toolkit::Entry* entry = new toolkit::Entry(&window);
  toolkit::List* list = new toolkit::List(
      [this] { return length; },
      [] {
        return new TapProbe(Size{50, 30});
      },
      [this](std::int64_t position, QWidget* row) {
        boundTo[row] = position;
        toolkit::SetAccessible(row, QAccessible::ListItem, "row " + std::to_string(position));
      },
      &window);

  KeyboardList() {
    entry->setGeometry(0, 0, 200, 40);
    list->setGeometry(0, 40, 200, 300);
    list->SetTypingTarget(entry);
    window.resize(200, 340);
    window.show();
    window.activateWindow();
  }

  // Null when no row is marked or the marked position has no row at the moment, so a test checks
  // it before using it.
  TapProbe* current() { return dynamic_cast<TapProbe*>(list->RowAt(list->Current())); }
  void press(Qt::Key key) { QTest::keyClick(list, key); }
  QRgb pixel(int x, std::int64_t position) {
    // Middle of the row at that position, in viewport coordinates: position 2 with the list
    // scrolled by 40 gives 2 * 31 + 15 - 40 = 37. The position need not hold a record, which the
    // test of the empty list makes use of.
    const int y = static_cast<int>(position * 31 + 15) - list->verticalScrollBar()->value();
    return list->viewport()->grab().toImage().pixel(x, y);
  }
};

TEST(List, TheKeyboardMarksARowScrollsItIntoViewAndTapsIt) {
  KeyboardList k;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&k.window));
  // Row 1 covers 31 to 61 and is cut off at the top by a scroll of 40; row 2 starts at 62 and is
  // whole. The first mark has to go to row 2, so that taking the focus does not scroll.
  k.list->verticalScrollBar()->setValue(40);
  k.list->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(k.list->Current(), 2) << "the first row in full view";
  QScrollBar* bar = k.list->verticalScrollBar();
  const int view = k.list->viewport()->height();

  struct Step {
    Qt::Key key;
    std::int64_t current;
  };
  // The steps build on each other. Up at 0 and Down at 99 stay where they are, and a page is the
  // number of whole rows that fit: with a view 300 high that is 9, so PageDown goes from 0 to 9
  // and PageUp from 99 to 90.
  const Step steps[] = {{Qt::Key_Down, 3}, {Qt::Key_Up, 2},    {Qt::Key_Up, 1},
                        {Qt::Key_Home, 0}, {Qt::Key_Up, 0},    {Qt::Key_PageDown, view / 31},
                        {Qt::Key_End, 99}, {Qt::Key_Down, 99}, {Qt::Key_PageUp, 99 - view / 31},
                        {Qt::Key_Home, 0}};
  for (const Step& step : steps) {
    k.press(step.key);
    SCOPED_TRACE(step.current);
    ASSERT_EQ(k.list->Current(), step.current);
    const int top = static_cast<int>(step.current * 31);
    EXPECT_LE(bar->value(), top) << "the marked row is in view";
    // The row's own 30 units have to be in view; the separator below it may be cut off.
    EXPECT_GE(bar->value() + view, top + 30);
    ASSERT_NE(k.current(), nullptr);
    EXPECT_EQ(k.boundTo.at(k.current()), step.current);
  }
  EXPECT_EQ(bar->value(), 0);

  k.press(Qt::Key_Down);
  k.press(Qt::Key_Return);
  k.press(Qt::Key_Space);
  QTest::keyClick(k.list, Qt::Key_Enter, Qt::KeypadModifier);
  // Return, Space and the Enter of the keypad tap once each.
  EXPECT_EQ(k.current()->primary, 3);
  EXPECT_EQ(k.current()->last.position, (Position{k.current()->GetSize().Width / 2, 15}))
      << "a tap at the middle of the row";
  EXPECT_EQ(k.current()->secondary, 0);
  EXPECT_EQ(QApplication::focusWidget(), k.list);
}

TEST(List, TheMarkedRowShowsOnlyWhileTheListHasTheKeyboard) {
  KeyboardList k;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&k.window));
  const QRgb frame = rgb(toolkit::themeColor(toolkit::ColorNamePrimary));
  const QRgb fill = rgb(toolkit::themeColor(toolkit::ColorNameSelection));
  // Read before the list has the focus, so it shows the row's place without any mark.
  const QRgb background = k.pixel(100, 1);
  ASSERT_NE(background, fill);

  k.list->setFocus(Qt::TabFocusReason);
  k.press(Qt::Key_Down);
  // x = 0 lies in the padding beside the row, so this is the left edge of the mark, which spans
  // the full width of the list.
  EXPECT_EQ(k.pixel(0, 1), frame);
  EXPECT_EQ(k.pixel(100, 1), fill) << "under the row, which draws no background";
  EXPECT_EQ(k.pixel(100, 0), background);
  EXPECT_EQ(k.pixel(100, 2), background);

  k.entry->setFocus();
  EXPECT_EQ(k.pixel(0, 1), background);
  EXPECT_EQ(k.pixel(100, 1), background);

  // An empty list shows that it has the keyboard by a frame around it.
  k.length = 0;
  k.list->Refresh();
  k.list->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(k.list->Current(), -1);
  EXPECT_EQ(k.pixel(0, 1), frame);
  EXPECT_EQ(k.pixel(100, 1), background);
}

TEST(List, APrintableKeySendsTheKeyboardAndTheCharacterToTheEntry) {
  KeyboardList k;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&k.window));
  k.entry->SetText("2d6");
  // At the start and without a selection, a mere insertion would give "d2d6". The expected "d"
  // shows that the old text is replaced whole.
  k.entry->setCursorPosition(0);
  k.list->setFocus(Qt::TabFocusReason);

  QTest::keyClick(k.list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), k.list) << "a shortcut is not typing";
  QTest::keyClick(k.list, Qt::Key_D);
  EXPECT_EQ(QApplication::focusWidget(), k.entry);
  EXPECT_EQ(k.entry->Text(), "d") << "a new expression in place of the one there";
  // Typed into whatever has the focus now. The first character must not be left selected, or the
  // "2" would replace it.
  QTest::keyClicks(QApplication::focusWidget(), "20");
  EXPECT_EQ(k.entry->Text(), "d20") << "and typing goes on after it";
}

TEST(List, AssistiveTechnologyFindsEveryPositionAsAnItemOfTheList) {
  KeyboardList k;
  // Rows that left at the top come back at the bottom.
  k.list->verticalScrollBar()->setValue(31 * 3 + 10);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(k.list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), k.length) << "every position, shown or not";
  ASSERT_NE(list->tableInterface(), nullptr) << "a list that manages its items";
  EXPECT_EQ(list->tableInterface()->rowCount(), k.length);
  for (int i = 0; i < list->childCount(); ++i) {
    SCOPED_TRACE(i);
    QAccessibleInterface* item = list->child(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->parent(), list);
    EXPECT_EQ(list->indexOfChild(item), i);
    // Asking twice must not make a second interface, or a client could not recognise an item it
    // already holds.
    EXPECT_EQ(list->child(i), item) << "one interface per position";
    const bool shown = k.list->RowAt(i) != nullptr;
    // Without an item-text callback a shown row's own name is read.
    EXPECT_EQ(item->text(QAccessible::Name).toStdString(), shown ? "row " + std::to_string(i) : "");
    EXPECT_EQ(item->state().offscreen, !shown);
  }
  k.list->SetItemText([](std::int64_t position) { return "item " + std::to_string(position); });
  // The first and the last position are both out of view here, so their names can come only from
  // the callback and not from a row.
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("item 0"));
  EXPECT_EQ(list->child(static_cast<int>(k.length) - 1)->text(QAccessible::Name),
            QString::fromStdString("item " + std::to_string(k.length - 1)));

  // The marked item is selected, and focused while the list has the keyboard.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&k.window));
  k.list->setFocus();
  k.list->SetCurrent(5);
  EXPECT_TRUE(list->child(5)->state().selected);
  EXPECT_TRUE(list->child(5)->state().focused);
  EXPECT_EQ(list->focusChild(), list->child(5));
  EXPECT_FALSE(list->child(4)->state().selected);

  // Fewer items: the interfaces of the ones gone go too.
  k.length = 3;
  k.list->Refresh();
  EXPECT_EQ(list->childCount(), 3);
  // The position held an item a moment ago, so an interface kept from then must not be handed out.
  EXPECT_EQ(list->child(5), nullptr);
}

TEST(Entry, CtrlEnterUpAndDownHaveCallbacksOfTheirOwn) {
  toolkit::Entry entry;
  showAndWait(entry);
  std::vector<std::string> calls;
  entry.OnSubmitted = [&](const std::string& t) { calls.push_back("submit " + t); };
  entry.SetText("3d6");

  // Without its own callback, Ctrl+Enter submits like Enter.
  QTest::keyClick(&entry, Qt::Key_Return, Qt::ControlModifier);
  entry.OnControlSubmitted = [&](const std::string& t) { calls.push_back("control " + t); };
  entry.OnUp = [&] { calls.emplace_back("up"); };
  entry.OnDown = [&] { calls.emplace_back("down"); };
  QTest::keyClick(&entry, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(&entry, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(&entry, Qt::Key_Return);
  QTest::keyClick(&entry, Qt::Key_Up);
  QTest::keyClick(&entry, Qt::Key_Down);
  QTest::keyClick(&entry, Qt::Key_Up, Qt::ShiftModifier);
  // Seven keys give six calls: Shift+Up is no plain Up and adds none. The first "submit" is the
  // Ctrl+Enter pressed before OnControlSubmitted was set.
  EXPECT_EQ(calls, (std::vector<std::string>{"submit 3d6", "control 3d6", "control 3d6",
                                             "submit 3d6", "up", "down"}));
  EXPECT_EQ(entry.Text(), "3d6");
}

TEST(Entry, APasteIsTakenWholeOrRefusedWhole) {
  constexpr int limit = toolkit::Entry::MaxLength;
  struct Case {
    const char* name;
    std::string before;
    bool selectAll;
    qsizetype pasted;
    bool taken;
  };
  // "1+" takes up two characters, so limit - 2 fits exactly and limit - 1 does not. With ten
  // characters selected, all of the limit is free again, because the selection goes when the paste
  // comes in.
  const Case cases[] = {
      {"fills the room left exactly", "1+", false, limit - 2, true},
      {"one character past the room", "1+", false, limit - 1, false},
      {"replaces the selection, which makes room", "1+2+3+4+5+", true, limit, true},
      {"past the limit on its own", "", false, limit + 1, false},
      {"four megabytes, refused at once", "2d6", false, 1 << 22, false},
  };
  QWidget window;
  auto* entry = new toolkit::Entry(&window);
  entry->setGeometry(0, 0, 300, 40);
  window.resize(300, 40);
  window.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entry->SetText(c.before);
    entry->setFocus();
    // Puts the cursor at the end and drops any selection, so the paste is added to the text unless
    // the case selects it all.
    entry->end(false);
    if (c.selectAll) entry->selectAll();
    const QString clip(c.pasted, QLatin1Char('1'));
    QApplication::clipboard()->setText(clip);
    QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier);
    if (c.taken) {
      EXPECT_EQ(entry->text().size(), (c.selectAll ? 0 : qsizetype(c.before.size())) + c.pasted);
      EXPECT_EQ(toolkit::TipText(entry), "");
    } else {
      EXPECT_EQ(entry->Text(), c.before) << "nothing of it goes in";
      const std::string refusal = toolkit::Entry::RefusalText(c.pasted);
      EXPECT_EQ(refusal, "Not pasted: the text is " + std::to_string(c.pasted) +
                             " characters long, and the entry holds at most 32767");
      EXPECT_EQ(toolkit::TipText(entry), refusal) << "shown";
      EXPECT_EQ(toolkit::LastNotification(entry), refusal) << "and said";
      // The next key takes the tip away.
      QTest::keyClick(entry, Qt::Key_End);
      EXPECT_EQ(toolkit::TipText(entry), "");
    }
  }
  QApplication::clipboard()->clear();
}

TEST(Entry, LongPastesDoNotPileUpInTheUndoHistory) {
  toolkit::Entry entry;
  QApplication::clipboard()->setText(QString(toolkit::Entry::MaxLength, QLatin1Char('1')));
  bool cleared = false;
  for (int cycle = 0; cycle < 6 && !cleared; ++cycle) {
    QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(entry.text().size(), toolkit::Entry::MaxLength);
    // Right after a paste, undo would normally be available. That it is not shows the entry has
    // dropped its history; the loop allows six full pastes for that to happen.
    cleared = !entry.isUndoAvailable();
    entry.selectAll();
    // Leaves the entry empty for the next cycle and, after the last one, for the short paste
    // below, whose undo has to lead back to an empty text.
    entry.del();
  }
  EXPECT_TRUE(cleared) << "at most a few pastes' worth is kept for undo";
  // A short paste is undone as usual.
  QApplication::clipboard()->setText(QStringLiteral("3d6"));
  QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(entry.Text(), "3d6");
  entry.undo();
  EXPECT_EQ(entry.Text(), "");
  QApplication::clipboard()->clear();
}

TEST(Entry, SetTextKeepsCursorAndSelectionWithinTheNewText) {
  struct Case {
    const char* name;
    int cursor;
    int selectionStart;  // -1: none
    int selectionEnd;
    const char* newText;
    int expectedCursor;
    int expectedStart;
    int expectedLength;
  };
  // Both ends are clamped to the new length: a selection from 2 to 8 in a text of 6 becomes 2 to
  // 6, length 4. From 7 to 9 in a text of 3, both ends fall on 3, nothing is left selected, and Qt
  // reports a start of -1.
  const Case cases[] = {
      {"cursor kept", 3, -1, -1, "abcdef", 3, -1, 0},
      {"cursor clamped", 9, -1, -1, "abc", 3, -1, 0},
      {"selection kept", 4, 2, 4, "abcdef", 4, 2, 2},
      {"selection clamped", 8, 2, 8, "abcdef", 6, 2, 4},
      {"leftward selection keeps its cursor at the left", 2, 2, 8, "abcdef", 2, 2, 4},
      {"selection beyond the new text", 9, 7, 9, "abc", 3, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit::Entry entry;
    entry.setText("0123456789");
    if (c.selectionStart >= 0) {
      const bool leftward = c.cursor == c.selectionStart;
      if (leftward) {
        // A negative length selects to the left and leaves the cursor at the left end: start 8 and
        // length -6 select 2 to 8 with the cursor at 2.
        entry.setSelection(c.selectionEnd, c.selectionStart - c.selectionEnd);
      } else {
        entry.setSelection(c.selectionStart, c.selectionEnd - c.selectionStart);
      }
    } else {
      entry.setCursorPosition(c.cursor);
    }
    ASSERT_EQ(entry.cursorPosition(), c.cursor);
    entry.SetText(c.newText);
    EXPECT_EQ(entry.Text(), c.newText);
    EXPECT_EQ(entry.cursorPosition(), c.expectedCursor);
    EXPECT_EQ(entry.selectionStart(), c.expectedStart);
    EXPECT_EQ(entry.selectionLength(), c.expectedLength);
  }
}

TEST(Entry, SetTextClearsUndoAndEnterSubmitsTheText) {
  toolkit::Entry entry;
  showAndWait(entry);
  std::vector<std::string> submitted;
  entry.OnSubmitted = [&](const std::string& t) { submitted.push_back(t); };
  QTest::keyClicks(&entry, "2d6");
  EXPECT_TRUE(entry.isUndoAvailable());
  entry.SetText("3d8 \xE2\x9C\x93");
  EXPECT_EQ(entry.Text(), "3d8 \xE2\x9C\x93");
  EXPECT_FALSE(entry.isUndoAvailable());
  EXPECT_FALSE(entry.isRedoAvailable());
  // With any history left, this would bring back "2d6" or part of it.
  QTest::keyClick(&entry, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(entry.Text(), "3d8 \xE2\x9C\x93");

  QTest::keyClick(&entry, Qt::Key_Return);
  // Return and the keypad's Enter are different keys in Qt, and both submit. Submitting does not
  // clear the entry, so the second call carries the same text.
  QTest::keyClick(&entry, Qt::Key_Enter);
  EXPECT_EQ(submitted, (std::vector<std::string>{"3d8 \xE2\x9C\x93", "3d8 \xE2\x9C\x93"}));

  entry.SetPlaceHolder("e.g., 2d20H");
  EXPECT_EQ(entry.placeholderText(), QStringLiteral("e.g., 2d20H"));
}

TEST(Theme, VariantsDifferAndUnknownNamesAreEmpty) {
  const auto theme = toolkit::defaultTheme();
  for (std::string_view name :
       {toolkit::ColorNamePrimary, toolkit::ColorNameButton, toolkit::ColorNameForeground,
        toolkit::ColorNameBackground, toolkit::ColorNameInputBackground,
        toolkit::ColorNamePlaceHolder, toolkit::ColorNameSelection, toolkit::ColorNameSeparator,
        toolkit::ColorNameScrollBar}) {
    SCOPED_TRACE(std::string(name));
    const Color light = theme->color(name, toolkit::Variant::light);
    const Color dark = theme->color(name, toolkit::Variant::dark);
    EXPECT_NE(light, dark);
    EXPECT_EQ(light.A, 255);
  }
  // An unknown name gives a fully transparent colour, and further down a size of 0, so a wrong
  // name draws nothing instead of failing.
  EXPECT_EQ(theme->color("nonsense", toolkit::Variant::light), (Color{0, 0, 0, 0}));
  EXPECT_EQ(theme->size(toolkit::SizeNameText), 14);
  EXPECT_EQ(theme->size(toolkit::SizeNamePadding), 4);
  EXPECT_EQ(theme->size(toolkit::SizeNameSeparatorThickness), 1);
  EXPECT_EQ(theme->size("nonsense"), 0);
  // The test run forces the light variant.
  EXPECT_EQ(settings().ThemeVariant(), toolkit::Variant::light);
  EXPECT_EQ(toolkit::themeColor(toolkit::ColorNameBackground),
            theme->color(toolkit::ColorNameBackground, toolkit::Variant::light));
}

TEST(Accessibility, ADeclaredRoleNameAndDescriptionReachAssistiveTechnology) {
  Probe graph(Size{10, 10});
  // Asking makes Qt create and keep an interface for the widget, which the declaration further
  // down then has to replace.
  QAccessibleInterface* before = QAccessible::queryAccessibleInterface(&graph);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->role(), QAccessible::Client) << "Qt's plain widget";

  // Declared after Qt made its own interface for the widget.
  toolkit::SetAccessible(&graph, QAccessible::Graphic, "Probability Distribution",
                         "Range: 2 to 12, Total Outcomes: 36");
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&graph);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Graphic);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Probability Distribution"));
  EXPECT_EQ(iface->text(QAccessible::Description),
            QStringLiteral("Range: 2 to 12, Total Outcomes: 36"));

  // Given without a description, so the earlier one must go and the tooltip takes its place. The
  // interface fetched before is used on, so it has to read the current values each time.
  toolkit::SetAccessible(&graph, QAccessible::Graphic, "Probability \xE2\x9C\x93");
  graph.setToolTip(QStringLiteral("a tooltip"));
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Probability \u2713"));
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("a tooltip"))
      << "without a description of its own";
}

TEST(Accessibility, ATappableWidgetIsPressedThroughItsAction) {
  QWidget window;
  window.resize(100, 100);
  auto* key = new TapProbe(Size{40, 20}, {}, &window);
  key->Move({10, 30});
  key->Resize({40, 20});
  toolkit::SetAccessible(key, QAccessible::Button, "Backspace");
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(key);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Button);
  ASSERT_NE(iface->actionInterface(), nullptr);
  const QStringList actions = iface->actionInterface()->actionNames();
  ASSERT_FALSE(actions.isEmpty());
  EXPECT_EQ(actions.front(), QAccessibleActionInterface::pressAction());
  iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(key->primary, 1);
  // No pointer is involved, so the tap is placed at the middle of the 40 by 20 key. Its absolute
  // position adds the key's own place: 10 + 20 and 30 + 10.
  EXPECT_EQ(key->last.position, (Position{20, 10}));
  EXPECT_EQ(key->last.absolutePosition, (Position{30, 40}));

  Probe label(Size{10, 10});
  toolkit::SetAccessible(&label, QAccessible::StaticText, "7");
  // A widget that takes no taps must not offer the press action, as nothing would answer it.
  EXPECT_FALSE(
      QAccessible::queryAccessibleInterface(&label)->actionInterface()->actionNames().contains(
          QAccessibleActionInterface::pressAction()));
}

// A themed window whose probe paints its whole area in the theme's button
// colour as looked up at its last refresh.
struct ThemedWindow {
  // Shared by this fixture and the probe's renderer, so a colour set in the refresh callback shows
  // at the next painting.
  std::shared_ptr<toolkit::Rectangle> fill = rectangle({}, {0, 0}, {40, 40});
  QPointer<toolkit::Window> window = toolkit::App::Current()->NewWindow("Theme");
  Probe* probe = new Probe(Size{40, 40}, {fill});
  // Qt widgets among the toolkit's ones are restyled, not refreshed.
  toolkit::Entry* entry = new toolkit::Entry;

  ThemedWindow() {
    probe->onRefresh = [this] { fill->fillColor = toolkit::themeColor(toolkit::ColorNameButton); };
    window->SetContent(toolkit::newBorder(entry, nullptr, nullptr, nullptr, probe));
    window->Resize({200, 200});
    window->Show();
  }
  // The pointer turns null if the window has already been deleted, and deleting null does nothing.
  ~ThemedWindow() { delete window; }

  // The centre of the 40 by 40 fill, moved from the probe's coordinates to the window's, since the
  // probe lies below the entry.
  QRgb pixel() { return renderToImage(*window).pixel(probe->mapTo(window, QPoint(20, 20))); }
};

TEST(Theme, ChangingTheVariantRestylesAndRefreshesEveryWindow) {
  ThemedWindow themed;
  const auto theme = toolkit::defaultTheme();
  const int refreshes = themed.probe->log->refreshed;

  settings().SetVariant(toolkit::Variant::dark);
  EXPECT_GT(themed.probe->log->refreshed, refreshes);
  EXPECT_EQ(themed.pixel(), rgb(theme->color(toolkit::ColorNameButton, toolkit::Variant::dark)));
  EXPECT_EQ(themed.window->palette().color(QPalette::Window),
            QColor(rgb(theme->color(toolkit::ColorNameBackground, toolkit::Variant::dark))));

  EXPECT_EQ(themed.entry->palette().color(QPalette::Base),
            QColor(rgb(theme->color(toolkit::ColorNameInputBackground, toolkit::Variant::dark))));

  // The tooltip palette belongs to the application and not to a window, so it has to be changed
  // separately.
  EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase),
            QColor(rgb(theme->color(toolkit::ColorNameInputBackground, toolkit::Variant::dark))));
  EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText),
            QColor(rgb(theme->color(toolkit::ColorNameForeground, toolkit::Variant::dark))));

  settings().SetVariant(toolkit::Variant::light);
  EXPECT_EQ(themed.pixel(), rgb(theme->color(toolkit::ColorNameButton, toolkit::Variant::light)));
  EXPECT_EQ(themed.entry->palette().color(QPalette::Base),
            QColor(rgb(theme->color(toolkit::ColorNameInputBackground, toolkit::Variant::light))));
  EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText),
            QColor(rgb(theme->color(toolkit::ColorNameForeground, toolkit::Variant::light))));
}

TEST(Theme, FollowsTheDesktopPaletteWhenNoVariantIsForced) {
  ThemedWindow themed;
  const auto theme = toolkit::defaultTheme();
  const QPalette desktop = QGuiApplication::palette();
  settings().SetVariant(std::nullopt);
  EXPECT_EQ(settings().ThemeVariant(), toolkit::Variant::light);

  QPalette dark = desktop;
  // Only the Window colour differs from the desktop's palette, so that colour alone has to turn
  // the variant dark.
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  QApplication::setPalette(dark);
  EXPECT_EQ(settings().ThemeVariant(), toolkit::Variant::dark);
  EXPECT_EQ(themed.pixel(), rgb(theme->color(toolkit::ColorNameButton, toolkit::Variant::dark)));

  // The palette belongs to the whole application and has to be put back for the tests that follow;
  // the variant is forced again below for the same reason.
  QApplication::setPalette(desktop);
  EXPECT_EQ(themed.pixel(), rgb(theme->color(toolkit::ColorNameButton, toolkit::Variant::light)));
  settings().SetVariant(toolkit::Variant::light);
}

TEST(Theme, ThemedWidgetsAreToldOfAChangeBeforeTheyAreRefreshed) {
  class ThemedProbe final : public Probe, public toolkit::Themed {
   public:
    using Probe::Probe;
    // Notes how many refreshes had happened when the call came. Refreshed first, the probe would
    // note a higher count than the one read before the change; a second call for the same change
    // would add an entry.
    void ApplyTheme() override { told.push_back(log->refreshed); }
    std::vector<int> told;
  };
  ThemedWindow themed;
  auto* probe = new ThemedProbe(Size{10, 10});
  themed.window->SetContent(toolkit::newBorder(nullptr, nullptr, nullptr, nullptr, probe));
  const int refreshes = probe->log->refreshed;
  settings().SetVariant(toolkit::Variant::dark);
  const int afterDark = probe->log->refreshed;
  settings().SetVariant(toolkit::Variant::light);
  EXPECT_GT(afterDark, refreshes);
  EXPECT_EQ(probe->told, (std::vector<int>{refreshes, afterDark}));
}

TEST(Window, AShortcutRunsWhereverTheKeyboardIsInTheWindow) {
  ThemedWindow themed;
  int quits = 0;
  themed.window->AddShortcut("Ctrl+Q", [&] { ++quits; });
  themed.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(themed.window));
  themed.entry->setFocus();
  // Sent to the window's handle and not to a widget, so Qt has to route the key itself: with Ctrl
  // it runs the shortcut, without Ctrl it goes to the focused entry as a letter.
  QTest::keyClick(themed.window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  QTest::keyClick(themed.window->windowHandle(), Qt::Key_Q);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(themed.entry->Text(), "q");
}

TEST(Window, ContentFillsTheWindowAndSetsItsMinimumSize) {
  ThemedWindow themed;
  EXPECT_EQ(themed.probe->log->layouts.size(), 1u) << "opening a window lays it out once";
  const QSize entryMin = themed.entry->minimumSizeHint();
  const auto entryHeight = static_cast<float>(entryMin.height());
  // The content's minimum: the wider of the entry and the probe, and both heights with the padding
  // of 4 between them.
  EXPECT_EQ(themed.window->minimumSize(),
            QSize(std::max(entryMin.width(), 40), entryMin.height() + 4 + 40));
  themed.window->SetTitle("Statistics: 2d6 \xE2\x9C\x93");
  EXPECT_EQ(themed.window->Title(), "Statistics: 2d6 \xE2\x9C\x93");
  const int layouts = static_cast<int>(themed.probe->log->layouts.size());
  themed.window->Resize({400.5f, 600});
  // The entry keeps its minimum height at the top; the probe gets the rest and the full width,
  // fraction included.
  EXPECT_EQ(themed.probe->GetSize(), (Size{400.5f, 600.0f - entryHeight - 4}));
  EXPECT_EQ(themed.probe->log->layouts.size(), layouts + 1u) << "laid out once per size";
  themed.window->resize(300, 200);
  EXPECT_EQ(themed.probe->GetSize(), (Size{300, 200.0f - entryHeight - 4}));
  EXPECT_TRUE(themed.window->testAttribute(Qt::WA_DeleteOnClose));
}

TEST(App, TheLoopRunsUntilTheLastOpenWindowIsClosed) {
  toolkit::App& app = *toolkit::App::Current();
  QPointer<toolkit::Window> first = app.NewWindow("Kestrune");
  QPointer<toolkit::Window> second = app.NewWindow("Statistics: 1d6");
  first->SetContent(new Probe(Size{20, 20}));
  second->SetContent(new Probe(Size{20, 20}));
  first->Show();
  second->Show();

  bool ranAfterFirstClosed = false;
  bool timedOut = false;
  // The window is the timer's context, so the callback is dropped if the window is deleted before
  // it fires.
  QTimer::singleShot(20, first, [&] { first->close(); });
  QTimer::singleShot(60, second, [&] {
    // By now the first window may be deleted or only closed; either will do. That this callback
    // runs at all shows that the loop went on with one window left.
    ranAfterFirstClosed = first.isNull() || !first->isVisible();
    second->close();
  });
  // Ends the loop after five seconds, so that a loop which misses the last close makes the test
  // fail and not hang.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timedOut = true;
    QApplication::quit();
  });
  watchdog.start(5000);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(ranAfterFirstClosed);
  // Windows are deleted through a deferred event, and the loop that would handle it has ended, so
  // it is carried out by hand before the pointers are checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "closed windows are deleted";
  EXPECT_TRUE(second.isNull());
}

}  // namespace

namespace {

// Relative luminance of an sRGB colour, from 0 for black to 1 for white: each channel is made
// linear first, then weighted, and the weights add up to 1.
double luminance(const QColor& c) {
  auto channel = [](double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Runs from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for black on white. The lighter
// colour goes on top of the fraction, so the order of the arguments does not matter.
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(Entry, ItsFrameWithTheKeyboardStandsOutFromItsFrameWithout) {
  for (const toolkit::Variant variant : {toolkit::Variant::light, toolkit::Variant::dark}) {
    SCOPED_TRACE(variant == toolkit::Variant::light ? "light" : "dark");
    settings().SetVariant(variant);
    QPointer<toolkit::Window> window = toolkit::App::Current()->NewWindow("Entry");
    auto* entry = new toolkit::Entry;
    auto* other = new toolkit::Entry;
    window->SetContent(toolkit::newBorder(entry, other, nullptr, nullptr, nullptr));
    window->Resize({300, 120});
    window->Show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Takes the focus off the entry under test, which may have it from the activation of the
    // window, so that the first picture is really one without.
    other->setFocus();
    const QImage without = entry->grab().toImage();
    entry->setFocus();
    ASSERT_TRUE(entry->hasFocus());
    const QImage with = entry->grab().toImage();
    // Along each edge, the frame drawn with the keyboard against the one
    // drawn without.
    const int midX = with.width() / 2;
    const int midY = with.height() / 2;
    // The middle of each side, in the outermost row or column of pixels; the last column is width
    // - 1.
    for (const QPoint p : {QPoint(0, midY), QPoint(midX, 0), QPoint(with.width() - 1, midY),
                           QPoint(midX, with.height() - 1)}) {
      SCOPED_TRACE(std::to_string(p.x()) + "," + std::to_string(p.y()));
      EXPECT_GE(contrast(with.pixelColor(p), without.pixelColor(p)), 3.0)
          << with.pixelColor(p).name().toStdString() << " against "
          << without.pixelColor(p).name().toStdString();
    }
    window->close();
  }
  settings().SetVariant(toolkit::Variant::light);
  // The windows closed in the loop are deleted by a deferred event; handling it here keeps them
  // from living on into the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
