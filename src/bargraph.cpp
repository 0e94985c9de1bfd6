#include "bargraph.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>

#include "app.h"
#include "canvas.h"

namespace kestrune {

namespace {

constexpr toolkit::Color backgroundColor{20, 20, 20, 255};
constexpr toolkit::Color barColor{100, 180, 255, 255};

// A value label is about this wide at its text size, which leaves 22 labels
// room along the 780-unit axis.
constexpr float labelWidthEstimate = 35;

std::string fixedText(double value, int precision) {
  char buffer[512];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (ec != std::errc{}) return {};
  return std::string(buffer, end);
}

std::shared_ptr<toolkit::Text> newText(std::string text, float textSize, toolkit::Position at) {
  auto object = std::make_shared<toolkit::Text>(std::move(text), toolkit::White);
  object->textSize = textSize;
  object->Move(at);
  return object;
}

std::shared_ptr<toolkit::Line> newLine(toolkit::Position from, toolkit::Position to,
                                       float strokeWidth) {
  auto object = std::make_shared<toolkit::Line>(toolkit::White);
  object->position1 = from;
  object->position2 = to;
  object->strokeWidth = strokeWidth;
  return object;
}

std::shared_ptr<toolkit::Rectangle> newRectangle(toolkit::Color fill, toolkit::Position at,
                                                 toolkit::Size size) {
  auto object = std::make_shared<toolkit::Rectangle>(fill);
  object->Move(at);
  object->Resize(size);
  return object;
}

}  // namespace

barGraphCanvas::barGraphCanvas(std::unique_ptr<const DiceStatistics> s, QWidget* parent)
    : toolkit::BaseWidget(parent), stats(std::move(s)) {}

std::unique_ptr<toolkit::WidgetRenderer> barGraphCanvas::CreateRenderer() {
  return std::make_unique<barGraphCanvasRenderer>(this);
}

std::unique_ptr<barGraphCanvas> newBarGraphCanvas(std::unique_ptr<const DiceStatistics> stats) {
  return std::make_unique<barGraphCanvas>(std::move(stats));
}

barGraphCanvasRenderer::barGraphCanvasRenderer(barGraphCanvas* g) : graph(g) {}

void barGraphCanvasRenderer::Destroy() {}

void barGraphCanvasRenderer::Layout(toolkit::Size size) {
  rebuild(std::max(size.Width, graph->GetSize().Width));
}

toolkit::Size barGraphCanvasRenderer::MinSize() {
  return {drawingWidth, drawingHeight};
}

const std::vector<toolkit::DrawnObject>& barGraphCanvasRenderer::Objects() {
  return objects;
}

void barGraphCanvasRenderer::Refresh() {
  rebuild(graph->GetSize().Width);
}

void barGraphCanvasRenderer::rebuild(float visibleWidth) {
  objects = {};
  const DiceStatistics* stats = graph->stats.get();
  if (stats == nullptr || stats->Results.empty()) return;

  const std::vector<std::int64_t> outcomes = stats->GetSortedOutcomes();
  const std::size_t n = outcomes.size();

  const double maxPercentage = stats->GetMaxPercentage();
  double roundedMaxPercent = std::ceil(maxPercentage / 5) * 5;
  if (roundedMaxPercent < 5) roundedMaxPercent = 5;

  const float xAxisY = topPadding + graphHeight;
  objects.push_back(newRectangle(backgroundColor, {0, 0}, {drawingWidth, drawingHeight}));
  objects.push_back(newLine({leftPadding, topPadding}, {leftPadding, xAxisY}, 2));
  objects.push_back(newLine({leftPadding, xAxisY}, {leftPadding + graphWidth, xAxisY}, 2));
  objects.push_back(newText("Probability Distribution", 16, {leftPadding, 5}));
  objects.push_back(newText("Range: " + std::to_string(stats->MinValue) + " to " +
                                std::to_string(stats->MaxValue) +
                                "  |  Total Outcomes: " + std::to_string(stats->Total),
                            11, {leftPadding, 22}));
  objects.push_back(newText("Average: " + fixedText(stats->Average, 2) +
                                "  |  Most Common: " + std::to_string(stats->MostCommon),
                            11, {leftPadding, 36}));
  objects.push_back(newText("Probability (%)", 12, {15, 232.5}));
  objects.push_back(newText("Result Value", 12, {460, 520}));

  // The percentages of a sound record never exceed 100. Counts that wrapped
  // while the statistics were summed can give any percentage, infinity
  // included, and counting ticks to the top of such a scale would never end;
  // the ticks then stop at 100 percent.
  const int numYTicks = static_cast<int>(std::min(roundedMaxPercent, 100.0) / 5) + 1;
  for (int i = 0; i < numYTicks; ++i) {
    const double percent = 5.0 * i;
    const float yPos = xAxisY - static_cast<float>(percent / roundedMaxPercent) * graphHeight;
    objects.push_back(newLine({leftPadding - 5, yPos}, {leftPadding, yPos}, 1));
    objects.push_back(newText(fixedText(percent, 0) + "%", 10, {50, yPos - 7}));
  }

  const float barSpacing = 2;
  float barWidth = (graphWidth - barSpacing * static_cast<float>(n + 1)) / static_cast<float>(n);
  if (barWidth < 2) barWidth = 2;
  const std::size_t labelStep =
      static_cast<std::size_t>(calculateLabelStep(graphWidth, static_cast<int>(n)));

  auto xPosOf = [&](std::size_t i) {
    return leftPadding + barSpacing + static_cast<float>(i) * (barWidth + barSpacing);
  };
  auto labelled = [&](std::size_t i) {
    const bool showIntermediate = i % labelStep == 0 && i + labelStep < n;
    return i == 0 || i == n - 1 || showIntermediate;
  };
  auto addBar = [&](std::size_t i) {
    const auto found = stats->Percentages.find(outcomes[i]);
    const double percentage = found == stats->Percentages.end() ? 0 : found->second;
    const float barHeight =
        static_cast<float>(percentage) / static_cast<float>(roundedMaxPercent) * graphHeight;
    objects.push_back(
        newRectangle(barColor, {xPosOf(i), xAxisY - barHeight}, {barWidth, barHeight}));
  };
  auto addLabel = [&](std::size_t i) {
    auto label = newText(std::to_string(outcomes[i]), 10, {});
    label->alignment = toolkit::TextAlign::Center;
    const float w = label->MinSize().Width;
    label->Move({xPosOf(i) + barWidth / 2 - w / 2, xAxisY + 10});
    objects.push_back(std::move(label));
  };

  const float visibleRight = std::max(visibleWidth, drawingWidth);
  std::size_t i = 0;
  for (; i < n && xPosOf(i) < visibleRight; ++i) {
    addBar(i);
    if (labelled(i)) addLabel(i);
  }
  // The remaining bars start right of what the widget shows and cannot be
  // seen until it grows, which lays it out and rebuilds the drawing, so they
  // are left out: with a million outcomes nearly all of them are. Their
  // labels, a couple of dozen at most, are drawn all the same.
  if (i < n) {
    for (std::size_t j = (i + labelStep - 1) / labelStep * labelStep; j + labelStep < n;
         j += labelStep)
      addLabel(j);
    addLabel(n - 1);
  }
}

int calculateLabelStep(float graphWidth, int numBars) {
  const int maxLabels = std::max(1, static_cast<int>(graphWidth / labelWidthEstimate));
  const int labelStep =
      static_cast<int>(std::ceil(static_cast<double>(numBars) / static_cast<double>(maxLabels)));
  return std::max(1, labelStep);
}

void ShowStatisticsWindow(std::string_view expression) {
  auto stats = CalculateDiceStatistics(expression);
  if (!stats) {
    // Standard output is often a pipe for a GUI program, so the line is
    // flushed at once rather than when the program ends.
    std::cout << "Error calculating statistics: " << stats.error().message << '\n' << std::flush;
    return;
  }
  auto graph = newBarGraphCanvas(std::make_unique<const DiceStatistics>(std::move(*stats)));

  std::string title = "Statistics: ";
  title += expression;
  toolkit::Window* window = toolkit::App::Current()->NewWindow(title);
  window->SetContent(graph.release());
  window->Resize({barGraphCanvasRenderer::drawingWidth, barGraphCanvasRenderer::drawingHeight});
  window->Show();
}

}  // namespace kestrune
