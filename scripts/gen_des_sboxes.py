#!/usr/bin/env python3
"""Generates net/src/netdessbox.h: the eight DES S-boxes as straight-line
sequences of two-input logic operations (and, or, xor, and-not, not) for the
bitsliced cipher of net/src/netdes.cpp.

Run by hand and commit the output (clang-format is run over it):

    scripts/gen_des_sboxes.py [TRIES]   # TRIES seeded searches per box, default 60

Every function of the six inputs is a 64-bit truth table (bit i: the value at
input i, input x0 the most significant bit of i).  An output is built from
the pool of functions computed so far: one gate over two pool members when
that suffices, else a decomposition on one input v with cofactors f0, f1
(f = f0 ^ (v & (f0 ^ f1)) and its simpler forms when a cofactor is constant,
complementary or contained in the other), or an xor with a pool member that
leaves a function of fewer inputs.  The search takes the cheapest choice by
an estimate that ignores sharing between the two halves, breaking ties at
random; each try builds the four outputs in a random order, and the try with
the fewest gates is kept.  Every circuit is checked against the S-box before
it is written.  The seeds are fixed, so a run gives the same bytes.
"""

import itertools
import multiprocessing
import pathlib
import random
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "net" / "src" / "netdessbox.h"

SBOX = [
    [14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13],
    [15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9],
    [10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12],
    [7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14],
    [2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3],
    [12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13],
    [4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12],
    [13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11],
]

FULL = (1 << 64) - 1
VAR = [sum(1 << i for i in range(64) if (i >> (5 - k)) & 1) for k in range(6)]
OPS = {
    "and": (lambda a, b: a & b, "{a} & {b}"),
    "or": (lambda a, b: a | b, "{a} | {b}"),
    "xor": (lambda a, b: a ^ b, "{a} ^ {b}"),
    "andn": (lambda a, b: a & ~b & FULL, "{a} & ~{b}"),
    "not": (lambda a, b: a ^ FULL, "~{a}"),
}


def outputs(box):
    """The truth tables of the four output bits of S-box box, the first first."""
    res = []
    for j in range(4):
        t = 0
        for i in range(64):
            row = ((i >> 4) & 2) | (i & 1)
            col = (i >> 1) & 15
            if (SBOX[box][row * 16 + col] >> (3 - j)) & 1:
                t |= 1 << i
        res.append(t)
    return res


def cofactors(f, v):
    """f with input v fixed to 0 and to 1, each as a function of all inputs."""
    shift = 1 << (5 - v)
    f0 = f & ~VAR[v] & FULL
    f1 = f & VAR[v]
    return (f0 | (f0 << shift)) & FULL, f1 | (f1 >> shift)


def support(f):
    return [v for v in range(6) if cofactors(f, v)[0] != cofactors(f, v)[1]]


