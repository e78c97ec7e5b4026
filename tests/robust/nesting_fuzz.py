#!/usr/bin/env python3
"""Deep and self-referencing input must never kill the interpreter.

Generates programs that build deeply nested or self-containing values and compare, hash, search,
sort and print them, source texts nested at several depths (calls, displays, subscripts,
operators, blocks, mixtures drawn from a seeded generator) and sources with very long lines, and
runs each on `velmora run` with the board's heap and with a large one. Every run must end with its
last line printed or with a Python exception reported, and with exit status 0 or 1: never a
signal, never silence.

usage: nesting_fuzz.py VELMORA [--seed N]
"""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile

DEPTHS = [40, 3000, 60000]
HEAPS = [[], ["--heap", "64M"]]
# The last line of a run: the program's own end marker, or the line naming an uncaught exception.
END_OK = "end of run"
EXCEPTION_LINE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(Error|Exception|Exit)\b")

# Values: each body builds `a` and `b` of the given depth (or self-containing) and applies every
# operation to them; each operation is wrapped so the program goes on after an exception.
VALUE_BUILDERS = {
    "list": "a = []\nb = []\nfor _ in range(N):\n    a = [a]\n    b = [b]\n",
    "tuple": "a = ()\nb = ()\nfor _ in range(N):\n    a = (a,)\n    b = (b,)\n",
    "dict": "a = {}\nb = {}\nfor _ in range(N):\n    a = {1: a}\n    b = {1: b}\n",
    "mixed": ("a = 0\nb = 0\nfor i in range(N):\n"
              "    a = [a] if i % 3 == 0 else ((a,) if i % 3 == 1 else {'k': a})\n"
              "    b = [b] if i % 3 == 0 else ((b,) if i % 3 == 1 else {'k': b})\n"),
    "self_list": "a = []\na.append(a)\nb = []\nb.append(b)\n",
    "self_dict": "a = {}\na[1] = a\nb = {}\nb[1] = b\n",
    "self_odict": ("from collections import OrderedDict\n"
                   "a = OrderedDict()\na[1] = a\nb = OrderedDict()\nb[1] = b\n"),
    "self_pair": "a = [1]\nb = [a]\na.append(b)\nb.append(a)\n",
}
VALUE_OPS = [
    "a == b", "a != b", "a < b", "a <= b", "a in [b]", "[b].index(a)", "[b, b].count(a)",
    "sorted([a, b])", "hash(a)", "hash((a, b))", "repr(a)", "str(b)", "len(repr(a))",
    "{a: 1}", "set([a])", "'%s' % (a,)", "'{}'.format(a)", "max(a, b)", "(a,) == (b,)",
]

# Sources: a template nests its hole `@` inside one more level.
SOURCE_SHAPES = {
    "calls": "f(@)",
    "parens": "(@)",
    "lists": "[@]",
    "tuples": "(@,)",
    "dicts": "{1: @}",
    "sets": "{@}",
    "subscripts": "a[@]",
    "negation": "-@",
    "not": "not @",
    "power": "2 ** @",
    "lambdas": "lambda: @",
    "conditional": "1 if @ else 0",
    "fstring": "f'{@}'",
}


def value_program(builder, depth):
    lines = ["N = %d" % depth, VALUE_BUILDERS[builder]]
    for op in VALUE_OPS:
        lines.append("try:\n    %s\nexcept Exception as e:\n    print(%r, type(e).__name__)" % (op, op))
    lines.append("print(%r)" % END_OK)
    return "\n".join(lines) + "\n"


def nest(shape, depth, leaf="1"):
    left, right = SOURCE_SHAPES[shape].split("@")
    return left * depth + leaf + right * depth


def mixed_source(rng, depth):
    parts = []
    for _ in range(depth):
        parts.append(SOURCE_SHAPES[rng.choice(sorted(SOURCE_SHAPES))].split("@"))
    return "".join(p[0] for p in parts) + "1" + "".join(p[1] for p in reversed(parts))


