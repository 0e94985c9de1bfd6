/*
 * Turns the text of a dice term's faces and modifiers into checked structures and answers
 * questions about them. readFaces gives ranges of faces with running counts, and readModifiers
 * cuts its text into clauses, then tests them against those faces; readSuccesses adds the success,
 * failure and double points. Faces are handled as ranges throughout, never listed one by one, so a
 * die of thousands of millions of faces costs no more than a small one. The readers return their
 * errors through invalidTerm. explosionDepth works on modifiers already checked, as it relies on
 * some face not exploding.
 */
#include "core/dice.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/count.h"
#include "core/text.h"

namespace kestrune::dice {
namespace {

constexpr std::int64_t lowestInt = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t highestInt = std::numeric_limits<std::int64_t>::max();

// Malformed and out of range are kept apart because the readers word their errors differently for
// each.
enum class NumberFault { none, malformed, outOfRange };

// A whole number with an optional minus sign, nothing else.
std::pair<std::int64_t, NumberFault> wholeNumber(std::string_view text) {
  // The sign is set aside only for the digit check; the conversion below reads it again, so the
  // lowest 64-bit value is still accepted.
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || !std::ranges::all_of(digits, isDigit)) return {0, NumberFault::malformed};
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With nothing but digits left after the sign, the conversion can fail only by overflow.
  if (ec != std::errc() || end != text.data() + text.size()) return {0, NumberFault::outOfRange};
  return {value, NumberFault::none};
}

// Each entry of ends counts the faces up to and including its range: 1..3 and 10 give 3 and 4. The
// sum is in 64 bits, so callers must pass ranges whose faces fit; readFaces checks this first, and
// withoutMatching only removes faces.
Faces facesOf(std::vector<FaceRange> ranges, std::string shown) {
  Faces faces;
  faces.ranges = std::move(ranges);
  faces.shown = std::move(shown);
  std::int64_t total = 0;
  for (const FaceRange& range : faces.ranges) {
    total += range.hi - range.lo + 1;
    faces.ends.push_back(total);
  }
  return faces;
}

// The faces a compare point matches, as one run of whole numbers; an empty
// run has lo > hi.
FaceRange matchedRun(const ComparePoint& point) {
  switch (point.op) {
    case Compare::equal:
      return {point.n, point.n};
    case Compare::less:
      // Nothing is below the lowest integer, and n - 1 would overflow there, so the run is empty.
      // The greater case mirrors this at the other end.
      return point.n == lowestInt ? FaceRange{1, 0} : FaceRange{lowestInt, point.n - 1};
    case Compare::lessOrEqual:
      return {lowestInt, point.n};
    case Compare::greater:
      return point.n == highestInt ? FaceRange{1, 0} : FaceRange{point.n + 1, highestInt};
    case Compare::greaterOrEqual:
      return {point.n, highestInt};
  }
  return {1, 0};
}

// The order of the enumerators is the order in which modifiers must be written: readModifiers
// compares them with >, so rearranging them changes what is accepted.
enum class Kind { reroll, explosion, selector };

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::reroll:
      return "a reroll";
    case Kind::explosion:
      return "an explosion";
    case Kind::selector:
      return "a selector";
  }
  return "";
}

// One modifier of a run: its letters and what follows them up to the next
// modifier.
struct Clause {
  Kind kind = Kind::reroll;
  std::string_view letters;
  std::string_view op;
  std::string_view number;  // with its sign
};

