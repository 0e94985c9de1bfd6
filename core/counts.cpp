/*
 * Reads the results, cases and total of an analysis without telling the caller how wide its counts
 * are. Each method hands a generic lambda to visit, which runs it on the 64-bit or the wide map,
 * so both widths share one body.
 */
#include "core/counts.h"

namespace kestrune {

std::string CaseCount::text(std::size_t maxDigits) const {
  return visit([maxDigits](const auto& count) { return countTextWithin(count, maxDigits); });
}

std::size_t Counts::size() const {
  return visit([](const auto& results, const auto& /*total*/) { return results.size(); });
}

std::int64_t Counts::value(std::size_t i) const {
  return visit([i](const auto& results, const auto& /*total*/) { return results.nth(i)->first; });
}

CaseCount Counts::cases(std::size_t i) const {
  return visit([i](const auto& results, const auto& /*total*/) {
    return CaseCount(results.nth(i)->second);
  });
}

std::size_t Counts::indexOf(std::int64_t value) const {
  return visit([value](const auto& results, const auto& /*total*/) {
    const auto found = results.find(value);
    // A missing value gives size(), one past the last valid place, so test it before passing it on
    // to value or cases.
    return found == results.end() ? results.size() : results.index_of(found);
  });
}

CaseCount Counts::total() const {
  return visit([](const auto& /*results*/, const auto& total) { return CaseCount(total); });
}

}  // namespace kestrune