def blocks_source(depth):
    # Nested if statements, one more space of indentation each, inside a function.
    body = "".join(" " * (i + 1) + "if x:\n" for i in range(depth))
    return "def g(x):\n" + body + " " * (depth + 1) + "return 1\n"


def source_programs(rng, depth):
    """(name, source) pairs: each source is run as a program and also compiled by exec()."""
    progs = []
    exprs = [(shape, nest(shape, depth)) for shape in sorted(SOURCE_SHAPES)]
    exprs.append(("mixed", mixed_source(rng, depth)))
    exprs.append(("chain", " + ".join(["1"] * depth)))
    for name, expr in exprs:
        progs.append((name, "def f(x):\n    return x\na = [1]\nx = %s\nprint(%r)\n" % (expr, END_OK)))
    progs.append(("blocks", blocks_source(min(depth, 2000)) + "print(%r)\n" % END_OK))
    # The same texts through exec(): the compiler's error must be catchable by the program.
    for name, expr in exprs[:4] + exprs[-2:]:
        src = "x = %s\n" % expr
        progs.append(("exec_" + name,
                      "def f(x):\n    return x\na = [1]\ntry:\n    exec(%r)\nexcept Exception as e:\n"
                      "    print(type(e).__name__)\nprint(%r)\n" % (src, END_OK)))
    return progs


def check_run(velmora, heap, path):
    """None when the run ended properly, else a description of what went wrong."""
    try:
        p = subprocess.run([velmora, "run"] + heap + [path], cwd=os.path.dirname(path),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300,
                           env=dict(os.environ, VELMORA_LOG=os.devnull))
    except subprocess.TimeoutExpired:
        return "no end within 300 s"
    if p.returncode < 0:
        return "killed by signal %d" % -p.returncode
    if p.returncode not in (0, 1):
        return "exit status %d" % p.returncode
    lines = p.stdout.decode("utf-8", "replace").rstrip("\n").split("\n")
    last = lines[-1] if lines else ""
    if last != END_OK and not EXCEPTION_LINE.match(last):
        return "ended with %r" % last[-200:]
    if p.returncode == 1 and last == END_OK:
        return "status 1 after a normal end"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("velmora")
    ap.add_argument("--seed", type=int, default=15)
    a = ap.parse_args()
    velmora = os.path.abspath(a.velmora)
    rng = random.Random(a.seed)
    cases = []
    for depth in DEPTHS:
        for builder in sorted(VALUE_BUILDERS):
            if builder.startswith("self") and depth != DEPTHS[0]:
                continue  # self-reference has no depth of its own
            cases.append(("value_%s_%d" % (builder, depth), value_program(builder, depth)))
        for name, src in source_programs(rng, depth):
            cases.append(("source_%s_%d" % (name, depth), src))
    # Long lines rather than deep ones: the program text itself may not fit the board's heap.
    for size in (112 * 1024, 400 * 1024):
        cases.append(("long_comment_%d" % size, "#" + "x" * size + "\nprint(%r)\n" % END_OK))
        cases.append(("long_string_%d" % size, "s = '" + "y" * size + "'\nprint(len(s))\nprint(%r)\n" % END_OK))
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        runs = []
        for name, src in cases:
            path = os.path.join(tmp, name + ".py")
            with open(path, "w") as f:
                f.write(src)
            for heap in HEAPS:
                runs.append((name, heap, path))
        # A few runs at once: each is one single-threaded process.
        workers = max(2, min(4, (os.cpu_count() or 2) // 2))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            results = pool.map(lambda r: check_run(velmora, r[1], r[2]), runs)
            for (name, heap, _), problem in zip(runs, results):
                if problem is not None:
                    failures.append("%s %s: %s" % (name, " ".join(heap) or "(board heap)", problem))
    for f in failures:
        print("FAIL", f)
    print("%d programs, %d heaps, %d failures" % (len(cases), len(HEAPS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
