#pragma once

// The counts of one analysis behind one face. An analysis counts in 64 bits
// where its cases fit them and in WideCount beyond; a reader of its counts
// takes them from here, as texts and doubles, and never asks which. Only the
// kernels that need the concrete counts visit them.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "core/count.h"
#include "core/statistics.h"

namespace kestrune {

inline constexpr std::size_t allDigits = std::numeric_limits<std::size_t>::max();

// An exact count of cases, in the width its analysis counted in.
class CaseCount {
 public:
  CaseCount(std::int64_t count) : count_(count) {}
  CaseCount(WideCount count) : count_(std::move(count)) {}

  // Every digit while there are at most `maxDigits`, rounded with the
  // power of ten beyond: "36", "1.337 × 10^31".
  std::string text(std::size_t maxDigits = allDigits) const;

  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), count_);
  }

 private:
  std::variant<std::int64_t, WideCount> count_;
};

// A view of the counts of a record, which must outlive it: the results in
// ascending order, each one's cases and their exact total.
class Counts {
 public:
  explicit Counts(const DiceStatistics& stats) : stats_(&stats) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The i-th result and its cases, i below size().
  std::int64_t value(std::size_t i) const;
  CaseCount cases(std::size_t i) const;
  // The place of the result `value`, or size() where there is none.
  std::size_t indexOf(std::int64_t value) const;
  // The number of equally likely cases, exact at any size.
  CaseCount total() const;

  // Calls `f` with the results and their total in the counts of the
  // analysis: f(const DistributionOf<C>&, const C&).
  template <class F>
  decltype(auto) visit(F&& f) const {
    if (stats_->IsWide()) return f(stats_->WideResults, stats_->WideTotal);
    return f(stats_->Results, stats_->Total);
  }

 private:
  const DiceStatistics* stats_;
};

inline Counts countsOf(const DiceStatistics& stats) {
  return Counts(stats);
}

}  // namespace kestrune