// Reads one clause from `at`, which must be inside the run, and moves `at` past it by at least one
// character, so the caller's loop ends. "r1!>=5kh3" gives r with 1, ! with >= and 5, then kh with
// 3. A letter that starts neither a reroll nor an explosion is taken as a selector.
Clause nextClause(std::string_view run, std::size_t& at) {
  Clause clause;
  std::size_t start = at;
  if (run[at] == 'r') {
    clause.kind = Kind::reroll;
    at += at + 1 < run.size() && run[at + 1] == 'o' ? 2 : 1;
  } else if (run[at] == '!') {
    clause.kind = Kind::explosion;
    at += at + 1 < run.size() && run[at + 1] == '!' ? 2 : 1;
    // The p follows either form, so the letters can be !, !!, !p or !!p.
    if (at < run.size() && run[at] == 'p') ++at;
  } else {
    clause.kind = Kind::selector;
    at += at + 1 < run.size() && (run[at + 1] == 'h' || run[at + 1] == 'l') ? 2 : 1;
  }
  clause.letters = run.substr(start, at - start);
  std::size_t opStart = at;
  while (at < run.size() && (run[at] == '<' || run[at] == '>' || run[at] == '='))
    ++at;
  clause.op = run.substr(opStart, at - opStart);
  std::size_t numberStart = at;
  // A minus sign belongs to the number only after an operator, as in r<=-1.
  if (!clause.op.empty() && at < run.size() && run[at] == '-') ++at;
  while (at < run.size() && isDigit(run[at]))
    ++at;
  clause.number = run.substr(numberStart, at - numberStart);
  return clause;
}

// No operator means equality, so r1 reads as r=1. A mixed-up run such as =< gives nullopt, which
// the callers report as an error.
std::optional<Compare> compareOf(std::string_view op) {
  if (op.empty() || op == "=") return Compare::equal;
  if (op == "<") return Compare::less;
  if (op == "<=") return Compare::lessOrEqual;
  if (op == ">") return Compare::greater;
  if (op == ">=") return Compare::greaterOrEqual;
  return std::nullopt;
}

}  // namespace

// The unexpected result converts to any std::expected with this Error, so readers of different
// value types can all return it directly.
std::unexpected<Error> invalidTerm(std::string_view term, std::string_view reason) {
  return std::unexpected(
      Error{"invalid dice term: " + std::string(term) + " (" + std::string(reason) + ")"});
}

// Without ranges this gives the highest 64-bit integer, and highest() the lowest, so neither is a
// real face then.
std::int64_t Faces::lowest() const {
  std::int64_t low = highestInt;
  for (const FaceRange& range : ranges)
    low = std::min(low, range.lo);
  return low;
}

std::int64_t Faces::highest() const {
  std::int64_t high = lowestInt;
  for (const FaceRange& range : ranges)
    high = std::max(high, range.hi);
  return high;
}

// Finds the range by binary search on the running counts, index counting from 0 and staying below
// the number of faces. For 1..3 and 10, ends are 3 and 4: index 3 is past the first end, so it
// lands in the second range at offset 0, the face 10. An empty range is passed over, as its end
// equals the one before.
std::int64_t Faces::faceAt(std::int64_t index) const {
  auto range = static_cast<std::size_t>(std::ranges::upper_bound(ends, index) - ends.begin());
  std::int64_t before = range == 0 ? 0 : ends[range - 1];
  return ranges[range].lo + (index - before);
}

Faces numberedFaces(std::int64_t sides) {
  return facesOf({{1, sides}}, std::to_string(sides));
}

bool ComparePoint::matches(std::int64_t face) const {
  switch (op) {
    case Compare::equal:
      return face == n;
    case Compare::less:
      return face < n;
    case Compare::lessOrEqual:
      return face <= n;
    case Compare::greater:
      return face > n;
    case Compare::greaterOrEqual:
      return face >= n;
  }
  return false;
}

bool matchesAny(const std::vector<ComparePoint>& points, std::int64_t face) {
  return std::ranges::any_of(points, [&](const ComparePoint& p) { return p.matches(face); });
}

// Counts each value once however often it is listed, by sweeping the ranges in ascending order.
// `next` is the first value not yet counted: for 1..3 and 2..5 the first range adds 3, the second
// starts at 4 and adds 2, making 5.
std::int64_t distinctFaces(const Faces& faces) {
  std::vector<FaceRange> ranges = faces.ranges;
  std::ranges::sort(ranges, {}, &FaceRange::lo);
  Int128 distinct = 0, next = lowestInt;
  for (const FaceRange& range : ranges) {
    Int128 from = std::max<Int128>(next, range.lo);
    if (from <= range.hi) distinct += Int128{range.hi} - from + 1;
    // In 128 bits because one past the highest 64-bit integer must be representable; the maximum
    // keeps a range nested in an earlier one from moving `next` back.
    next = std::max<Int128>(next, Int128{range.hi} + 1);
  }
  return static_cast<std::int64_t>(distinct);
}

