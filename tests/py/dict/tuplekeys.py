# Tuple keys in dicts: coordinate keys filled, read, deleted and filled again; tuples of strings
# built at run time against literal ones; keys of other kinds in the same table; and tuples
# holding objects of Python classes, whose __eq__ runs exactly as often as the lookups need (the
# count follows this system's probing, which compares keys without stored hashes, not CPython's).
from collections import namedtuple

grid = {}
for i in range(40):
    for j in range(40):
        grid[(i, j)] = i * 100 + j
print(len(grid), sum(grid[(j, i)] for i in range(40) for j in range(40)))
for i in range(0, 40, 2):
    for j in range(40):
        del grid[(i, j)]
print(len(grid), (0, 0) in grid, (1, 0) in grid, grid.get((2, 5)), grid.get((3, 5)))
for i in range(0, 40, 2):
    for j in range(40):
        grid[(i, j)] = -1
print(len(grid), grid[(38, 39)], grid[(39, 39)])

# Strings made at run time and literals; nested tuples; None; other key kinds alongside.
mixed = {}
for n in range(300):
    mixed[("k" + str(n), n % 7)] = n
    mixed[(n, (n, "x"))] = -n
    mixed["s" + str(n)] = n * 2
    mixed[n] = n * 3
mixed[(None, 1)] = "none"
probes = [("k12", 5), ("k" + "12", 12 % 7), ("k12", 4), (12, (12, "x")), (12, (12, "y")),
          "s12", 12, (None, 1), (None, 2), ("s12",), ()]
print(len(mixed), [mixed.get(p) for p in probes])

# Equal keys of other types find the same slot: a named tuple, floats, bools, long ints.
P = namedtuple("P", "x y")
d = {(1, 2): "t", P(3, 4): "p", (2**40, 1): "long"}
print(d[P(1, 2)], d[(3, 4)], d.get((1.0, 2.0)), d.get((True, 2)), d.get((2**40, 1)),
      d.get((2**40 + 0, 1.0)))


class Counted:
    calls = 0

    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        Counted.calls += 1
        return isinstance(other, Counted) and other.v == self.v

    def __hash__(self):
        return self.v % 3


objs = {}
for n in range(30):
    objs[(n % 5, Counted(n))] = n
    objs[(n % 5, n)] = -n
found = [objs.get((n % 5, Counted(n))) for n in range(0, 30, 4)]
plain = [objs.get((n % 5, n)) for n in range(0, 30, 4)]
print(found, plain, len(objs))
print("eq calls", Counted.calls)
