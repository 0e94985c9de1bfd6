// Memory of statistics windows: ten windows of d1000000 opened, each one
// hovered (which makes the odds its readouts read), then all closed. The
// reference, in the same process, is what ten sets of whole odds rows
// take, as the window kept them before it kept one count per result.
// Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/bargraph.h"
#include "core/cumulative.h"
#include "core/odds.h"
#include "core/statistics.h"
#include "toolkit/app.h"

namespace {

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096 / 1e6;
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

std::vector<kestrune::barGraphCanvas*> graphs() {
  std::vector<kestrune::barGraphCanvas*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* window = dynamic_cast<toolkit::Window*>(w); window && window->isVisible())
      if (auto* graph = dynamic_cast<kestrune::barGraphCanvas*>(window->Content()))
        found.push_back(graph);
  return found;
}

}  // namespace

int main() {
  toolkit::App app;
  settle();
  const double start = residentMegabytes();
  for (int i = 0; i < 10; ++i)
    kestrune::ShowStatisticsWindow("d1000000");
  settle();
  const double opened = residentMegabytes();
  for (kestrune::barGraphCanvas* graph : graphs())
    graph->MouseMoved({{300, 300}, {300, 300}});
  settle();
  const double hovered = residentMegabytes();
  for (kestrune::barGraphCanvas* graph : graphs())
    graph->window()->close();
  settle();
  const double closed = residentMegabytes();

  std::printf("ten d1000000 windows, resident MB\n");
  std::printf("  before %8.1f\n  opened %8.1f  (+%.1f)\n  hovered %7.1f  (+%.1f)\n", start, opened,
              opened - start, hovered, hovered - opened);
  std::printf("  closed %8.1f  (%.1f above the start)\n", closed, closed - start);

  // What the readouts of ten windows hold, compact against whole rows.
  const auto stats = *kestrune::CalculateDiceStatistics("d1000000");
  double before = residentMegabytes();
  std::vector<kestrune::CompactOdds> compact;
  for (int i = 0; i < 10; ++i)
    compact.push_back(kestrune::cumulativeOf(stats));
  const double compactMB = residentMegabytes() - before;
  before = residentMegabytes();
  std::vector<kestrune::Odds> whole;
  for (int i = 0; i < 10; ++i)
    whole.push_back(kestrune::oddsOf(stats));
  const double wholeMB = residentMegabytes() - before;
  std::printf("\nodds kept by ten windows: %.1f MB compact, %.1f MB as whole rows, ratio %.2f\n",
              compactMB, wholeMB, wholeMB / compactMB);
  return 0;
}