class Circuit:
    """The gates built so far and the pool of functions they compute."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.gates = []  # (op, operand, operand or None, truth table)
        self.pool = {VAR[k]: ("x", k) for k in range(6)}

    def add(self, op, a, b):
        tt = OPS[op][0](a, b)
        if tt not in self.pool:
            self.gates.append((op, self.pool[a], None if b is None else self.pool[b], tt))
            self.pool[tt] = ("t", len(self.gates) - 1)
        return tt

    def one_gate(self, f):
        """A gate over pool members that computes f, or None."""
        pool = self.pool
        if f ^ FULL in pool:
            return ("not", f ^ FULL, None)
        for a in pool:
            if f ^ a in pool:
                return ("xor", a, f ^ a)
        over = [a for a in pool if a & f == f]
        for a, b in itertools.combinations(over, 2):
            if a & b == f:
                return ("and", a, b)
        under = [a for a in pool if a & ~f & FULL == 0]
        for a, b in itertools.combinations(under, 2):
            if a | b == f:
                return ("or", a, b)
        apart = [b for b in pool if b & f == 0]
        for a in over:
            for b in apart:
                if a & ~b & FULL == f:
                    return ("andn", a, b)
        return None

    def plan(self, f, memo):
        """(estimated gates, how) for f over the current pool."""
        if f in memo:
            return memo[f]
        if f in self.pool:
            memo[f] = (0, None)
            return memo[f]
        gate = self.one_gate(f)
        if gate:
            memo[f] = (1, ("gate", gate))
            return memo[f]
        cost = lambda g: self.plan(g, memo)[0]
        cands = []
        inputs = support(f)
        self.rnd.shuffle(inputs)
        for v in inputs:
            f0, f1 = cofactors(f, v)
            if f1 == 0:
                cands.append((1 + cost(f0), ("andn", f0, v)))
            elif f0 == 0:
                cands.append((1 + cost(f1), ("and", f1, v)))
            elif f1 == FULL:
                cands.append((1 + cost(f0), ("or", f0, v)))
            elif f0 == f1 ^ FULL:
                cands.append((1 + cost(f0), ("xor", f0, v)))
            elif f0 == FULL:
                cands.append((2 + cost(f1 ^ FULL), ("ornot", f1 ^ FULL, v)))
            elif f0 & ~f1 & FULL == 0:
                cands.append((2 + cost(f0) + cost(f1), ("within", f0, f1, v)))
            elif f1 & ~f0 & FULL == 0:
                cands.append((2 + cost(f0) + cost(f1), ("contains", f0, f1, v)))
            else:
                g = f0 ^ f1
                cands.append((2 + cost(f0) + cost(g), ("mux0", f0, g, v)))
                cands.append((2 + cost(f1) + cost(g), ("mux1", f1, g, v)))
        for a in list(self.pool):
            h = f ^ a
            if len(support(h)) < len(inputs) - 1:
                cands.append((1 + cost(h), ("xorpool", a, h)))
        least = min(c[0] for c in cands)
        memo[f] = (least, ("split", self.rnd.choice([c[1] for c in cands if c[0] == least])))
        return memo[f]

    def build(self, f):
        """Adds the gates that compute f; returns f."""
        if f not in self.pool:
            assert self.expand(f) == f
        return f

    def expand(self, f):
        kind, how = self.plan(f, {})[1]
        if kind == "gate":
            op, a, b = how
            return self.add(op, a, b)
        op = how[0]
        if op in ("andn", "and", "or", "xor"):
            return self.add(op, self.build(how[1]), VAR[how[2]])
        if op == "ornot":  # f0 all ones: f = ~(v & ~f1)
            nf1 = self.build(how[1])
            return self.add("not", self.add("and", VAR[how[2]], nf1), None)
        if op == "within":  # f = f0 | (v & f1)
            _, f0, f1, v = how
            self.build(f0)
            return self.add("or", f0, self.add("and", self.build(f1), VAR[v]))
        if op == "contains":  # f = f1 | (f0 & ~v)
            _, f0, f1, v = how
            self.build(f1)
            return self.add("or", f1, self.add("andn", self.build(f0), VAR[v]))
        if op == "mux0":  # f = f0 ^ (v & (f0 ^ f1))
            _, f0, g, v = how
            self.build(f0)
            return self.add("xor", f0, self.add("and", self.build(g), VAR[v]))
        if op == "mux1":  # f = f1 ^ (~v & (f0 ^ f1))
            _, f1, g, v = how
            self.build(f1)
            return self.add("xor", f1, self.add("andn", self.build(g), VAR[v]))
        if op == "xorpool":
            return self.add("xor", how[1], self.build(how[2]))
        raise AssertionError(op)


def check(circuit, outs):
    vals = {("x", k): VAR[k] for k in range(6)}
    for i, (op, a, b, tt) in enumerate(circuit.gates):
        r = OPS[op][0](vals[a], None if b is None else vals[b])
        assert r == tt, (i, op)
        vals[("t", i)] = r
    for o in outs:
        assert vals[circuit.pool[o]] == o


def synthesize(args):
    box, tries = args
    outs = outputs(box)
    best = None
    for t in range(tries):
        rnd = random.Random(t * 7919 + box)
        order = list(range(4))
        rnd.shuffle(order)
        c = Circuit(rnd)
        for j in order:
            c.build(outs[j])
        if best is None or len(c.gates) < len(best.gates):
            best = c
    check(best, outs)
    name = lambda n: "%s%d" % n
    lines = [f"// S-box {box + 1}: {len(best.gates)} operations.",
             "template <class W>",
             f"inline void sbox{box + 1}(const W& x0, const W& x1, const W& x2, const W& x3, "
             "const W& x4, const W& x5, W& o1, W& o2, W& o3, W& o4) {"]
    for i, (op, a, b, _) in enumerate(best.gates):
        expr = OPS[op][1].format(a=name(a), b=None if b is None else name(b))
        lines.append(f"    const W t{i} = {expr};")
    for j, o in enumerate(outs):
        lines.append(f"    o{j + 1} ^= {name(best.pool[o])};")
    lines.append("}")
    return len(best.gates), "\n".join(lines)


HEADER = """\
// netdessbox.h - the eight DES S-boxes as sequences of logic operations, for
// the bitsliced form of the cipher (netdes.cpp).  Generated by
// scripts/gen_des_sboxes.py; do not edit.
//
// sboxK(x0..x5, o1..o4) takes the six input bits of S-box K, x0 the first
// (the most significant bit of the 6-bit group), and XORs its four output
// bits, o1 the first, into o1..o4.  W is any type with ~, &, | and ^ applied
// lane-wise: every bit position is one evaluation of the S-box.
#pragma once

namespace qv {

"""


def main():
    tries = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    with multiprocessing.Pool(min(6, multiprocessing.cpu_count())) as pool:
        boxes = pool.map(synthesize, [(b, tries) for b in range(8)])
    for b, (n, _) in enumerate(boxes):
        print(f"S-box {b + 1}: {n} operations", file=sys.stderr)
    OUT.write_text(HEADER + "\n\n".join(text for _, text in boxes) + "\n\n}  // namespace qv\n")
    subprocess.run(["clang-format", "-i", str(OUT)], check=True)


if __name__ == "__main__":
    main()
