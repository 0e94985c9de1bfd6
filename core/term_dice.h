#pragma once

// One die of a dice term of an analysis, as the cost model reads it and the
// counting counts it: its faces, reroll and explosion, by value or by what a
// count of successes makes of it.

#include <cstdint>
#include <type_traits>

#include "core/bounds.h"
#include "core/dice_counts.h"

namespace kestrune::termdice {

// Some but not all of the chains of dice compared one by one are kept, by
// their values: they are counted by their values and their nets at once.
inline bool keptChains(const SizedTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  return term.selected && m.counted && m.explode && !m.compound && term.kept > 0 &&
         term.kept < term.count;
}

// A weighted sum of dice whose die fits 64 bits: in wide counts, the power of
// that die.
inline bool summedAsPower(const SizedTerm& term) {
  return term.dieFits && term.count > 1 && !term.uniformSum && term.modifier.empty() &&
         !term.selected;
}

// What a value of a die counts under a count of successes.
inline auto netOf(const dice::Modifiers& m) {
  return [&m](Int128 v) { return Int128{m.net(static_cast<std::int64_t>(v))}; };
}

// One die of a weighted term, its reroll and its explosion, in C, by the
// value of each die or chain, or by what `contribute` makes of each die
// compared on its own (a count of successes of dice exploding one by one).
template <class C, class Contribute>
dice::Counts<C> dieOf(const SizedTerm& term, Contribute contribute) {
  const dice::Modifiers& m = term.modifiers;
  dice::Counts<C> die = dice::faceCounts<C>(term.faces);
  die = dice::rerolledCounts(die, m);
  if (m.counted && m.explode && !m.compound)
    return dice::explodedCounts(die, m, term.depth, contribute);
  return dice::explodedCounts(die, m, term.depth);
}

// One die as the term adds it: by its value, or by its net successes. Under
// a selector a die keeps its value, by which the dice are chosen.
template <class C>
dice::Counts<C> dieOf(const SizedTerm& term) {
  const dice::Modifiers& m = term.modifiers;
  dice::Counts<C> die = dieOf<C>(term, netOf(m));
  if (m.counted && !(m.explode && !m.compound) && !term.selected)
    die = dice::mappedCounts(die, netOf(m));
  return die;
}

// One die of a count of successes under a selector: by the value of its
// chain, by which the dice are chosen, and by what `contribute` makes of each
// die compared on its own, or of the chain as a whole for !!.
template <class C, class Contribute>
dice::JointCounts<C> jointDieOf(const SizedTerm& term, Contribute contribute) {
  const dice::Modifiers& m = term.modifiers;
  dice::Counts<C> die = dice::rerolledCounts(dice::faceCounts<C>(term.faces), m);
  if (m.explode && !m.compound) return dice::explodedJointCounts(die, m, term.depth, contribute);
  return dice::jointOf(dice::explodedCounts(die, m, term.depth), contribute);
}

// The same die in C, counted in 64 bits where its cases fit them.
template <class C, class Contribute>
dice::JointCounts<C> jointDieIn(const SizedTerm& term, Contribute contribute) {
  if constexpr (!std::is_same_v<C, std::uint64_t>) {
    if (term.dieFits) return dice::widened<C>(jointDieOf<std::uint64_t>(term, contribute));
  }
  return jointDieOf<C>(term, contribute);
}

}  // namespace kestrune::termdice
