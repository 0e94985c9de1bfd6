/*
 * Rolls a plan once, working out the value and the text shown for it together. The steps run in
 * postfix order: a walk over a range of steps pushes each result on an operand stack, and
 * operations, groups, conditionals and bindings pop what they need. Conditionals, bindings and
 * repeated group members start a nested walk over their own steps, with a fresh stack but the same
 * roller. The roller thus shares one dice allowance, one member allowance, one set of bound values
 * and one growing record of terms, groups and bindings. The first error ends the whole roll.
 */
#include "core/plan_roll.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/algebra.h"
#include "core/roll_parts.h"
#include "core/text.h"

namespace kestrune {
namespace {

std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// The most members one roll may roll over all its groups and repeats, each
// copy one: every member is shown, as every die is.
constexpr std::int64_t maxMembersPerRoll = maxDicePerRoll;

// A part rolled: its value, how it is shown, the span of text it stands
// for, the first step it was rolled from and the terms it threw.
struct Part {
  double value = 0;
  std::string shown;
  // Filled in by range once the step has returned, so step itself must not rely on its own part's
  // span.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // A group rolls a repeated member again from here, so an operation takes over the value of its
  // first operand.
  std::size_t from = 0;
  // Half-open range of indices into the roll's terms, covering those of nested parts too.
  std::size_t termsFrom = 0;
  std::size_t termsTo = 0;
  bool bare = true;  // one term, number, name or group, shown without its value
};

bool holds(dice::Compare op, double a, double b) {
  switch (op) {
    case dice::Compare::equal:
      return a == b;
    case dice::Compare::less:
      return a < b;
    case dice::Compare::lessOrEqual:
      return a <= b;
    case dice::Compare::greater:
      return a > b;
    case dice::Compare::greaterOrEqual:
      return a >= b;
  }
  return false;
}

bool meets(const dice::ComparePoint& point, double value) {
  return holds(point.op, value, static_cast<double>(point.n));
}

// False for an empty list.
bool meetsAny(const std::vector<dice::ComparePoint>& points, double value) {
  return std::ranges::any_of(points, [&](const auto& p) { return meets(p, value); });
}

// Which members a selector keeps, the earlier of equal members first.
std::vector<bool> keptMembers(const std::vector<double>& values, Selector selector) {
  const auto count = static_cast<std::int64_t>(values.size());
  if (selector.selection == Selection::all) return std::vector<bool>(values.size(), true);
  // Dropping the lowest is keeping the highest of the rest, so each drop is turned into a keep
  // from the opposite end. Dropping the lowest 1 of 3, 5, 3 keeps 2 from the order 5, first 3,
  // second 3, and the second 3 goes.
  bool highest =
      selector.selection == Selection::keepHighest || selector.selection == Selection::dropLowest;
  std::int64_t keep =
      selector.selection == Selection::keepHighest || selector.selection == Selection::keepLowest
          ? selector.n
          : count - selector.n;
  // A selector may ask for more members than there are: dropping 5 of 3 gives -2, which becomes 0,
  // and keeping 5 of 3 becomes 3.
  keep = std::clamp<std::int64_t>(keep, 0, count);
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return highest ? values[a] > values[b] : values[a] < values[b];
  });
  std::vector<bool> kept(values.size(), false);
  for (std::int64_t i = 0; i < keep; ++i)
    kept[order[static_cast<std::size_t>(i)]] = true;
  return kept;
}

// The state of one roll. It holds the plan by reference, so the plan must outlive it.
struct Roller {
  const ExpressionPlan& plan;
  DiceRoll roll = {};
  detail::RollAllowance left = {};
  // Counted down by every group, nested and repeated ones included, so the limit is on the whole
  // roll.
  std::int64_t members = maxMembersPerRoll;
  // Values of bound names, written by bind steps and read by name steps; sized before the first
  // step runs.
  std::vector<double> slots = {};

  std::string_view text(std::uint32_t from, std::uint32_t to) const {
    // An empty or reversed span gives empty text; without the test the unsigned difference would
    // wrap round.
    return from < to ? plan.text.substr(from, to - from) : std::string_view{};
  }

  std::expected<Part, Error> range(std::size_t begin, std::size_t end);
  std::expected<Part, Error> step(std::size_t& i, std::vector<Part>& operands);
  std::expected<Part, Error> group(const PlanStep& step, std::size_t at, std::vector<Part> rolled);
};

// Runs the steps from begin up to but not including end and returns the last part left. The range
// must hold at least one step that leaves a part.
std::expected<Part, Error> Roller::range(std::size_t begin, std::size_t end) {
  std::vector<Part> operands;
  for (std::size_t i = begin; i < end; ++i) {
    // Kept because step moves i past a branch or body it has run itself, while the span belongs to
    // the step that started.
    const std::size_t at = i;
    auto part = step(i, operands);
    if (!part) return part;
    part->start = plan.steps[at].start;
    part->end = plan.steps[at].end;
    operands.push_back(std::move(*part));
  }
  return std::move(operands.back());
}

