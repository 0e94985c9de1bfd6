#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

// What a dice term says about one die beyond its count: its faces and the
// reroll, explosion and selector written after them. Both dialects write
// these the same way, so both read them here; each reads its own numbers and
// arithmetic around them.
namespace kestrune::dice {

// Every whole number from `lo` to `hi`, each once.
struct FaceRange {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};

// The faces of one die, each equally likely; a face listed twice weighs
// twice. `ends[i]` is the number of faces in ranges 0..i, so a draw finds its
// face by a search.
struct Faces {
  std::vector<FaceRange> ranges;
  std::vector<std::int64_t> ends;
  std::string shown;  // as the roll shows the sides: 6, %, F, {1..3,5}

  std::int64_t total() const { return ends.empty() ? 0 : ends.back(); }
  std::int64_t lowest() const;
  std::int64_t highest() const;
  // The face at `index` (0 <= index < total()), counting in the order written.
  std::int64_t faceAt(std::int64_t index) const;
};

// The faces 1 to `sides`.
Faces numberedFaces(std::int64_t sides);

enum class Compare { equal, less, lessOrEqual, greater, greaterOrEqual };

struct ComparePoint {
  Compare op = Compare::equal;
  std::int64_t n = 0;
  bool matches(std::int64_t face) const;
};

bool matchesAny(const std::vector<ComparePoint>& points, std::int64_t face);

// The number of different faces.
std::int64_t distinctFaces(const Faces& faces);

// The faces that match none of `points`, in the order written.
Faces withoutMatching(const Faces& faces, const std::vector<ComparePoint>& points);

// The number of faces, by weight, that match one of `points`.
std::int64_t matchingWeight(const Faces& faces, const std::vector<ComparePoint>& points);

struct Modifiers {
  // A reroll while a face matches `reroll`, or once when `rerollOnce`.
  std::vector<ComparePoint> reroll;
  bool rerollOnce = false;
  // An explosion on `explodeOn` (the highest face when none is written);
  // `compound` adds the chain into one die, `penetrate` takes 1 from every
  // added die.
  bool explode = false;
  bool compound = false;
  bool penetrate = false;
  std::vector<ComparePoint> explodeOn;
  // A selector keeps `kept` dice, the highest or the lowest.
  bool selected = false;
  std::int64_t kept = 0;
  bool keepHighest = true;
  // A count of successes: each die (each chain of a compound explosion)
  // that matches `success` counts 1, or 2 where it also matches
  // `doubleOn`, less 1 where it matches `failOn`.
  bool counted = false;
  ComparePoint success;
  std::vector<ComparePoint> failOn;
  std::vector<ComparePoint> doubleOn;
  // The modifiers as the roll shows them: numbers without leading zeros.
  std::string shown;

  bool any() const { return !reroll.empty() || explode || selected || counted; }
  // The net successes of one value.
  std::int64_t net(std::int64_t value) const;
  bool fails(std::int64_t value) const { return matchesAny(failOn, value); }
};

// The faces written after the d: digits, %, F or a braced list such as
// {1,1,2,3} or {-1..1}. `term` names the whole term in a message.
std::expected<Faces, Error> readFaces(std::string_view sides, std::string_view term);

// The run of modifiers written after the faces, checked for their order and
// their compare points against `faces`. `withHighLow` says that the term also
// carries an H or an L, which none of them may go with.
std::expected<Modifiers, Error> readModifiers(std::string_view run, const Faces& faces,
                                              std::int64_t count, bool withHighLow,
                                              std::string_view term);

// The success point written after a term and its modifiers (">=8") and the
// failure and double-success points after it ("f1", "c10"), read into
// `modifiers`. `withHighLow` says that the term carries an H or an L.
std::expected<void, Error> readSuccesses(std::string_view point, std::string_view extras,
                                         bool withHighLow, std::string_view term,
                                         Modifiers& modifiers);

// The faces one die can show once its reroll has settled: without the matching
// faces for a reroll while they match, all of them otherwise.
Faces settledFaces(const Faces& faces, const Modifiers& modifiers);

// The depth the statistics follow an explosion to: the fewest explosions D
// for which one die explodes more than D times in less than one case in a
// billion. 0 where the die never explodes.
std::int64_t explosionDepth(const Faces& faces, const Modifiers& modifiers);

// The most explosions a roll follows on one die, and the most rerolls it
// shows of one die (a roll shows at most as many as it may throw dice); past
// them the last die stands, or is drawn from the faces a reroll keeps.
inline constexpr int maxExplosions = 100;
inline constexpr int maxRerollsShown = 100;

std::unexpected<Error> invalidTerm(std::string_view term, std::string_view reason);

}  // namespace kestrune::dice