// Cuts the matched runs out of every range and keeps what lies between them, in the original order
// and with repeated faces still repeated. For 1..10 with =3 and >=8 it keeps 1..2 and 4..7. The
// result keeps the text of the original faces.
Faces withoutMatching(const Faces& faces, const std::vector<ComparePoint>& points) {
  std::vector<FaceRange> matched;
  for (const ComparePoint& point : points) {
    FaceRange run = matchedRun(point);
    if (run.lo <= run.hi) matched.push_back(run);
  }
  // The cut needs ascending runs: `from` only moves up, and the inner loop stops at the first run
  // that starts beyond the range.
  std::ranges::sort(matched, {}, &FaceRange::lo);
  std::vector<FaceRange> kept;
  for (const FaceRange& range : faces.ranges) {
    Int128 from = range.lo;
    for (const FaceRange& run : matched) {
      if (run.hi < from) continue;
      if (run.lo > range.hi) break;
      if (run.lo > from) kept.push_back({static_cast<std::int64_t>(from), run.lo - 1});
      // The maximum matters for overlapping runs, where a shorter one may end before `from`. The
      // step past a run with no upper bound needs the 128 bits.
      from = std::max<Int128>(from, Int128{run.hi} + 1);
    }
    if (from <= range.hi) kept.push_back({static_cast<std::int64_t>(from), range.hi});
  }
  return facesOf(std::move(kept), faces.shown);
}

// Faces count as often as they are listed, so =1 on {1,1,2,3} weighs 2. Subtracting what remains
// also counts a face met by several points only once.
std::int64_t matchingWeight(const Faces& faces, const std::vector<ComparePoint>& points) {
  return faces.total() - withoutMatching(faces, points).total();
}

std::expected<Faces, Error> readFaces(std::string_view sides, std::string_view term) {
  if (sides == "%") return facesOf({{1, 100}}, "%");
  if (sides == "F") return facesOf({{-1, 1}}, "F");
  if (!sides.starts_with('{') || !sides.ends_with('}') || sides.size() < 2)
    return invalidTerm(term, "faces are whole numbers, as in d{1,1,2,3}");
  std::string_view list = sides.substr(1, sides.size() - 2);
  if (trimSpacesAndTabs(list).empty())
    return invalidTerm(term, "a list of faces needs at least one face");
  std::vector<FaceRange> ranges;
  std::string shown = "{";
  Int128 total = 0;
  // The bound is <= so that a trailing comma yields one more, empty item, which is then refused as
  // malformed: {1,} is an error, not the single face 1.
  for (std::size_t from = 0; from <= list.size();) {
    std::size_t comma = std::min(list.find(',', from), list.size());
    std::string_view item = trimSpacesAndTabs(list.substr(from, comma - from));
    from = comma + 1;
    std::size_t dots = item.find("..");
    std::string_view loText = trimSpacesAndTabs(item.substr(0, dots));
    std::string_view hiText =
        dots == std::string_view::npos ? loText : trimSpacesAndTabs(item.substr(dots + 2));
    auto [lo, loFault] = wholeNumber(loText);
    auto [hi, hiFault] = wholeNumber(hiText);
    if (loFault == NumberFault::malformed || hiFault == NumberFault::malformed)
      return invalidTerm(term, "faces are whole numbers, as in d{1,1,2,3}");
    if (loFault != NumberFault::none || hiFault != NumberFault::none)
      return invalidTerm(term, "a face must fit in 64 bits");
    if (lo > hi) return invalidTerm(term, "a range of faces runs upwards, as in d{1..3}");
    // The range from the lowest to the highest 64-bit integer has 2^64 faces, so the sum is kept
    // in 128 bits and checked after each item, before facesOf adds the same sizes in 64.
    total += Int128{hi} - lo + 1;
    if (total > highestInt) return invalidTerm(term, "more faces than 64 bits can count");
    ranges.push_back({lo, hi});
    if (shown.size() > 1) shown += ",";
    // Written from the parsed numbers, so spaces and leading zeros vanish and { 01 .. 3 } is shown
    // as {1..3}; 2..2 is shown as 2.
    shown += std::to_string(lo);
    if (hi != lo) shown += ".." + std::to_string(hi);
  }
  return facesOf(std::move(ranges), shown + "}");
}

