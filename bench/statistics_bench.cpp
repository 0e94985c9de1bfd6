// Exact statistics against the plain method they replace: every sequence of
// faces enumerated one by one, and every pair of entries combined through a
// hash map. Both run in this binary, so the ratios hold on any machine.
// The plain method runs only where it finishes in seconds; for the rest its
// cost follows from its per-leaf time (sides^count leaves).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/statistics.h"

namespace {

// The plain method counts in a hash map, one node per value.
using PlainMap = std::unordered_map<std::int64_t, std::int64_t>;

// Every sequence of faces, one by one, counted under the value `figure`
// gives it.
template <class Figure>
void enumerate(std::int64_t remaining, std::int64_t sides, std::vector<std::int64_t>& current,
               PlainMap& outcomes, Figure figure) {
  if (remaining == 0) {
    outcomes[figure(current)] += 1;
    return;
  }
  for (std::int64_t die = 1; die <= sides; ++die) {
    current.push_back(die);
    enumerate(remaining - 1, sides, current, outcomes, figure);
    current.pop_back();
  }
}

PlainMap plainDice(std::int64_t count, std::int64_t sides, bool highest = false) {
  PlainMap outcomes;
  std::vector<std::int64_t> current;
  if (highest) {
    enumerate(count, sides, current, outcomes, [](const std::vector<std::int64_t>& faces) {
      std::int64_t high = 0;
      for (std::int64_t f : faces)
        high = std::max(high, f);
      return high;
    });
  } else {
    enumerate(count, sides, current, outcomes, [](const std::vector<std::int64_t>& faces) {
      std::int64_t sum = 0;
      for (std::int64_t f : faces)
        sum += f;
      return sum;
    });
  }
  return outcomes;
}

// The highest `kept` of every sequence of faces, summed.
PlainMap plainKeptDice(std::int64_t count, std::int64_t sides, std::int64_t kept) {
  PlainMap outcomes;
  std::vector<std::int64_t> current;
  enumerate(count, sides, current, outcomes, [kept](std::vector<std::int64_t> faces) {
    std::sort(faces.begin(), faces.end(), std::greater<>());
    std::int64_t sum = 0;
    for (std::int64_t j = 0; j < kept; ++j)
      sum += faces[static_cast<std::size_t>(j)];
    return sum;
  });
  return outcomes;
}

template <class Rule>
PlainMap plainCombine(const PlainMap& a, const PlainMap& b, Rule rule) {
  PlainMap res;
  for (auto [valA, countA] : a) {
    for (auto [valB, countB] : b)
      res[rule(valA, valB)] += countA * countB;
  }
  return res;
}

PlainMap plainMult(const PlainMap& a, const PlainMap& b) {
  return plainCombine(a, b, [](std::int64_t x, std::int64_t y) { return x * y; });
}

PlainMap plainSub(const PlainMap& a, const PlainMap& b) {
  return plainCombine(a, b, [](std::int64_t x, std::int64_t y) { return x - y; });
}

PlainMap plainAdd(const PlainMap& a, const PlainMap& b) {
  return plainCombine(a, b, [](std::int64_t x, std::int64_t y) { return x + y; });
}

PlainMap plainDiv(const PlainMap& a, const PlainMap& b) {
  PlainMap res;
  for (auto [valA, countA] : a) {
    for (auto [valB, countB] : b) {
      if (valB != 0) res[valA / valB] += countA * countB;
    }
  }
  return res;
}

// Where enumerating every sequence of faces cannot finish, the plain method
// adds one die at a time through the double loop.
PlainMap plainDieByDie(std::int64_t count, std::int64_t sides) {
  PlainMap sum{{0, 1}};
  for (std::int64_t die = 0; die < count; ++die)
    sum = plainAdd(sum, plainDice(1, sides));
  return sum;
}

// The summary the statistics window needs, computed plainly from a result.
double plainSummary(const PlainMap& d) {
  std::int64_t total = 0, sum = 0;
  for (auto [value, count] : d) {
    total += count;
    sum += value * count;
  }
  std::unordered_map<std::int64_t, double> percentages;
  for (auto [value, count] : d)
    percentages[value] = static_cast<double>(count) / static_cast<double>(total) * 100;
  return static_cast<double>(sum) / static_cast<double>(total) + percentages.begin()->second;
}

void fast(benchmark::State& state, std::string expression) {
  for (auto _ : state) {
    auto stats = kestrune::CalculateDiceStatistics(expression);
    if (!stats) {
      state.SkipWithError(stats.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(stats->Average);
  }
}

// Accepted or refused, an analysis of any text answers within the bounds.
void hostileText(benchmark::State& state, const std::string& text) {
  bool accepted = false;
  for (auto _ : state) {
    auto stats = kestrune::CalculateDiceStatistics(text);
    accepted = stats.has_value();
    benchmark::DoNotOptimize(stats);
  }
  state.SetLabel(accepted ? "accepted" : "refused");
}

void plain(benchmark::State& state, std::function<PlainMap()> reference) {
  for (auto _ : state)
    benchmark::DoNotOptimize(plainSummary(reference()));
}

const std::vector<std::string> expressions = {
    // The figures compared with other exact dice libraries.
    "d1000000",
    "d1000*d1000",
    "d6*d6",
    "d6/d2",
    "3d6",
    "10d10-5d10",
    "d1000+d1000",
    // Dice terms and combinations of every kind.
    "8d6",
    "10d6",
    "24d6",
    "2d20H",
    "10d20H",
    "24d6L",
    "d6d6",
    "3d6*2d6",
    "9d100",
    // Among the slowest that the bounds accept, one of each way of
    // combining: a chain on the largest distribution (sliding sums), a
    // multiply-add of 390 million pairs, a table of sums and one of
    // quotients, sums and products far apart in the tally, and a million
    // powers. The last is a million products that a hash map with buckets
    // chosen by count took 39 s over.
    "d1000000+0+0+0+0+0+0+0+0+0+0+0+0+0+0+0+0+0",
    "(d9856+d9856)+(d9856+d9856)",
    "(2*d13824)+(3*d13824)",
    "d999999/d59",
    "(d1000*1056323)+(d1000*1056323000)",
    "(d1856*1000003)*d1856",
    "d1000000^1",
    "(719608342077-65219989518*(d2-1)+223235510121*(d2-1)-2754374979289*(d2-1))*d125000",
    // Products and powers merged a block at a time, one operand of one value
    // mapped, and more than a million results.
    "d200*d200*d200",
    "d300*d300*d300",
    "d2500*d2500",
    "d2000000",
    "d1000000*d2",
    "d500000*d3",
    "d1000000/d2",
    // Smaller relatives of the terms the plain method cannot finish.
    "6d20H",
    "6d10-5d10",
    "3d100",
};

// Counts beyond 64 bits, in GMP's integers: sums, differences, kept dice.
// scripts/compare-with-peer --bench runs them beside an exact dice library.
const std::vector<std::string> wideExpressions = {
    "25d6",      "40d6",       "10d100",    "20d6+20d6", "30d6-10d10", "20d20kh10",
    "100d6kh50", "20d100kh10", "50d20dl10", "1000d6",    "10d1000kh5", "1000d{1,1000}",
};

// Long texts built to cost the most per byte: numbers and dice terms that
// multiply, a megabyte of them accepted and four refused by the work bound.
std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string text;
  while (text.size() + piece.size() <= bytes)
    text += piece;
  return text;
}

// Kept dice, counted by order statistics; the last is among the slowest the
// bounds accept.
const std::vector<std::string> keptExpressions = {
    "4d6kh3", "8d10kh5", "10d20kl3", "24d6dl1", "13d20kh12", "6d8kh3", "3d20000kh2",
};

// Groups, repeats, comparisons, conditionals and bindings, end to end from
// the text; the peer they are measured against runs beside this binary
// (scripts/compare-with-peer --bench).
const std::vector<std::string> combiningExpressions = {
    "{d12,d10,d8,d8,d6}kh2",
    "{6#4d6kh3}kh1",
    "{10#3d6}kh3",
    "{d8!,d6!}kh1",
    "{4#(d20+5)}>=15",
    "let x = d20 in x = 20 ? 4d6+3 : x+5 >= 15 ? 2d6+3 : 0",
    "let x = 3d6 in x * x - x",
};

// Faces of their own, rerolls and explosions, counted die by die; the peer
// they are measured against runs beside this binary
// (scripts/compare-with-peer --bench).
const std::vector<std::string> weightedExpressions = {
    "3d6!",
    "10d6!",
    "5d10!!kh3",
    "8d6ro1",
    "20dF",
    "d6!>=5",
    "4d6r1kh3",
    "2d6!!p",
    "d%+d{0..9}",
    // Counts of successes: 30d10!10>=8 is "10 again".
    "10d10>=8",
    "10d10!10>=8",
    "30d10!10>=8",
    "20d6>=5f1",
    // Successes of kept dice: by order statistics over the dice's values, and
    // over chains that explode one die at a time.
    "12d6kh8>=5",
    "5d10!kh3>=8",
    // Faces far apart, counted by how the dice split among them.
    "25d{1,1000}",
    "29d{1,1000}",
    "10d{1,100,10000}",
    "2d{1,1000000}",
    "20d{0,1000000}",
    "5d{1..10,1000000}",
    // Kept chains in counts of eleven, sixteen and twenty-one limbs.
    "20d10!!kh10",
    "30d10!!kh15",
    "40d10!!kh20",
};

void registerAll() {
  for (const std::string& e : expressions) {
    benchmark::RegisterBenchmark(("fast/" + e).c_str(), fast, e)->Unit(benchmark::kMicrosecond);
  }
  auto plainOne = [](const char* name, std::function<PlainMap()> reference) {
    benchmark::RegisterBenchmark((std::string("plain/") + name).c_str(), plain, reference)
        ->Unit(benchmark::kMicrosecond);
  };
  plainOne("3d6", [] { return plainDice(3, 6); });
  plainOne("8d6", [] { return plainDice(8, 6); });
  plainOne("10d6", [] { return plainDice(10, 6); });
  plainOne("2d20H", [] { return plainDice(2, 20, true); });
  plainOne("6d20H", [] { return plainDice(6, 20, true); });
  plainOne("d6*d6", [] { return plainMult(plainDice(1, 6), plainDice(1, 6)); });
  plainOne("d6/d2", [] { return plainDiv(plainDice(1, 6), plainDice(1, 2)); });
  plainOne("10d10-5d10", [] { return plainSub(plainDieByDie(10, 10), plainDieByDie(5, 10)); });
  plainOne("d1000+d1000", [] { return plainAdd(plainDice(1, 1000), plainDice(1, 1000)); });
  plainOne("3d6*2d6", [] { return plainMult(plainDice(3, 6), plainDice(2, 6)); });
  plainOne("6d10-5d10", [] { return plainSub(plainDice(6, 10), plainDice(5, 10)); });
  plainOne("3d100", [] { return plainDice(3, 100); });
  plainOne("d1000000", [] { return plainDice(1, 1000000); });
  plainOne("d1000*d1000", [] { return plainMult(plainDice(1, 1000), plainDice(1, 1000)); });
  for (const std::string& e : keptExpressions) {
    benchmark::RegisterBenchmark(("fast/" + e).c_str(), fast, e)->Unit(benchmark::kMicrosecond);
  }
  for (const std::string& e : weightedExpressions) {
    benchmark::RegisterBenchmark(("fast/" + e).c_str(), fast, e)->Unit(benchmark::kMicrosecond);
  }
  for (const std::string& e : combiningExpressions) {
    benchmark::RegisterBenchmark(("fast/" + e).c_str(), fast, e)->Unit(benchmark::kMicrosecond);
  }
  for (const std::string& e : wideExpressions) {
    benchmark::RegisterBenchmark(("wide/" + e).c_str(), fast, e)->Unit(benchmark::kMicrosecond);
  }
  const std::pair<const char*, std::string> hostile[] = {
      {"megabyte of 1 1 1", repeated("1 ", 1 << 20) + "1"},
      {"megabyte of d1d1", repeated("d1", 1 << 20)},
      {"4 megabytes of 1 1 1", repeated("1 ", 4 << 20) + "1"},
      {"4 megabytes of d1d1", repeated("d1", 4 << 20)},
  };
  for (const auto& [name, text] : hostile) {
    benchmark::RegisterBenchmark((std::string("hostile/") + name).c_str(), hostileText, text)
        ->Unit(benchmark::kMillisecond);
  }
  plainOne("4d6kh3", [] { return plainKeptDice(4, 6, 3); });
  plainOne("6d8kh3", [] { return plainKeptDice(6, 8, 3); });
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
