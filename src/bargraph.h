#pragma once

// The statistics window: one expression's exact distribution drawn as a bar
// graph at fixed coordinates in a 900 x 550 area.

#include <memory>
#include <string_view>
#include <vector>

#include "statistics.h"
#include "widget.h"

namespace kestrune {

// Draws `stats`, which it alone holds for the life of its window; without
// statistics, or with empty Results, it draws nothing at all.
class barGraphCanvas final : public toolkit::BaseWidget {
 public:
  explicit barGraphCanvas(std::unique_ptr<const DiceStatistics> stats, QWidget* parent = nullptr);

  std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override;

  std::unique_ptr<const DiceStatistics> stats;
};

std::unique_ptr<barGraphCanvas> newBarGraphCanvas(std::unique_ptr<const DiceStatistics> stats);

// Rebuilds the whole drawing from the graph's statistics at every Layout and
// Refresh; the drawing never scales with the widget.
class barGraphCanvasRenderer final : public toolkit::WidgetRenderer {
 public:
  static constexpr float topPadding = 75;
  static constexpr float leftPadding = 100;
  static constexpr float graphWidth = 780;
  static constexpr float graphHeight = 395;
  static constexpr float drawingWidth = 900;
  static constexpr float drawingHeight = 550;

  explicit barGraphCanvasRenderer(barGraphCanvas* graph);

  void Destroy() override;
  void Layout(toolkit::Size size) override;
  toolkit::Size MinSize() override;
  const std::vector<toolkit::DrawnObject>& Objects() override;
  void Refresh() override;

  barGraphCanvas* graph;
  std::vector<toolkit::DrawnObject> objects;

 private:
  void rebuild(float visibleWidth);
};

// How many bars lie between two value labels, so that no more labels than
// fit along an axis of `graphWidth` are drawn.
int calculateLabelStep(float graphWidth, int numBars);

// Opens a window with the exact distribution of `expression` as a bar
// graph; on failure prints one line on standard output and opens nothing.
void ShowStatisticsWindow(std::string_view expression);

}  // namespace kestrune