// A double point counts only on a face that succeeds, while a failure is taken off whether or not
// it does: with >=6f1 a 1 is worth -1, and a face meeting both points cancels to 0.
std::int64_t Modifiers::net(std::int64_t value) const {
  std::int64_t net = 0;
  if (success.matches(value)) net = matchesAny(doubleOn, value) ? 2 : 1;
  return net - (matchesAny(failOn, value) ? 1 : 0);
}

// Fills the success part of `modifiers` and appends its normal form to `shown`. An error in a
// later clause leaves the success point already written, so `modifiers` is meaningful only when
// the call succeeds.
std::expected<void, Error> readSuccesses(std::string_view point, std::string_view extras,
                                         bool withHighLow, std::string_view term,
                                         Modifiers& modifiers) {
  if (withHighLow) return invalidTerm(term, "H or L cannot go with a success count");
  if (point.empty())
    return invalidTerm(term,
                       "failures and double successes follow a success point, as in 8d10>=6f1");
  // The success point, then f and c clauses, each read as a modifier's
  // compare point is: an operator is needed only after the term.
  auto readPoint = [&](std::string_view text) -> std::expected<ComparePoint, Error> {
    std::size_t digits = text.find_first_not_of("<>=");
    std::string_view op = text.substr(0, digits == std::string_view::npos ? text.size() : digits);
    std::string_view number = text.substr(op.size());
    auto compare = compareOf(op);
    if (!compare || number.empty() || number == "-")
      return invalidTerm(term, "a compare point needs its number, as in !>=5");
    auto [n, fault] = wholeNumber(number);
    if (fault != NumberFault::none)
      return invalidTerm(term, "a compare point's number must fit in 64 bits");
    return ComparePoint{*compare, n};
  };
  auto success = readPoint(point);
  if (!success) return std::unexpected(success.error());
  modifiers.counted = true;
  modifiers.success = *success;
  modifiers.shown.append(point.substr(0, point.find_first_not_of("<>=")))
      .append(std::to_string(success->n));
  for (std::size_t at = 0; at < extras.size();) {
    char letter = extras[at];
    // A clause runs up to the next f or c: f1c10 gives 1 to the failures and 10 to the doubles.
    std::size_t end = extras.find_first_of("fc", at + 1);
    end = end == std::string_view::npos ? extras.size() : end;
    std::string_view clause = extras.substr(at + 1, end - at - 1);
    at = end;
    std::vector<ComparePoint>& points = letter == 'f' ? modifiers.failOn : modifiers.doubleOn;
    if (!points.empty()) {
      return invalidTerm(
          term, letter == 'f' ? "one failure point at most" : "one double-success point at most");
    }
    auto read = readPoint(clause);
    if (!read) return std::unexpected(read.error());
    points.push_back(*read);
    modifiers.shown.append(1, letter)
        .append(clause.substr(0, clause.find_first_not_of("<>=")))
        .append(std::to_string(read->n));
  }
  return {};
}

// Gives the faces a die can stop on. Rerolling until nothing matches removes the matched faces, so
// d6r1 settles on 2..6; after a single reroll the second throw stands whatever it shows, so all
// faces stay.
Faces settledFaces(const Faces& faces, const Modifiers& modifiers) {
  if (modifiers.reroll.empty() || modifiers.rerollOnce) return faces;
  return withoutMatching(faces, modifiers.reroll);
}

