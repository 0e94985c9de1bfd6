#pragma once

// An analysis run on a thread of its own, so that the windows go on serving
// events while it counts. The worker touches nothing of the interface: it is
// given the text by value and hands its result back by value, on the thread
// of the widget that waits for it.

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "core/cancel.h"

namespace kestrune {

template <class Result>
class BackgroundAnalysis {
 public:
  using Work = std::function<Result(const AnalysisControl&)>;

  // Starts `work` at once.
  explicit BackgroundAnalysis(Work work) : state_(std::make_shared<State>()) {
    thread_ = std::jthread([state = state_, work = std::move(work)](std::stop_token stop) {
      Result result = work(AnalysisControl{stop, &state->progress});
      std::lock_guard lock(state->mutex);
      state->result = std::move(result);
      state->done.notify_all();
      if (state->receiver != nullptr) post(state);
    });
  }

  // Asks the work to stop and waits for its thread, which the counting
  // loops let go within milliseconds.
  ~BackgroundAnalysis() = default;

  BackgroundAnalysis(const BackgroundAnalysis&) = delete;
  BackgroundAnalysis& operator=(const BackgroundAnalysis&) = delete;

  // The result, if it comes within `limit`; after that it goes to Deliver.
  std::optional<Result> WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    if (!state_->done.wait_for(lock, limit, [&] { return state_->result.has_value(); }))
      return std::nullopt;
    return std::move(state_->result);
  }

  // Hands the result to `done` on the thread of `receiver` once it comes;
  // it is dropped if the receiver is deleted first. The receiver must
  // outlive this object, or Stop it before it goes.
  void Deliver(QObject* receiver, std::function<void(Result&&)> done) {
    std::lock_guard lock(state_->mutex);
    state_->receiver = receiver;
    state_->deliver = std::move(done);
    if (state_->result) post(state_);
  }

  // Asks the work to stop; its result, a cancellation, is not delivered.
  void Stop() {
    thread_.request_stop();
    std::lock_guard lock(state_->mutex);
    state_->receiver = nullptr;
    state_->deliver = nullptr;
  }

  const AnalysisProgress& Progress() const { return state_->progress; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;
    AnalysisProgress progress;
    QObject* receiver = nullptr;
    std::function<void(Result&&)> deliver;
  };

  // Queues the delivery on the receiver's thread; called with the mutex
  // held, while the receiver is alive.
  static void post(const std::shared_ptr<State>& state) {
    QMetaObject::invokeMethod(
        state->receiver,
        [state] {
          std::function<void(Result &&)> deliverTo;
          std::optional<Result> taken;
          {
            std::lock_guard lock(state->mutex);
            deliverTo = std::move(state->deliver);
            state->deliver = nullptr;
            taken = std::move(state->result);
          }
          if (deliverTo && taken) deliverTo(std::move(*taken));
        },
        Qt::QueuedConnection);
  }

  std::shared_ptr<State> state_;
  // Last, so that it is stopped and joined before the state goes.
  std::jthread thread_;
};

}  // namespace kestrune
