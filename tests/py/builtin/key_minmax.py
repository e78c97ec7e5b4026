# min and max with key functions of every kind: each item's key is computed once, in order, and
# errors from keys propagate with their tracebacks.
import traceback

log = []


def rec(x):
    log.append(x)
    return x % 5


data = [7, 3, 9, 4, 10, 2, 8]
for f in (min, max):
    log.clear()
    print(f(data, key=rec), log)
    log.clear()
    print(f(*data, key=rec), log)
    log.clear()
    print(f(iter(data), key=rec, default=None), log)
    print(f([], key=rec, default="empty"), f((x for x in data), key=lambda x: -x))


class Box:
    def __init__(self, scale):
        self.scale = scale

    def key(self, x):
        return x * self.scale


def make(scale):
    return lambda x: x * scale


def dflt(x, scale=-1):
    return x * scale


print(min(data, key=Box(-1).key), max(data, key=make(-1)), min(data, key=dflt), max(["a", "ccc", "bb"], key=len))

# Ties keep the first item; keys of mixed kinds compare as usual.
print(min([(1, "b"), (0, "z"), (1, "a")], key=lambda t: t[0]), max([1, 2.0, 2, 1.5], key=lambda v: v))
print(max(["ab", "b", "ba"], key=lambda s: (len(s), s)), min([2**64, -2**63, 5], key=lambda v: -v))


class K:
    calls = 0

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        K.calls += 1
        return self.v < other.v

    def __gt__(self, other):
        K.calls += 1
        return self.v > other.v


print(min(data, key=K), K.calls)
K.calls = 0
print(max(data, key=K), K.calls)


def bad(x):
    if x == 4:
        raise ValueError("bad key %d" % x)
    return x


for f in (min, max):
    try:
        f(data, key=bad)
    except ValueError as e:
        traceback.print_exception(e)


def two(a, b):
    return a


for k in (two, 5):
    try:
        min(data, key=k)
    except TypeError as e:
        print("TypeError", e)
print(max([], key=5, default=0), min([3], key=lambda x: x))
