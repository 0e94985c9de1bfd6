#include "app/counting.h"

#include <QHideEvent>

#include "app/plotting.h"
#include "core/statistics.h"
#include "core/text.h"
#include "toolkit/accessible.h"

namespace kestrune {

namespace {

// The lines stand where the statistics window has its title and figures.
constexpr float left = 100;
constexpr float titleY = 5;
constexpr float firstLineY = 36;
constexpr float lineSpacing = 18;
// The time and the work shown are brought up to date this often.
constexpr int refreshMilliseconds = 100;

std::string millions(std::int64_t steps) {
  return std::to_string((steps + 500'000) / 1'000'000) + " million";
}

// What a screen reader says of the view: its lines, one after the other.
std::string spokenLines(const std::vector<std::string>& lines) {
  std::string said;
  for (const std::string& line : lines)
    said += (said.empty() ? "" : "; ") + line;
  return said;
}

class CountingRenderer final : public toolkit::WidgetRenderer {
 public:
  explicit CountingRenderer(CountingCanvas* canvas) : canvas_(canvas) {}

  void Destroy() override {}
  void Layout(toolkit::Size) override { Refresh(); }
  toolkit::Size MinSize() override { return canvas_->AnswerSize(); }
  const std::vector<toolkit::DrawnObject>& Objects() override { return objects_; }
  void Refresh() override {
    objects_.clear();
    const std::vector<std::string> lines = countingLines(canvas_->State());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool title = i == 0;
      const float y = title ? titleY : firstLineY + static_cast<float>(i - 1) * lineSpacing;
      objects_.push_back(newText(lines[i], title ? 16 : 11, {left, y}, canvas_->Ink()));
    }
  }

 private:
  CountingCanvas* canvas_;
  std::vector<toolkit::DrawnObject> objects_;
};

}  // namespace

std::vector<std::string> countingLines(const CountingState& state) {
  std::vector<std::string> lines = {"Counting every case\u2026"};
  std::string progress;
  if (state.of > 1) {
    progress = "Expression " + std::to_string(std::min(state.expressions + 1, state.of)) + " of " +
               std::to_string(state.of) + "  |  ";
  }
  progress += "Time so far: " + fixedText(state.seconds, 1) + " s";
  // Work is booked before it is done, so what has been booked has begun.
  progress +=
      "  |  Work begun: " + millions(state.steps) + " of at most " + millions(maxSteps) + " steps";
  lines.push_back(progress);
  lines.push_back("Escape or closing the window cancels");
  return lines;
}

CountingCanvas::CountingCanvas(std::shared_ptr<void> analysis, std::function<void()> stop,
                               const AnalysisProgress& progress, std::size_t expressions,
                               toolkit::Size size, toolkit::Color background, toolkit::Color ink,
                               QWidget* parent)
    : BaseWidget(parent),
      analysis_(std::move(analysis)),
      stop_(std::move(stop)),
      progress_(progress),
      expressions_(expressions),
      size_(size),
      ink_(ink) {
  SetFill(background);
  setFocusPolicy(Qt::StrongFocus);
  elapsed_.start();
  toolkit::SetAccessible(this, QAccessible::ProgressBar, "Counting every case");
  toolkit::SetAccessibleDescriber(this, [this] { return spokenLines(countingLines(State())); });
  ticks_.setInterval(refreshMilliseconds);
  QObject::connect(&ticks_, &QTimer::timeout, this, [this] { Refresh(); });
  ticks_.start();
}

CountingCanvas::~CountingCanvas() {
  // The analysis may still be counting: it stops before the thread is
  // waited for, so that going takes milliseconds.
  stop();
}

std::unique_ptr<toolkit::WidgetRenderer> CountingCanvas::CreateRenderer() {
  return std::make_unique<CountingRenderer>(this);
}

bool CountingCanvas::KeyDown(const toolkit::KeyEvent& event) {
  if (event.name == toolkit::KeyName::escape || (event.control && event.letter == 'w')) {
    window()->close();
    return true;
  }
  return false;
}

CountingState CountingCanvas::State() const {
  CountingState state;
  state.seconds = static_cast<double>(elapsed_.elapsed()) / 1000;
  state.steps = progress_.steps.load(std::memory_order_relaxed);
  state.expressions =
      static_cast<std::size_t>(progress_.expressions.load(std::memory_order_relaxed));
  state.of = expressions_;
  return state;
}

void CountingCanvas::hideEvent(QHideEvent* event) {
  // A window made small by the desktop hides its content too, and goes on
  // counting; one that is closed, or shows its answer, does not.
  if (!event->spontaneous()) stop();
  BaseWidget::hideEvent(event);
}

void CountingCanvas::stop() {
  ticks_.stop();
  if (stop_) stop_();
}

}  // namespace kestrune
