#pragma once

// What a statistics or comparison window shows while its analysis counts:
// that it is counting, for how long so far, how far it has come, and that
// Escape cancels. An analysis that answers within a moment opens its window
// straight with the answer, as if it had been counted on the spot.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/analysis.h"
#include "toolkit/app.h"
#include "toolkit/widget.h"

namespace kestrune {

// How long an analysis may take before its window opens to say it is
// counting: about as long as a person waits without noticing.
inline constexpr std::chrono::milliseconds countingShownAfter{100};

// What is known of an analysis that is still counting.
struct CountingState {
  double seconds = 0;
  std::int64_t steps = 0;       // booked for the expression being counted
  std::size_t expressions = 0;  // counted to the end, of a comparison
  std::size_t of = 1;           // expressions in all
};

// "Counting every case…", then what is known of the work, then the keys.
std::vector<std::string> countingLines(const CountingState& state);

// Fills its window while an analysis counts and lets it be cancelled. It
// holds the analysis: going, or being hidden with its window, stops it.
class CountingCanvas final : public toolkit::BaseWidget, public toolkit::Keyable {
 public:
  // It asks for the room of the answer it stands in for, `size`.
  CountingCanvas(std::shared_ptr<void> analysis, std::function<void()> stop,
                 const AnalysisProgress& progress, std::size_t expressions, toolkit::Size size,
                 toolkit::Color background, toolkit::Color ink, QWidget* parent = nullptr);
  ~CountingCanvas() override;

  std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override;
  // Escape and Ctrl+W close the window, which cancels the analysis.
  bool KeyDown(const toolkit::KeyEvent& event) override;

  CountingState State() const;
  toolkit::Color Ink() const { return ink_; }
  toolkit::Size AnswerSize() const { return size_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void stop();

  std::shared_ptr<void> analysis_;
  std::function<void()> stop_;
  const AnalysisProgress& progress_;
  std::size_t expressions_;
  toolkit::Size size_;
  toolkit::Color ink_;
  QElapsedTimer elapsed_;
  QTimer ticks_;
};

// Opens the window `title` with what `show` makes of the result of `work`,
// a widget or, where the analysis failed and `show` has said so, nothing:
// at once when the result comes within countingShownAfter, and otherwise
// with a CountingCanvas first, replaced by the result when it comes. A
// failure then closes the window again. `expressions` is the number of
// expressions counted, for the progress.
template <class Result>
void openWhenCounted(const std::string& title, std::size_t expressions,
                     typename BackgroundAnalysis<Result>::Work work,
                     std::function<QWidget*(Result&&)> show, toolkit::Size size,
                     toolkit::Color background, toolkit::Color ink) {
  auto analysis = std::make_shared<BackgroundAnalysis<Result>>(std::move(work));
  if (std::optional<Result> result = analysis->WaitFor(countingShownAfter)) {
    QWidget* content = show(std::move(*result));
    if (content == nullptr) return;
    toolkit::Window* window = toolkit::App::Current()->NewWindow(title);
    window->SetContent(content);
    window->Resize(size);
    window->Show();
    return;
  }
  toolkit::Window* window = toolkit::App::Current()->NewWindow(title);
  auto* counting = new CountingCanvas(
      analysis, [a = analysis.get()] { a->Stop(); }, analysis->Progress(), expressions, size,
      background, ink);
  // Delivered to the window rather than to the counting canvas, which the
  // answer replaces: a window may delete its old content at once.
  QPointer<CountingCanvas> waiting = counting;
  analysis->Deliver(window, [window, waiting, show = std::move(show)](Result&& result) {
    QWidget* content = show(std::move(result));
    if (content == nullptr) {
      window->close();
      return;
    }
    window->SetContent(content);
    content->setFocus();
    if (waiting != nullptr) waiting->deleteLater();
  });
  window->SetContent(counting);
  window->Resize(size);
  window->Show();
  counting->setFocus();
}

}  // namespace kestrune
