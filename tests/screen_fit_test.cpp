// The windows on a screen smaller than they are: 800 x 500, as a screen of
// 1600 x 1000 at a scale factor of 2 is. Run with that screen of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/bargraph.h"
#include "app/main.h"
#include "tests/gui_support.h"
#include "toolkit/app.h"
#include "toolkit/containers.h"

namespace kestrune {
namespace {

class SmallScreen : public testing::Test {
 protected:
  void SetUp() override {
    closeAllWindows();
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 500));
  }
  void TearDown() override { closeAllWindows(); }
};

bool onScreen(const QWidget* window) {
  return QGuiApplication::primaryScreen()->availableGeometry().contains(window->frameGeometry());
}

TEST_F(SmallScreen, TheMainWindowOpensWithinTheScreenWithEveryKeyOnIt) {
  const mainWindow w = showMainWindow(*toolkit::App::Current());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.myWindow));
  EXPECT_TRUE(onScreen(w.myWindow));
  EXPECT_EQ(w.myWindow->width(), 400) << "as wide as ever";
  EXPECT_LT(w.myWindow->height(), 500);
  const QRect window(w.myWindow->mapToGlobal(QPoint(0, 0)), w.myWindow->size());
  ASSERT_EQ(w.buttonsContainer->Objects().size(), 30u);
  for (QWidget* key : w.buttonsContainer->Objects()) {
    EXPECT_TRUE(window.contains(QRect(key->mapToGlobal(QPoint(0, 0)), key->size())))
        << key->accessibleName().toStdString();
  }
}

// The drawing keeps its size and scrolls in a window that the screen holds.
TEST_F(SmallScreen, TheStatisticsWindowOpensWithinTheScreenAndItsDrawingScrolls) {
  ShowStatisticsWindow("3d6");
  const std::vector<toolkit::Window*> windows = openWindows("Statistics: 3d6");
  ASSERT_EQ(windows.size(), 1u);
  toolkit::Window* window = windows[0];
  QCoreApplication::processEvents();
  EXPECT_TRUE(onScreen(window));
  auto* graph = dynamic_cast<barGraphCanvas*>(window->Content());
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->GetSize().Width, 900);
  EXPECT_EQ(graph->GetSize().Height, 550);
  auto* scroller = window->findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->widget(), graph);
  EXPECT_EQ(scroller->size(), window->size());
  EXPECT_EQ(scroller->focusPolicy(), Qt::NoFocus) << "the keys stay with the graph";
  // Scrolled to the right, the axis's end comes into view.
  scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum());
  EXPECT_EQ(graph->mapTo(window, QPoint(900, 0)).x(), scroller->viewport()->width());
}

}  // namespace
}  // namespace kestrune
