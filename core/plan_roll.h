#pragma once

// Rolling a plan: the forms that combine whole rolls (groups, repeats,
// comparisons of totals, conditionals and bindings) rolled step by step, as
// calculations.h shows them.

#include <expected>

#include "core/calculations.h"
#include "core/error.h"
#include "core/expression_plan.h"

namespace kestrune {

// Whether `text` writes one of the forms that combine whole rolls, so that
// a roll reads it by the plan's grammar.
bool writesCombiningForms(std::string_view text);

// Every step of `plan`, read in the roll dialect, rolled: its value, the
// account of every part and its terms, groups and bindings as data.
std::expected<DiceRoll, Error> rollPlan(const ExpressionPlan& plan);

}  // namespace kestrune
