#pragma once

// Window bookkeeping shared by the GUI tests.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <string_view>
#include <vector>

#include "app/counting.h"
#include "toolkit/app.h"

namespace kestrune {

// The shown toolkit windows whose title starts with `titlePrefix`.
inline std::vector<toolkit::Window*> openWindows(std::string_view titlePrefix = {}) {
  std::vector<toolkit::Window*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<toolkit::Window*>(widget);
    if (window != nullptr && window->isVisible() && window->Title().starts_with(titlePrefix)) {
      windows.push_back(window);
    }
  }
  return windows;
}

// Closes every shown window and lets the closed ones be deleted, so that
// each test starts without windows.
inline void closeAllWindows() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) widget->close();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Serves events until `window` shows the answer of its analysis, where it
// opened to say that it was counting: one that takes more than a moment,
// or the moment of a busy machine, does.
inline void waitUntilCounted(toolkit::Window* window) {
  QPointer<toolkit::Window> shown = window;
  QTimer wake;
  wake.start(5);
  for (int round = 0; round < 6000 && shown != nullptr &&
                      dynamic_cast<CountingCanvas*>(shown->Content()) != nullptr;
       ++round)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace kestrune
