# options: --pystack 64K --heap 24M
# Comparing, hashing, searching and sorting containers that hold themselves, or that are nested
# deeper than the machine stack allows, ends in RuntimeError, as printing them does; the
# interpreter stays usable afterwards.
from collections import OrderedDict


def report(name, fn):
    try:
        print(name, fn())
    except Exception as e:
        print(name, type(e).__name__ + ":", e)


def self_list():
    a = []
    a.append(a)
    return a


def self_dict(kind):
    d = kind()
    d[1] = d
    return d


def deep(wrap, n=100000):
    x = 0
    for _ in range(n):
        x = wrap(x)
    return x


a, b = self_list(), self_list()
cases = [
    ("list ==", lambda: a == b),
    ("list !=", lambda: a != b),
    ("list <", lambda: a < b),
    ("list >=", lambda: a >= b),
    ("in", lambda: a in [b]),
    ("index", lambda: [b].index(a)),
    ("count", lambda: [b, b].count(a)),
    ("remove", lambda: [b].remove(a)),
    ("sorted", lambda: sorted([a, b])),
    ("max", lambda: max(a, b)),
    ("tuple ==", lambda: (a,) == (b,)),
    ("tuple in", lambda: (a,) in [(b,)]),
    ("dict ==", lambda: self_dict(dict) == self_dict(dict)),
    ("OrderedDict ==", lambda: self_dict(OrderedDict) == self_dict(OrderedDict)),
    ("repr", lambda: repr(a)),
]
for name, fn in cases:
    report(name, fn)

# Identity answers before any recursion: a container equals itself.
print("same", a == a, a in [a], [a].index(a), (a,) == (a,))

# Very deep nesting without a cycle.
for kind, wrap in [("list", lambda x: [x]), ("tuple", lambda x: (x,)), ("dict", lambda x: {1: x})]:
    x, y = deep(wrap), deep(wrap)
    report("deep " + kind + " ==", lambda: x == y)
    if kind != "dict":
        report("deep " + kind + " <", lambda: x < y)
    report("deep " + kind + " in", lambda: x in [y])
t = deep(lambda x: (x,), 200000)
report("deep tuple hash", lambda: hash(t))
report("deep tuple as key", lambda: {t: 1})

# Shallow nesting still compares and hashes normally.
s1, s2 = deep(lambda x: (x, 1), 50), deep(lambda x: (x, 1), 50)
print("shallow", s1 == s2, hash(s1) == hash(s2), {s1: 1}[s2], [s1] < [s2], sorted([[s1], [s2]]) == [[s1], [s2]])
print("still running")
