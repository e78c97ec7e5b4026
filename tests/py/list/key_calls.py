# Sorting with key functions of every kind: the order of key calls and comparisons, the keys'
# globals, errors raised inside keys, and keys that re-enter the sort or change the list.
import traceback

calls = []


def rec(x):
    calls.append(x)
    return x


data = [5, 3, 8, 1, 9, 2, 7, 4, 6, 0]
for rev in (False, True):
    calls.clear()
    l = list(data)
    l.sort(key=rec, reverse=rev)
    print(l, len(calls), calls[:12])

# The same order of calls for a lambda, a closure, a bound method, a default-argument function
# and a callable instance.
def make_closure(log):
    def k(x):
        log.append(x)
        return -x
    return k


class Keyer:
    def __init__(self):
        self.log = []

    def key(self, x):
        self.log.append(x)
        return -x

    def __call__(self, x):
        self.log.append(x)
        return -x


def dflt(x, scale=-1):
    calls.append(x)
    return x * scale


keyer = Keyer()
logs = []
for name, mk in (("lambda", lambda log: (lambda x: (log.append(x), -x)[1])),
                 ("closure", make_closure),
                 ("method", lambda log: keyer.key),
                 ("instance", lambda log: Keyer()),
                 ("default", lambda log: dflt)):
    log = []
    k = mk(log)
    calls.clear()
    l = list(data)
    l.sort(key=k)
    got = log or (k.log if name == "instance" else None) or keyer.log or calls
    logs.append(list(got))
    print(name, l, len(got))
print(all(g == logs[0] for g in logs))

# Built-in keys and keys with more than one parameter.
print(sorted(["ccc", "a", "bb", ""], key=len))
print(sorted([-3, 2, -1], key=abs))
def two(a, b):
    return a
try:
    sorted([1, 2, 3], key=two)
except TypeError as e:
    print("TypeError", e)
def none():
    return 0
try:
    sorted([1, 2], key=none)
except TypeError as e:
    print("TypeError", e)
try:
    sorted([1, 2], key=5)
except TypeError as e:
    print("TypeError", e)
print(sorted([1], key=two), sorted([], key=5))

# A generator function as a key: its generators do not order.
def gen(x):
    yield x
try:
    sorted([1, 2], key=gen)
except TypeError as e:
    print("TypeError")

# Keys that count comparisons on user objects.
class K:
    lt = 0
    gt = 0
    eq = 0

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        K.lt += 1
        return self.v < other.v

    def __gt__(self, other):
        K.gt += 1
        return self.v > other.v

    def __eq__(self, other):
        K.eq += 1
        return self.v == other.v


l = list(data)
l.sort(key=lambda x: K(x % 4))
print([x % 4 for x in l], K.lt, K.gt, K.eq)
K.lt = K.gt = K.eq = 0
l = list(data)
l.sort(key=lambda x: (K(x % 3), x))
print(l, K.lt, K.gt, K.eq)

# An exception inside a key leaves the list partly sorted and keeps its traceback.
def bad(x):
    if x == 7:
        raise ValueError("bad key %d" % x)
    return x


l = list(data)
try:
    l.sort(key=bad)
except ValueError as e:
    print("ValueError", e, sorted(l) == sorted(data), len(l))
    traceback.print_exception(e)

def inner_sort(l):
    return sorted(l, key=lambda x: bad(x) + 1)


try:
    inner_sort(data)
except ValueError as e:
    traceback.print_exception(e)

# A key that reads its own module's globals and one made with other globals.
G = 100
print(sorted(data, key=lambda x: G - x)[:3])
k = eval("lambda x: off - x", {"off": 3})
print(sorted(data, key=k)[:3], G)

# A key that sorts again (with the same key) and one that changes the list being sorted.
depth = []


def resort(x):
    depth.append(x)
    if len(depth) < 4:
        inner = sorted([3, 1, 2], key=resort)
        return x + inner[0] - 1
    return x


print(sorted([2, 0, 1], key=resort), len(depth))
l = list(data)


def grow(x):
    l.append(x)
    return x


try:
    l.sort(key=grow)
except ValueError as e:
    print("ValueError", e, len(l))

# A key that recurses until the stack runs out; sorting still works afterwards.
def deep(x):
    return deep(x)


try:
    sorted([1, 2], key=deep)
except RuntimeError as e:
    print("RuntimeError")
print(sorted(data, key=lambda x: -x))

# Keys of every result kind: small ints near the word limits, long ints, floats, strings, tuples.
vals = [2**30 - 1, -2**30, 2**30, 2**31, -2**31 - 1, 2**63, -2**63, 2**64 + 1, 0, -1, True, 1.5]
print(sorted(vals, key=lambda v: v))
print(sorted(vals, key=lambda v: -v))
print(sorted(vals, key=lambda v: (v > 0, str(v))))
print(sorted(["b", "a", "ab", "", "ba"], key=lambda s: (len(s), s), reverse=True))
