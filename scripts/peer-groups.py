#!/usr/bin/env python3
"""Counts of groups, successes over them, comparisons, conditionals and
bindings by the peer library, one program a line, for the agreed figures of
tests/groups_test.cpp:

    name|total|value:count value:count ...

With --bench, the time of each speed shape's construction instead: the best
of several in a fresh process (the peer caches dice), and warm.

Run it from the worktree root: python3 scripts/peer-groups.py [--bench]
"""

import os
import subprocess
import sys
import time

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "peers",
                    "icepool")
sys.path.insert(0, PEER)

import icepool  # noqa: E402
from icepool import Die, Pool, d  # noqa: E402

# The depth an exploding member is followed to in the table (the bench
# uses the statistics' own depth).
DEPTH = 2


def nets(success, fail=None, double=None):
    """What one member counts: 1 on a success, 2 on a double, less 1 on a failure."""

    def net(v):
        n = 0
        if success(v):
            n = 2 if double is not None and double(v) else 1
        if fail is not None and fail(v):
            n -= 1
        return n

    return net


def kept_nets(pool, net):
    """The nets of the kept members of a pool, summed."""
    return pool.expand().map(lambda values: sum(net(v) for v in values))


def attack():
    return d(20).map(lambda x: (4 @ d(6) + 3) if x == 20 else ((2 @ d(6) + 3) if x + 5 >= 15 else 0))


PROGRAMS = [
    ("CortexPool", lambda: Pool([d(12), d(10), d(8), d(8), d(6)]).highest(2).sum()),
    ("BestOfSixScores", lambda: d(6).highest(4, 3).pool(6).highest(1).sum()),
    ("TenThreeD6KeepThree", lambda: (3 @ d(6)).pool(10).highest(3).sum()),
    ("Disadvantage", lambda: Pool([d(20), d(20)]).lowest(1).sum()),
    ("MixedDropLowest", lambda: Pool([d(8), d(6), d(4)]).highest(2).sum()),
    ("MixedDropHighest", lambda: Pool([d(10), d(10), d(6), d(6)]).lowest(3).sum()),
    ("SumBesideDie", lambda: icepool.highest(2 @ d(6), d(12))),
    ("WildDie", lambda: icepool.highest(d(8).explode(depth=DEPTH), d(6).explode(depth=DEPTH))),
    ("BelowZeroKeptLowest", lambda: Pool([d(6) - 3, d(6) - 3, d(4)]).lowest(2).sum()),
    ("GapsAndZeros", lambda: Pool([Die([0, 0, 5]), d(6), Die([-2, 9])]).highest(2).sum()),
    ("FourAttacks", lambda: 4 @ (d(20) + 5 >= 15)),
    ("KeptAttacks", lambda: kept_nets(Pool([d(20) + 5] * 3).highest(2), nets(lambda v: v >= 15))),
    ("PoolWithFailures",
     lambda: 5 @ d(10).map(nets(lambda v: v >= 8, fail=lambda v: v == 1))),
    ("MixedDoubles", lambda: kept_nets(
        Pool([d(10), d(8), d(6)]).highest(2), nets(lambda v: v >= 6, double=lambda v: v == 10))),
    ("LowestUnder", lambda: kept_nets(Pool([d(12), d(8), d(8)]).lowest(2), nets(lambda v: v < 4))),
    ("TotalReaches", lambda: (3 @ d(6) >= 10).map(lambda c: int(c))),
    ("HeadToHead", lambda: (d(20) >= d(20)).map(lambda c: int(c))),
    ("SumBelowDie", lambda: (2 @ d(6) < d(12)).map(lambda c: int(c))),
    ("EqualTotals", lambda: (4 @ d(6) == 3 @ d(8)).map(lambda c: int(c))),
    ("ConditionalDice", lambda: (d(6) >= 4).map(lambda c: d(6) if c else d(8))),
    ("ConditionalOnThree", lambda: (d(3) - 1).map(lambda c: 2 @ d(6) if c != 0 else d(4))),
    ("AttackThenDamage", attack),
    ("BoundSquare", lambda: (3 @ d(6)).map(lambda x: x * x - x)),
    ("BoundDiceCount", lambda: d(6).map(lambda x: x @ d(4))),
    ("BoundDifference", lambda: d(20).map(lambda x: x - x)),
    ("BestOfGroupSums", lambda: Pool([2 @ d(6), 2 @ d(6), d(12)]).highest(2).sum()),
]


def line(name, die):
    items = " ".join(f"{int(v)}:{q}" for v, q in die.items() if q != 0)
    return f"{name}|{die.denominator()}|{items}"


# The speed shapes, each a construction to time.
BENCH = {
    "{d12,d10,d8,d8,d6}kh2": "Pool([d(12), d(10), d(8), d(8), d(6)]).highest(2).sum()",
    "{6#4d6kh3}kh1": "d(6).highest(4, 3).pool(6).highest(1).sum()",
    "{10#3d6}kh3": "(3 @ d(6)).pool(10).highest(3).sum()",
    "{d8!,d6!}kh1": "icepool.highest(d(8).explode(depth=D8), d(6).explode(depth=D6))",
    "{4#(d20+5)}>=15": "4 @ (d(20) + 5 >= 15)",
    "attack": "d(20).map(lambda x: (4 @ d(6) + 3) if x == 20 else "
              "((2 @ d(6) + 3) if x + 5 >= 15 else 0))",
    "let x = 3d6 in x * x - x": "(3 @ d(6)).map(lambda x: x * x - x)",
}


def bench(depths):
    setup = f"import icepool\nfrom icepool import Die, Pool, d\nD8 = {depths[0]}\nD6 = {depths[1]}\n"
    for name, construction in BENCH.items():
        fresh = []
        for _ in range(3):
            code = (setup + "import time\nt = time.perf_counter()\nx = " + construction +
                    "\nprint(time.perf_counter() - t)")
            out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                 env={**os.environ, "PYTHONPATH": PEER}, check=True)
            fresh.append(float(out.stdout))
        scope = {}
        exec(setup, scope)
        warm = []
        for _ in range(5):
            t = time.perf_counter()
            eval(construction, scope)
            warm.append(time.perf_counter() - t)
        print(f"{name}|fresh {min(fresh) * 1e6:.0f} us|warm {min(warm) * 1e6:.0f} us")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--bench":
        depths = [int(x) for x in sys.argv[2:4]] if len(sys.argv) >= 4 else [10, 12]
        bench(depths)
    else:
        for name, program in PROGRAMS:
            print(line(name, program()))