// Reads the clauses from left to right, then checks them against the faces. The checks wait for
// the end because rerolls may join and because an explosion depends on what the rerolls leave.
std::expected<Modifiers, Error> readModifiers(std::string_view run, const Faces& faces,
                                              std::int64_t count, bool withHighLow,
                                              std::string_view term) {
  Modifiers modifiers;
  std::optional<Kind> last;
  for (std::size_t at = 0; at < run.size();) {
    Clause clause = nextClause(run, at);
    if (withHighLow) {
      return invalidTerm(term, "H or L cannot go with " + std::string(kindName(clause.kind)));
    }
    if (last && *last > clause.kind)
      return invalidTerm(term, "a reroll, an explosion and a selector go in this order");
    if (last == clause.kind && clause.kind == Kind::selector)
      return invalidTerm(term, "one selector at most");
    if (last == clause.kind && clause.kind == Kind::explosion)
      return invalidTerm(term, "one explosion at most");
    bool once = clause.letters == "ro";
    // Only rerolls still reach this with a repeated kind, as the checks above return for the
    // others; r1ro2 is refused here.
    if (last == clause.kind && once != modifiers.rerollOnce)
      return invalidTerm(term, "rerolls join only of one kind, as in r1r2 or ro1ro2");
    last = clause.kind;

    if (clause.kind == Kind::selector) {
      if (!clause.op.empty() || clause.number.empty())
        return invalidTerm(term, "a selector needs its number, as in 4d6kh3");
      std::int64_t n = 0;
      if (std::from_chars(clause.number.data(), clause.number.data() + clause.number.size(), n)
              .ec != std::errc())
        n = highestInt;  // beyond 64 bits: every die, as any number of at least the count
      n = std::min(n, count);
      // A selector is stored as dice kept, whichever way it is written: 4d6dl1 keeps 4 - 1 = 3,
      // the highest. Dropping the lowest and keeping the highest are the same side, hence drop ==
      // lowest. A bare k reads as kh, and a bare d as dh.
      bool drop = clause.letters[0] == 'd', lowest = clause.letters.back() == 'l';
      modifiers.selected = true;
      modifiers.kept = drop ? count - n : n;
      modifiers.keepHighest = drop == lowest;
      std::string_view digits = clause.number;
      // Leading zeros go but one digit always stays: 007 becomes 7 and 000 becomes 0.
      digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
      modifiers.shown.append(clause.letters).append(digits);
      continue;
    }

    std::optional<ComparePoint> point;
    auto compare = compareOf(clause.op);
    if (!compare || (!clause.op.empty() && (clause.number.empty() || clause.number == "-")))
      return invalidTerm(term, "a compare point needs its number, as in !>=5");
    if (!clause.number.empty()) {
      auto [n, fault] = wholeNumber(clause.number);
      if (fault != NumberFault::none)
        return invalidTerm(term, "a compare point's number must fit in 64 bits");
      point = ComparePoint{*compare, n};
    }
    modifiers.shown.append(clause.letters);
    if (point) modifiers.shown.append(clause.op).append(std::to_string(point->n));
    if (clause.kind == Kind::reroll) {
      modifiers.rerollOnce = once;
      // A reroll without a point means the lowest face of the die.
      modifiers.reroll.push_back(point.value_or(ComparePoint{Compare::equal, faces.lowest()}));
    } else {
      modifiers.explode = true;
      modifiers.compound = clause.letters.starts_with("!!");
      modifiers.penetrate = clause.letters.ends_with('p');
      // Without a point the list stays empty for now, because the default depends on rerolls and
      // is filled in below.
      if (point) modifiers.explodeOn.push_back(*point);
    }
  }

  if (faces.total() == 0) return modifiers;  // no faces: nothing to match
  // A point that every face meets never lets the die stand; one that no
  // face meets does nothing, which is as surely a slip.
  if (!modifiers.reroll.empty() && matchingWeight(faces, modifiers.reroll) == faces.total())
    return invalidTerm(term, "the reroll matches every face");
  // Each point is tested alone, so one that matches nothing is an error even beside one that does:
  // d6r1r9 is refused.
  for (const ComparePoint& point : modifiers.reroll) {
    if (matchingWeight(faces, {point}) == 0) return invalidTerm(term, "the reroll matches no face");
  }
  if (modifiers.explode) {
    // The default is the highest face left after the rerolls, so d6r6! explodes on 5.
    Faces settled = settledFaces(faces, modifiers);
    if (modifiers.explodeOn.empty())
      modifiers.explodeOn.push_back({Compare::equal, settled.highest()});
    const std::int64_t exploding = matchingWeight(settled, modifiers.explodeOn);
    // A die that explodes on every face it can settle on would never stop, as d6r<6! would with
    // only the 6 left.
    if (exploding == settled.total()) return invalidTerm(term, "the explosion matches every face");
    if (exploding == 0) return invalidTerm(term, "the explosion matches no face");
  }
  return modifiers;
}

