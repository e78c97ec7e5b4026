# The LESS tests of the sort on every kind of pair: small ints at the limits of the small-int
# range, long ints, floats and bools mixed in, tuples of them, subclasses with their own
# comparisons, and user comparisons whose answers are not bools.
import random

random.seed(7)
edges = [0, 1, -1, 2**30 - 1, 2**30, -2**30, -2**30 - 1, 2**31 - 1, 2**31, -2**31, 2**62,
         2**63 - 1, 2**63, -2**63, 2**64, -2**64 - 1, 2**100, True, False, 0.5, -0.5, 1e20]
for rev in (False, True):
    l = edges * 3
    random.shuffle(l)
    l.sort(reverse=rev)
    print(l[:8], l[-8:])
    print(all((l[i] <= l[i + 1]) if not rev else (l[i] >= l[i + 1]) for i in range(len(l) - 1)))

# Many small ints near the limits, with and without a key.
base = [2**30 - 1 - i for i in range(20)] + [-2**30 + i for i in range(20)]
random.shuffle(base)
print(sorted(base)[:3], sorted(base)[-3:], sorted(base, reverse=True)[:3])
print(sorted(base, key=lambda x: -x)[:3], sorted(base, key=lambda x: x * 2)[:3])

# Tuples of mixed items, including equal prefixes and different lengths.
tups = [(1, "b"), (1, "a"), (1,), (), (0, 2**40), (0, 2**40, 1), (0, -1.5), (True, "a"), (1, "a", 0)]
print(sorted(tups))
print(sorted(tups, reverse=True))
print(sorted(tups, key=lambda t: (len(t), t)))


class T(tuple):
    calls = 0

    def __lt__(self, other):
        T.calls += 1
        return len(self) < len(other)


class I(int):
    calls = 0

    def __lt__(self, other):
        I.calls += 1
        return int(self) > int(other)


print(sorted([T((3, 1)), T((1,)), T((2, 2, 2))]), T.calls > 0)
print(sorted([I(3), I(1), I(2)]), I.calls > 0)
try:
    print(sorted([(I(3),), (I(1),), (I(2),)]), I.calls)
except TypeError as e:
    print("TypeError", e)


class W:
    def __init__(self, v, ans):
        self.v = v
        self.ans = ans

    def __lt__(self, other):
        return self.ans(self.v, other.v)

    def __gt__(self, other):
        return self.ans(other.v, self.v)

    def __repr__(self):
        return "W%d" % self.v


for name, ans in (("bool", lambda a, b: a < b), ("int", lambda a, b: int(a < b)),
                  ("none", lambda a, b: None), ("str", lambda a, b: "x" if a < b else "")):
    ws = [W(v, ans) for v in (3, 1, 4, 1, 5, 9, 2, 6)]
    print(name, sorted(ws), sorted((w, 0) for w in ws)[:3], sorted(ws, reverse=True))

# Pairs that cannot be ordered raise as before.
for bad in ([1, "a"], [(1, 2), (1, "a")], [(1,), 1], [None, None]):
    try:
        sorted(bad)
    except TypeError as e:
        print("TypeError", e)

# Tuples holding strings: interned and built strings of the same text, prefixes, the empty string,
# non-ASCII text, and a str subclass with its own comparisons.
built = "".join(["ab", "c"])
words = [("abc", 1), (built, 0), ("ab", 2), ("", 3), ("abd", 0), ("é", 0), ("z", 0), ("ab\x00", 1),
         ("\u20ac", 0), ("abc", 0)]
print(sorted(words))
print(sorted(words, reverse=True))
print(("abc", 1) == (built, 1), ("abc", 1) < (built, 2), (built,) <= ("abc",), ("ab",) > ("abc",))
print((("x", "y"), 1) < (("x", "z"), 0), ("a", "b") == ("a", "b", "c"), ("é",) > ("z",))


class S(str):
    calls = 0

    def __eq__(self, other):
        S.calls += 1
        return self[:] == other[:]

    def __gt__(self, other):
        S.calls += 1
        return len(self) > len(other)


print(sorted([(S("bb"), 1), (S("a"), 2), (S("ccc"), 0)]), S.calls > 0)
print((S("b"), 1) == ("b", 1), (S("zz"),) > (S("a"),))

# Small ints around objects of a class that orders itself against ints: its methods are asked
# exactly as often as before, and a small int on the left of one of them raises.
class N:
    log = []

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        N.log.append(("lt", self.v, other.v if isinstance(other, N) else other))
        return self.v < (other.v if isinstance(other, N) else other)

    def __gt__(self, other):
        N.log.append(("gt", self.v, other.v if isinstance(other, N) else other))
        return self.v > (other.v if isinstance(other, N) else other)

    def __repr__(self):
        return "N%s" % self.v


for rev in (False, True):
    N.log = []
    mixed = [5, N(2.5), 1, 9, N(7.5), 3, 0, 8, N(-1), 4, 2**40, 6]
    try:
        print(sorted(mixed, reverse=rev))
    except TypeError as e:
        print("TypeError", e, len(N.log), N.log[:6], mixed)
    N.log = []
    mixed = [N(5), N(2.5), 1, N(9), 2**40, 1.5]
    try:
        print(sorted(mixed, reverse=rev))
    except TypeError as e:
        print("TypeError", e, len(N.log), N.log[:6], mixed)
for rev in (False, True):
    I.calls = 0
    try:
        print(sorted([3, I(1), 2, I(5), 0, 4], reverse=rev), I.calls)
    except TypeError as e:
        print("TypeError", e, I.calls)
