// The cost of drawing a distribution: rebuilding the graph for a million
// outcomes against rebuilding 2d6 and against sorting those outcomes alone;
// the readout under the pointer, a change of view, Fit all results and the
// copied table for a million outcomes; then the time from
// ShowStatisticsWindow to a shown window and of a resize, and of the first
// readout and grouping, which make the odds. The comparison of two million
// outcomes is timed beside one of them: rebuilding, head to head and the
// call to a shown window.
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/bargraph.h"
#include "app/comparison.h"
#include "core/compare.h"
#include "core/odds.h"
#include "core/statistics.h"
#include "toolkit/app.h"

namespace {

using kestrune::barGraphCanvas;
using kestrune::DiceStatistics;
using kestrune::OddsView;

std::unique_ptr<const DiceStatistics> statsOf(const char* expression) {
  auto stats = kestrune::CalculateDiceStatistics(expression);
  if (!stats) {
    std::fprintf(stderr, "%s: %s\n", expression, stats.error().message.c_str());
    std::abort();
  }
  return std::make_unique<const DiceStatistics>(std::move(*stats));
}

const DiceStatistics& million() {
  static const std::unique_ptr<const DiceStatistics> stats = statsOf("d1000000");
  return *stats;
}

void BM_SortOutcomes_d1000000(benchmark::State& state) {
  const DiceStatistics& stats = million();
  for (auto _ : state)
    benchmark::DoNotOptimize(stats.GetSortedOutcomes());
}
BENCHMARK(BM_SortOutcomes_d1000000)->Unit(benchmark::kMillisecond);

void rebuild(benchmark::State& state, const char* expression, float width) {
  auto graph = kestrune::newBarGraphCanvas(statsOf(expression));
  graph->Resize({width, 550});
  for (auto _ : state) {
    graph->Renderer().Refresh();
    benchmark::DoNotOptimize(graph->Renderer().Objects().data());
  }
  state.counters["objects"] = static_cast<double>(graph->Renderer().Objects().size());
}

void BM_Rebuild_2d6(benchmark::State& state) {
  rebuild(state, "2d6", 900);
}
BENCHMARK(BM_Rebuild_2d6)->Unit(benchmark::kMillisecond);

void BM_Rebuild_d1000000(benchmark::State& state) {
  rebuild(state, "d1000000", 900);
}
BENCHMARK(BM_Rebuild_d1000000)->Unit(benchmark::kMillisecond);

// A widget wide enough to show every bar: what each rebuild would cost if
// the bars beyond the widget's edge were built too.
void BM_Rebuild_d1000000_EveryBar(benchmark::State& state) {
  rebuild(state, "d1000000", 4000200);
}
BENCHMARK(BM_Rebuild_d1000000_EveryBar)->Unit(benchmark::kMillisecond);

std::unique_ptr<barGraphCanvas> millionGraph() {
  auto graph = kestrune::newBarGraphCanvas(statsOf("d1000000"));
  graph->Resize({900, 550});
  return graph;
}

toolkit::PointEvent at(float x, float y) {
  return {{x, y}, {x, y}};
}

// The pointer moving between two bars: the bar under it, its highlight and
// its readout in the tip.
void BM_Hover_d1000000(benchmark::State& state) {
  auto graph = millionGraph();
  graph->MouseMoved(at(300, 300));  // the odds are made once, at the first readout
  bool left = false;
  for (auto _ : state) {
    graph->MouseMoved(at(left ? 300 : 500, 300));
    left = !left;
  }
}
BENCHMARK(BM_Hover_d1000000)->Unit(benchmark::kMillisecond);

void BM_SwitchView_d1000000(benchmark::State& state) {
  auto graph = millionGraph();
  graph->SetView(OddsView::atLeast);
  const OddsView views[] = {OddsView::atMost, OddsView::exactly, OddsView::atLeast};
  std::size_t next = 0;
  for (auto _ : state) {
    graph->SetView(views[next]);
    next = (next + 1) % 3;
  }
}
BENCHMARK(BM_SwitchView_d1000000)->Unit(benchmark::kMillisecond);

// Fit all results switched on and off again: the grouped drawing and the
// drawing of the first results in turn.
void BM_FitAll_d1000000(benchmark::State& state) {
  auto graph = millionGraph();
  graph->SetFitAll(true);
  for (auto _ : state)
    graph->SetFitAll(!graph->FitAll());
}
BENCHMARK(BM_FitAll_d1000000)->Unit(benchmark::kMillisecond);

void BM_Odds_d1000000(benchmark::State& state) {
  const DiceStatistics& stats = million();
  for (auto _ : state)
    benchmark::DoNotOptimize(kestrune::oddsOf(stats));
}
BENCHMARK(BM_Odds_d1000000)->Unit(benchmark::kMillisecond);

void BM_Table_d1000000(benchmark::State& state) {
  const kestrune::Odds odds = kestrune::oddsOf(million());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string table = kestrune::oddsTable(odds);
    bytes = table.size();
    benchmark::DoNotOptimize(table.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Table_d1000000)->Unit(benchmark::kMillisecond);

std::vector<kestrune::Compared> twoMillions() {
  auto compared = kestrune::CompareExpressions("d1000000; d1000000");
  if (!compared) std::abort();
  return std::move(*compared);
}

void BM_CompareRebuild_d1000000x2(benchmark::State& state) {
  auto graph = kestrune::newComparisonCanvas(twoMillions());
  graph->Resize({900, 550});
  for (auto _ : state) {
    graph->Renderer().Refresh();
    benchmark::DoNotOptimize(graph->Renderer().Objects().data());
  }
  state.counters["objects"] = static_cast<double>(graph->Renderer().Objects().size());
}
BENCHMARK(BM_CompareRebuild_d1000000x2)->Unit(benchmark::kMillisecond);

void BM_HeadToHead_d1000000x2(benchmark::State& state) {
  const std::vector<kestrune::Compared> compared = twoMillions();
  for (auto _ : state)
    benchmark::DoNotOptimize(kestrune::headToHead({&compared[0].stats, &compared[1].stats}));
}
BENCHMARK(BM_HeadToHead_d1000000x2)->Unit(benchmark::kMillisecond);

void BM_Union_d1000000x2(benchmark::State& state) {
  const std::vector<kestrune::Compared> compared = twoMillions();
  for (auto _ : state)
    benchmark::DoNotOptimize(kestrune::unionOfResults({&compared[0].stats, &compared[1].stats}));
}
BENCHMARK(BM_Union_d1000000x2)->Unit(benchmark::kMillisecond);

void BM_CompareHover_d1000000x2(benchmark::State& state) {
  auto graph = kestrune::newComparisonCanvas(twoMillions());
  graph->Resize({900, 550});
  graph->MouseMoved(at(300, 300));  // the odds are made once, at the first readout
  bool left = false;
  for (auto _ : state) {
    graph->MouseMoved(at(left ? 300 : 500, 300));
    left = !left;
  }
}
BENCHMARK(BM_CompareHover_d1000000x2)->Unit(benchmark::kMillisecond);

// Collects each benchmark's time per iteration (the median when repeated)
// so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration ? !times.contains(name)
                                            : run.aggregate_name == "median")
        times[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

double milliseconds(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

toolkit::Window* newestWindow(const std::vector<QWidget*>& before) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (std::find(before.begin(), before.end(), w) == before.end())
      if (auto* window = dynamic_cast<toolkit::Window*>(w)) return window;
  return nullptr;
}

// From the call to a window that is exposed and has painted, then a resize
// that lays the graph out and paints it again.
void timeWindow(const char* expression,
                void (*show)(std::string_view) = kestrune::ShowStatisticsWindow) {
  const QList<QWidget*> list = QApplication::topLevelWidgets();
  const std::vector<QWidget*> before(list.begin(), list.end());
  QElapsedTimer timer;
  timer.start();
  show(expression);
  toolkit::Window* window = newestWindow(before);
  if (window == nullptr) std::abort();
  while (window->windowHandle() == nullptr || !window->windowHandle()->isExposed())
    QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  const double shown = milliseconds(timer);

  double resized = 0;
  for (int i = 0; i < 4; ++i) {
    timer.restart();
    window->Resize({i % 2 == 0 ? 1100.0f : 900.0f, 600});
    QCoreApplication::processEvents();
    window->repaint();
    resized = std::max(resized, milliseconds(timer));
  }
  std::printf("%-18s  call to shown window %8.2f ms   slowest resize and repaint %8.2f ms\n",
              expression, shown, resized);
  window->close();
  QCoreApplication::processEvents();
}

// A new window's first readout makes the odds of every result (of each
// series, in a comparison), and its first Fit all results the groups; both
// are kept for the later ones.
template <class Graph>
void timeFirstReadouts(const char* name, Graph& graph) {
  QElapsedTimer timer;
  timer.start();
  graph.MouseMoved(at(300, 300));
  const double hover = milliseconds(timer);
  timer.restart();
  graph.SetFitAll(true);
  const double fit = milliseconds(timer);
  timer.restart();
  graph.CopyTable();
  const double copy = milliseconds(timer);
  std::printf("%-11s first hover %8.2f ms   first Fit all results %8.2f ms   Ctrl+C %8.2f ms\n",
              name, hover, fit, copy);
}

}  // namespace

int main(int argc, char** argv) {
  toolkit::App app;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& t = reporter.times;
  auto ratio = [&](const char* a, const char* b) {
    if (t.contains(a) && t.contains(b))
      std::printf("%-30s / %-26s %10.2f\n", a, b, t.at(a) / t.at(b));
  };
  std::printf("\nRatios of the time per iteration\n");
  ratio("BM_Rebuild_d1000000", "BM_SortOutcomes_d1000000");
  ratio("BM_Rebuild_d1000000", "BM_Rebuild_2d6");
  ratio("BM_Rebuild_d1000000_EveryBar", "BM_Rebuild_d1000000");
  ratio("BM_Hover_d1000000", "BM_Rebuild_2d6");
  ratio("BM_SwitchView_d1000000", "BM_Rebuild_d1000000");
  ratio("BM_FitAll_d1000000", "BM_Rebuild_d1000000");
  ratio("BM_Table_d1000000", "BM_Odds_d1000000");
  ratio("BM_CompareRebuild_d1000000x2", "BM_Rebuild_d1000000");
  ratio("BM_HeadToHead_d1000000x2", "BM_Odds_d1000000");
  ratio("BM_CompareHover_d1000000x2", "BM_Hover_d1000000");

  QElapsedTimer timer;
  timer.start();
  benchmark::DoNotOptimize(kestrune::CalculateDiceStatistics("d1000000"));
  std::printf("\nCalculateDiceStatistics(d1000000) alone %8.2f ms\n", milliseconds(timer));
  for (int i = 0; i < 3; ++i) {
    timeWindow("2d6");
    timeWindow("d1000000");
    timeWindow("d1000000; d1000000", kestrune::ShowComparisonWindow);
  }
  for (int i = 0; i < 3; ++i)
    timeFirstReadouts("d1000000", *millionGraph());
  for (int i = 0; i < 3; ++i) {
    auto compared = kestrune::newComparisonCanvas(twoMillions());
    compared->Resize({900, 550});
    timeFirstReadouts("d1000000 x2", *compared);
  }
  return 0;
}