// Gives the smallest depth D for which more than D explosions in a row have a chance below one in
// 10^9. For d6! that is 11, since 6^12 is above 10^9 and 6^11 is not. Chances too close to 1 give
// a cap of ten million instead.
std::int64_t explosionDepth(const Faces& faces, const Modifiers& modifiers) {
  using Big = boost::multiprecision::cpp_int;
  if (!modifiers.explode) return 0;
  // The chance that a die explodes, exploding / total, over the cases of
  // the die after its reroll: a reroll once weighs every face by its second
  // throw.
  Faces settled = settledFaces(faces, modifiers);
  Big total = settled.total(), exploding = matchingWeight(settled, modifiers.explodeOn);
  if (modifiers.rerollOnce) {
    Big matched = matchingWeight(faces, modifiers.reroll);
    Faces stand = withoutMatching(faces, modifiers.reroll);
    Big standing = matchingWeight(stand, modifiers.explodeOn);
    // Either the first throw stands and explodes, paired with any second throw, or it is rerolled
    // and the second explodes. For d6ro1! that is 1 × 6 + 1 × 1 = 7 cases of 36.
    exploding = standing * total + exploding * matched;
    total *= total;
  }
  if (exploding == 0) return 0;
  // More than D explosions take D + 1 in a row: exploding^(D+1) of
  // total^(D+1) cases. The logarithms give D to within one; the exact test
  // settles it where the powers stay small enough to compute. The logarithm
  // of the chance is taken from the exact count of faces that stand, never
  // from a quotient that rounds to 1 (a die of ten thousand million faces
  // rerolled once explodes in all but one case in 10^20): it is below 0, so
  // the estimate is finite and positive, and bounded before it is cast.
  const Big standing = total - exploding;  // at least 1: not every face explodes
  const long double against = static_cast<long double>(standing) / static_cast<long double>(total);
  const long double estimate = std::floor(std::log(1e-9L) / std::log1p(-against));
  // Written as a negation so that a value that is not a number also takes the cap rather than
  // reaching the cast.
  if (!(estimate < 1e7L)) return 10'000'000;
  auto depth = static_cast<std::int64_t>(std::max(estimate, 0.0L));
  // Beyond this the powers are not computed, so the depth is the estimate itself and may be one
  // off.
  if (depth > 4000) return depth;
  auto below = [&](std::int64_t d) {
    auto n = static_cast<unsigned>(d + 1);
    // Multiplied out instead of divided, so the comparison is exact.
    return boost::multiprecision::pow(exploding, n) * 1'000'000'000 <
           boost::multiprecision::pow(total, n);
  };
  // Steps down while a smaller depth still passes, then up while the present one fails, so an
  // estimate off either way ends on the smallest depth that passes.
  while (depth > 0 && below(depth - 1))
    --depth;
  while (!below(depth))
    ++depth;
  return depth;
}

}  // namespace kestrune::dice