std::expected<double, Error> combined(Combiner op, double a, double b) {
  switch (op) {
    case Combiner::add:
      return a + b;
    case Combiner::sub:
      return a - b;
    case Combiner::mult:
      return a * b;
    case Combiner::div:
      // Tested first because dividing doubles by zero would yield an infinity or NaN instead of an
      // error.
      if (b == 0) return fail("division by zero");
      return a / b;
    case Combiner::pow:
      return std::pow(a, b);
  }
  return a;
}

// Rolls the step at i, taking its operands off the stack. On return i is the last step used up, so
// the caller's increment lands on the next one.
std::expected<Part, Error> Roller::step(std::size_t& i, std::vector<Part>& operands) {
  const PlanStep& s = plan.steps[i];
  const std::size_t at = i;
  auto pop = [&] {
    Part top = std::move(operands.back());
    operands.pop_back();
    return top;
  };
  Part part;
  // Right for a step without operands; those with operands replace both starting points with the
  // first operand's.
  part.from = at;
  part.termsFrom = roll.terms.size();
  switch (s.kind) {
    case StepKind::number: {
      auto value = decimalValue(plan.textOf(s));
      if (!value) return std::unexpected(value.error());
      part.value = *value;
      part.shown = std::string(plan.textOf(s));
      break;
    }
    case StepKind::name:
      part.value = slots[s.index];
      part.shown = std::string(plan.textOf(s));
      break;
    case StepKind::dice: {
      auto thrown = detail::throwDiceTerm(plan.terms[s.index], left);
      if (!thrown) return std::unexpected(thrown.error());
      part.value = thrown->value;
      part.shown = std::move(thrown->shown);
      roll.terms.push_back(std::move(thrown->rolled));
      break;
    }
    case StepKind::combine:
    case StepKind::compare: {
      // The right operand was pushed last, so it comes off first: 7 - 2 pops 2, then 7.
      Part right = pop();
      Part first = pop();
      if (s.kind == StepKind::combine) {
        auto value = combined(s.combiner(), first.value, right.value);
        if (!value) return std::unexpected(value.error());
        part.value = *value;
      } else {
        part.value = holds(static_cast<dice::Compare>(s.op), first.value, right.value) ? 1 : 0;
      }
      // Appended to the left operand's text, so that a long run of
      // operations is shown in linear time.
      part.shown = std::string(text(s.start, first.start));
      // With no text before the left operand its string is moved, not copied, which keeps a long
      // run linear.
      if (part.shown.empty()) {
        part.shown = std::move(first.shown);
      } else {
        part.shown += first.shown;
      }
      part.shown.append(text(first.end, right.start)).append(right.shown);
      part.shown.append(text(right.end, s.end));
      part.from = first.from;
      part.termsFrom = first.termsFrom;
      part.bare = false;
      break;
    }
    case StepKind::group: {
      const std::size_t n = plan.groups[s.index].copies.size();
      // The members are the last operands, one for each entry in copies, and are taken in written
      // order. The resize then drops the emptied parts.
      std::vector<Part> rolled(std::make_move_iterator(operands.end() - static_cast<long>(n)),
                               std::make_move_iterator(operands.end()));
      operands.resize(operands.size() - n);
      auto g = group(s, at, std::move(rolled));
      if (!g) return g;
      part = std::move(*g);
      break;
    }
    case StepKind::conditional: {
      Part condition = pop();
      const PlanBranches& b = plan.branches[s.index];
      // Both branches follow this step, the true one first. For a step at 4 with branches of 3 and
      // 2 steps, they are 5 to 7 and 8 to 9. Only the chosen one is run, so the other throws no
      // dice.
      const std::size_t first = at + 1;
      const std::size_t second = first + b.whenTrue;
      const bool holds = condition.value != 0;
      auto branch = holds ? range(first, second) : range(second, second + b.whenFalse);
      if (!branch) return branch;
      const std::size_t question = plan.text.find('?', condition.end);
      // Keeps whatever stands between the condition and the question mark, less its outer spaces,
      // as the mark added below brings its own. With the false branch chosen, 1 > 3 ? 10 : 2 is
      // shown as 1 > 3 : 2.
      std::string_view before =
          trimSpacesAndTabs(text(condition.end, static_cast<std::uint32_t>(question)));
      part.shown = std::string(text(s.start, condition.start)) + condition.shown +
                   std::string(before) + (holds ? " ? " : " : ") + branch->shown;
      part.value = branch->value;
      part.from = condition.from;
      part.termsFrom = condition.termsFrom;
      part.bare = false;
      // Skips both branches, run or not; otherwise the caller would run them again as ordinary
      // steps.
      i += b.whenTrue + b.whenFalse;
      break;
    }
    case StepKind::bind: {
      Part bound = pop();
      const PlanBinding& b = plan.bindings[s.index];
      // Must be set before the body runs, since its name steps read the slot. A bind inside a
      // repeated member overwrites the slot and adds another record for each copy.
      slots[b.slot] = bound.value;
      roll.bindings.push_back({std::string(b.name), bound.value});
      auto body = range(at + 1, at + 1 + b.body);
      if (!body) return body;
      part.value = body->value;
      part.shown = std::string(text(s.start, bound.start)) + bound.shown +
                   std::string(text(bound.end, body->start)) + body->shown +
                   std::string(text(body->end, s.end));
      part.from = bound.from;
      part.termsFrom = bound.termsFrom;
      part.bare = false;
      i += b.body;
      break;
    }
  }
  // Taken last, so that it takes in terms thrown by a branch, a body or further copies.
  part.termsTo = roll.terms.size();
  return part;
}

