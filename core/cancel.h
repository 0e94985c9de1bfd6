#pragma once

// Stopping an analysis from another thread, and what that thread can see of
// how far it has come. The program runs an analysis on a worker thread with
// an AnalysisScope around it; the counting loops and the booking of steps
// look at the request there, so the analysis stops within milliseconds of
// it. Without a scope a check is one thread-local read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "core/error.h"

namespace kestrune {

// Written by the thread that runs the analysis, read by any other.
struct AnalysisProgress {
  std::atomic<std::int64_t> steps = 0;        // of the expression being counted, booked so far
  std::atomic<std::int64_t> expressions = 0;  // of a comparison, those counted to the end
};

// What an analysis answers to: a request to stop, and where it tells how
// far it has come (may be absent).
struct AnalysisControl {
  std::stop_token stop;
  AnalysisProgress* progress = nullptr;
};

// The error of an analysis that stopped because it was asked to. Whoever
// asked knows why, so it is never shown.
Error cancelledError();
bool isCancelled(const Error& error);

// Makes `control` the one that the analyses on this thread answer to, for
// the life of the scope. Scopes nest.
class AnalysisScope {
 public:
  explicit AnalysisScope(const AnalysisControl& control);
  ~AnalysisScope();
  AnalysisScope(const AnalysisScope&) = delete;
  AnalysisScope& operator=(const AnalysisScope&) = delete;

 private:
  const AnalysisControl* outer_;
};

namespace detail {
// The control of the innermost scope on this thread, or null.
inline thread_local const AnalysisControl* currentAnalysis = nullptr;
}  // namespace detail

// Whether the analysis on this thread has been asked to stop. A loop that
// sees it leaves at once; what it made is thrown away.
inline bool stopRequested() {
  const AnalysisControl* control = detail::currentAnalysis;
  return control != nullptr && control->stop.stop_requested();
}

// A loop whose steps take a few nanoseconds each looks once in this many.
inline constexpr std::size_t stopCheckInterval = 1024;

// Tells the scope's caller the steps booked so far.
inline void reportSteps(std::int64_t steps) {
  const AnalysisControl* control = detail::currentAnalysis;
  if (control != nullptr && control->progress != nullptr)
    control->progress->steps.store(steps, std::memory_order_relaxed);
}

}  // namespace kestrune
