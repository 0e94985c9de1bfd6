#include "plotting.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bargraph.h"
#include "menu.h"
#include "text.h"

namespace kestrune {

namespace {

// Both windows draw in the statistics window's area and on its axes.
using Frame = barGraphCanvasRenderer;
constexpr float xAxisY = Frame::topPadding + Frame::graphHeight;

bool overlaps(toolkit::Text& a, toolkit::Text& b) {
  const toolkit::Size sa = a.MinSize();
  const toolkit::Size sb = b.MinSize();
  return a.position.X < b.position.X + sb.Width && b.position.X < a.position.X + sa.Width &&
         a.position.Y < b.position.Y + sb.Height && b.position.Y < a.position.Y + sa.Height;
}

}  // namespace

std::shared_ptr<toolkit::Text> newText(std::string text, float textSize, toolkit::Position at,
                                       toolkit::Color color) {
  auto object = std::make_shared<toolkit::Text>(std::move(text), color);
  object->textSize = textSize;
  object->Move(at);
  return object;
}

std::shared_ptr<toolkit::Line> newLine(toolkit::Position from, toolkit::Position to,
                                       float strokeWidth, toolkit::Color color) {
  auto object = std::make_shared<toolkit::Line>(color);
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

bool within(toolkit::Position at, toolkit::Position corner, toolkit::Size size) {
  return at.X >= corner.X && at.Y >= corner.Y && at.X <= corner.X + size.Width &&
         at.Y <= corner.Y + size.Height;
}

bool addPercentTicks(std::vector<toolkit::DrawnObject>& objects, double step, int decimals,
                     double top, toolkit::Text& caption, toolkit::Color color) {
  // The percentages of a sound record never exceed 100. Counts that wrapped
  // while the statistics were summed can give any percentage, infinity
  // included, and counting ticks to the top of such a scale would never end;
  // the ticks then stop at 100 percent.
  const int ticks = static_cast<int>(std::round(std::min(top, 100.0) / step)) + 1;
  bool covered = false;
  for (int i = 0; i < ticks; ++i) {
    const double percent = step * i;
    const float y = xAxisY - static_cast<float>(percent / top) * Frame::graphHeight;
    objects.push_back(newLine({Frame::leftPadding - 5, y}, {Frame::leftPadding, y}, 1, color));
    auto label = newText(fixedText(percent, decimals) + "%", 10, {50, y - 7}, color);
    covered = covered || overlaps(*label, caption);
    objects.push_back(std::move(label));
  }
  return covered;
}

void drawSlots(std::size_t n, std::size_t labelStep, float visibleRight,
               const std::function<float(std::size_t)>& slotX,
               const std::function<void(std::size_t)>& drawSlot,
               const std::function<void(std::size_t)>& drawLabel) {
  auto labelled = [&](std::size_t i) {
    const bool showIntermediate = i % labelStep == 0 && i + labelStep < n;
    return i == 0 || i == n - 1 || showIntermediate;
  };
  std::size_t i = 0;
  for (; i < n && slotX(i) < visibleRight; ++i) {
    drawSlot(i);
    if (labelled(i)) drawLabel(i);
  }
  // The remaining slots start right of what the widget shows and cannot be
  // seen until it grows, which lays it out and rebuilds the drawing, so they
  // are left out: with a million outcomes nearly all of them are. Their
  // labels, a couple of dozen at most, are drawn all the same.
  if (i < n) {
    for (std::size_t j = (i + labelStep - 1) / labelStep * labelStep; j + labelStep < n;
         j += labelStep)
      drawLabel(j);
    drawLabel(n - 1);
  }
}

std::shared_ptr<toolkit::Text> newValueLabel(std::int64_t value, float centreX,
                                             toolkit::Color color) {
  auto label = newText(std::to_string(value), 10, {}, color);
  label->alignment = toolkit::TextAlign::Center;
  const float w = label->MinSize().Width;
  label->Move({centreX - w / 2, xAxisY + 10});
  return label;
}

void showGraphMenu(QWidget* widget, toolkit::Position at, GraphMenu menu) {
  auto viewItem = [&menu](const char* label, const char* key, OddsView view) {
    return toolkit::MenuItem{.label = label,
                             .key = key,
                             .checked = menu.view == view,
                             .exclusive = true,
                             .action = [set = menu.setView, view] { set(view); }};
  };
  toolkit::ShowContextMenu(widget, at,
                           {
                               viewItem("Exactly", "E", OddsView::Exactly),
                               viewItem("At least", "A", OddsView::AtLeast),
                               viewItem("At most", "M", OddsView::AtMost),
                               {},
                               {.label = "Fit all results",
                                .key = "F",
                                .checkable = true,
                                .checked = menu.fitAll,
                                .action = menu.toggleFitAll},
                               {},
                               {.label = "Copy table", .key = "Ctrl+C", .action = menu.copyTable},
                               {.label = "Copy image", .action = menu.copyImage},
                           });
}

std::string copiedRowsRefusal(std::size_t rows) {
  return "Copy table: " + std::to_string(rows) +
         " results are more rows than a copied table holds (at most " +
         std::to_string(maxCopiedRows) + ")";
}

bool graphKeyDown(const toolkit::KeyEvent& event, const GraphKeys& keys) {
  using toolkit::KeyName;
  if (event.name == KeyName::Escape || (event.control && event.letter == 'w')) {
    keys.close();
    return true;
  }
  if (event.control) {
    if (event.letter != 'c') return false;
    keys.copyTable();
    return true;
  }
  switch (event.name) {
    case KeyName::Left:
      keys.step(-1);
      return true;
    case KeyName::Right:
      keys.step(1);
      return true;
    case KeyName::Home:
      keys.unhighlight();
      keys.step(1);
      return true;
    case KeyName::End:
      keys.unhighlight();
      keys.step(-1);
      return true;
    case KeyName::Menu:
      keys.openMenu();
      return true;
    case KeyName::Letter:
      break;
    default:
      return false;
  }
  switch (event.letter) {
    case 'e':
      keys.setView(OddsView::Exactly);
      return true;
    case 'a':
      keys.setView(OddsView::AtLeast);
      return true;
    case 'm':
      keys.setView(OddsView::AtMost);
      return true;
    case 'f':
      keys.toggleFitAll();
      return true;
    default:
      return false;
  }
}

void graphCanvas::pointAt(toolkit::Position at) {
  if (overSummary(at)) {
    Highlight(std::nullopt);
    ShowToolTip(at, SummaryReadout());
  } else if (const std::optional<std::size_t> slot = slotUnder(at)) {
    Highlight(*slot);
    ShowToolTip(at, Readout(*slot));
  } else {
    Highlight(std::nullopt);
    HideToolTip();
  }
}

void graphCanvas::Tapped(const toolkit::PointEvent& event) {
  pointAt(event.position);
}

void graphCanvas::TappedSecondary(const toolkit::PointEvent& event) {
  OpenMenu(event.position);
}

void graphCanvas::MouseIn(const toolkit::PointEvent& event) {
  pointAt(event.position);
}

void graphCanvas::MouseMoved(const toolkit::PointEvent& event) {
  pointAt(event.position);
}

void graphCanvas::MouseOut() {
  Highlight(std::nullopt);
  HideToolTip();
}

}  // namespace kestrune