// The members of a group as rolled, each copy of a repeated member rolled
// again from its steps.
std::expected<Part, Error> Roller::group(const PlanStep& s, std::size_t at,
                                         std::vector<Part> rolled) {
  const PlanGroup& g = plan.groups[s.index];
  std::vector<Part> all;
  for (std::size_t m = 0; m < rolled.size(); ++m) {
    // A member's steps end where the next one's begin, and the last one's at the group step. With
    // members from steps 0 and 3 and the group at 5, they are 0 to 2 and 3 to 4.
    const std::size_t to = m + 1 < rolled.size() ? rolled[m + 1].from : at;
    for (std::int64_t copy = 0; copy < g.copies[m]; ++copy) {
      if (--members < 0) {
        return fail("too many members: " + std::string(plan.textOf(s)) + " would roll more than " +
                    std::to_string(maxMembersPerRoll) + " in all");
      }
      // The first copy was already rolled by the walk that reached this group, so only later
      // copies run the steps again.
      if (copy == 0) {
        all.push_back(std::move(rolled[m]));
        continue;
      }
      auto again = range(all.back().from, to);
      if (!again) return again;
      again->from = all.back().from;
      all.push_back(std::move(*again));
    }
  }
  std::vector<double> values;
  for (const Part& member : all)
    values.push_back(member.value);
  // Selection runs over all copies of all members together, not within each repeated member.
  const std::vector<bool> kept = keptMembers(values, g.selector);
  RolledGroup record{std::string(plan.textOf(s)), 0, {}};
  Part part;
  part.shown = "{";
  for (std::size_t m = 0; m < all.size(); ++m) {
    const Part& member = all[m];
    std::string shown =
        member.bare ? member.shown : "(" + member.shown + " = " + formatResult(member.value) + ")";
    RolledMember data{std::string(text(member.start, member.end)),
                      member.value,
                      kept[m],
                      0,
                      member.termsFrom,
                      member.termsTo - member.termsFrom};
    // Dropped members are not tested and keep 0 successes.
    if (g.counted && kept[m]) {
      const dice::Modifiers& p = g.points;
      const bool success = meets(p.success, member.value);
      const bool twice = success && meetsAny(p.doubleOn, member.value);
      const bool failed = meetsAny(p.failOn, member.value);
      // Ranges from -1 to 2. A double counts only on a success, and a value that is both a plain
      // success and a failure comes to 0 and is marked with both signs.
      data.successes = (success ? (twice ? 2 : 1) : 0) - (failed ? 1 : 0);
      shown += success ? (twice ? "**" : "*") : "";
      shown += failed ? "x" : "";
    }
    if (m > 0) part.shown += ", ";
    // Keeping the highest two of 3, 5 and 2 shows {3, 5, [2]} and gives 8.
    part.shown += kept[m] ? shown : "[" + shown + "]";
    if (kept[m]) part.value += g.counted ? static_cast<double>(data.successes) : member.value;
    record.members.push_back(std::move(data));
  }
  part.shown += "}";
  if (!g.repeat) {
    // What follows the last closing brace is the group's own suffix, since braces of nested groups
    // close earlier.
    std::string_view written = plan.textOf(s);
    part.shown += written.substr(written.rfind('}') + 1);
  }
  record.value = part.value;
  // Groups nested in the members were recorded while those were rolled, so inner groups come
  // before outer ones.
  roll.groups.push_back(std::move(record));
  part.from = all.front().from;
  part.termsFrom = all.front().termsFrom;
  return part;
}

}  // namespace

// A scan of the raw text without parsing: a # or ? anywhere, a brace not directly after d, or let
// not directly after a lowercase letter. What follows let is not looked at, so letter counts but
// outlet does not.
bool writesCombiningForms(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#' || c == '?') return true;
    if (c == '{' && (i == 0 || text[i - 1] != 'd')) return true;
    if (c == 'l' && text.substr(i).starts_with("let") &&
        (i == 0 || text[i - 1] < 'a' || text[i - 1] > 'z'))
      return true;
  }
  return false;
}

std::expected<DiceRoll, Error> rollPlan(const ExpressionPlan& plan) {
  Roller roller{plan};
  // One slot for each binding, in place before any step can write or read one.
  roller.slots.resize(plan.bindings.size());
  auto rolled = roller.range(0, plan.steps.size());
  if (!rolled) return std::unexpected(rolled.error());
  roller.roll.result = rolled->value;
  // Text outside the last step's span is carried over as written.
  roller.roll.diceRolls = std::string(plan.text.substr(0, rolled->start)) + rolled->shown +
                          std::string(plan.text.substr(rolled->end));
  // A member of a local object is not moved on return by itself, so the move avoids copying the
  // whole record.
  return std::move(roller.roll);
}

}  // namespace kestrune
