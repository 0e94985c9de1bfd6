#pragma once

// An expression of the statistics as read, before anything is counted: its
// steps in the order they are counted (each operand before its operator),
// with no count type. The cost model bounds it, the width of the counts is
// chosen from it once, and it is counted in one pass; a step that counts a
// part of it once for each value of another, or that picks between parts,
// takes a range of its steps.

#include <cstdint>
#include <string_view>
#include <vector>

#include "algebra.h"
#include "dice_term.h"

namespace kestrune {

enum class StepKind : std::uint8_t {
  number,   // a constant: `index` into the plan's numbers
  dice,     // a dice term: `index` into the plan's terms
  combine,  // the two distributions before it, by `op`
};

// One step, and the text it stands for in the expression: a term as
// written, or an operation with its operands, without the spaces and tabs
// around them.
struct PlanStep {
  StepKind kind = StepKind::number;
  std::uint8_t op = 0;  // a Combiner, in a byte: a text of a megabyte holds a million steps
  std::uint32_t index = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  Combiner combiner() const { return static_cast<Combiner>(op); }
};

// Terms written alike are read once and kept once, so a long text of one
// term repeated holds one.
struct ExpressionPlan {
  std::string_view text;
  std::vector<PlanStep> steps;
  std::vector<DiceTerm> terms;
  std::vector<std::int64_t> numbers;

  std::string_view textOf(const PlanStep& step) const {
    return text.substr(step.start, step.end - step.start);
  }
};

}  // namespace kestrune
