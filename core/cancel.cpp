/*
 * Holds one control pointer per thread, which a scope sets and its end puts back, and tells a
 * cancelled analysis by its message alone.
 */
#include "core/cancel.h"

namespace kestrune {

namespace {
constexpr const char* cancelledMessage = "analysis cancelled";
}  // namespace

Error cancelledError() {
  return Error{cancelledMessage};
}

bool isCancelled(const Error& error) {
  return error.message == cancelledMessage;
}

AnalysisScope::AnalysisScope(const AnalysisControl& control) : outer_(detail::currentAnalysis) {
  detail::currentAnalysis = &control;
}

AnalysisScope::~AnalysisScope() {
  detail::currentAnalysis = outer_;
}

}  // namespace kestrune
