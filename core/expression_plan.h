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

#include "core/algebra.h"
#include "core/dice_term.h"
#include "core/selector.h"

namespace kestrune {

enum class StepKind : std::uint8_t {
  number,   // a constant: `index` into the plan's numbers
  dice,     // a dice term: `index` into the plan's terms
  combine,  // the two distributions before it, by `op`
  // The members before it, the last of them on top: `index` into the
  // plan's groups.
  group,
  compare,  // the two totals before it, by `op`, a dice::Compare: 1 or 0
  // The condition before it picks one of the two ranges of steps after it,
  // `index` into the plan's branches; the step after them follows.
  conditional,
  // The roll before it bound to a name, `index` into the plan's bindings;
  // the body's steps follow it, counted or rolled once for each value.
  bind,
  name,  // the value bound to slot `index`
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

// A group: how many members it has (each a range of steps, counted before
// the group step), how many copies each stands for, and what its value
// adds: the selected members, or the net successes of them.
struct PlanGroup {
  std::vector<std::int64_t> copies;  // of each member, in order
  Selector selector;
  bool counted = false;  // a success point follows the group
  dice::Modifiers points;
  bool repeat = false;  // N#A written alone
};

// The two branches after a conditional step: `whenTrue` steps, then
// `whenFalse` steps.
struct PlanBranches {
  std::uint32_t whenTrue = 0;
  std::uint32_t whenFalse = 0;
};

// A binding: the slot its body reads, and how many steps the body takes.
struct PlanBinding {
  std::string_view name;
  std::uint32_t slot = 0;
  std::uint32_t body = 0;
};

// Terms written alike are read once and kept once, so a long text of one
// term repeated holds one.
struct ExpressionPlan {
  std::string_view text;
  std::vector<PlanStep> steps;
  std::vector<DiceTerm> terms;
  std::vector<std::int64_t> numbers;
  std::vector<PlanGroup> groups = {};
  std::vector<PlanBranches> branches = {};
  std::vector<PlanBinding> bindings = {};

  std::string_view textOf(const PlanStep& step) const {
    return text.substr(step.start, step.end - step.start);
  }
};

}  // namespace kestrune
