# Tables growing while they hold keys of every kind: ints (negative, past 2**30, long), strings
# interned and made at run time, tuples of plain items and tuples holding objects of Python
# classes. Growth places plain keys without comparing them; the __eq__ and __hash__ of objects
# in the table still run exactly as often, and in the same order, as the table's lookups need.
log = []


class K:
    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        log.append(("eq", self.v, other.v if isinstance(other, K) else other))
        return isinstance(other, K) and other.v == self.v

    def __hash__(self):
        log.append(("hash", self.v))
        return self.v % 4


def keys_of(d):
    return [k if not isinstance(k, tuple) else tuple(x.v if isinstance(x, K) else x for x in k)
            for k in d]


# Plain keys first in table order, then keys that run Python code, then plain ones again.
for plain_first in (True, False):
    log.clear()
    d = {}
    for n in range(40):
        if plain_first:
            d[(n, "p")] = n
            d[(n % 3, K(n))] = -n
        else:
            d[(n % 3, K(n))] = -n
            d[(n, "p")] = n
        d[n - 20] = n
    print(len(d), len(log), log[:6], log[-6:])
    print(keys_of(d)[:12])
    log.clear()
    print([d.get((n % 3, K(n))) for n in range(0, 40, 7)], len(log))
    print([d.get((n, "p")) for n in range(0, 40, 7)], [d.get(n - 20) for n in range(0, 40, 7)], len(log))

# Integer keys at the edges of the small-int range and beyond; negative ones; bools and floats
# that equal ints.
d = {}
edges = [0, 1, -1, 2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31 - 1, -2**31, 2**31, 2**63 - 1,
         -2**63, 2**63, 2**64, -2**64]
for i, e in enumerate(edges):
    d[e] = i
    d[(e, e)] = -i
    d[str(e)] = i * 10
print(len(d), [d[e] for e in edges], [d[(e, e)] for e in edges], [d[str(e)] for e in edges])
print(list(d)[:10])
d[True] = "t"
d[2.0] = "f"
d[(1, 1.0)] = "tf"
print(len(d), d[1], d[2], d[(1, 1)], d[(True, True)], list(d.items())[-5:])

# Strings: interned literals, strings made at run time with the same text, and a str subclass.
class S(str):
    def __hash__(self):
        log.append(("shash", str(self)))
        return hash(str(self))

    def __eq__(self, other):
        log.append(("seq", str(self), str(other)))
        return str(self) == str(other)


log.clear()
d = {}
for n in range(30):
    d["w" + str(n)] = n
    d[S("s" + str(n))] = n
print(len(d), len(log), list(d)[:8])
# Each lookup compares the key with every key of the subclass it probes past, whatever was
# looked up before: "w7" is an interned name here (it is written in this program), "s7" is not.
for probe in ("w" + "7", "s" + "7", "w" + "7", S("w7"), "w7", "nothere"):
    log.clear()
    print(d.get(probe), log)

# Deleted slots left behind before growth: growth drops them and keeps every live key.
d = {}
for n in range(100):
    d[(n, n + 1)] = n
    if n % 3 == 0:
        del d[(n, n + 1)]
for n in range(100, 200):
    d[(n, -n)] = n
print(len(d), sum(d.values()), [d.get((n, n + 1)) for n in range(0, 12)], list(d)[:6])

# Sets grow the same way.
log.clear()
s = set()
for n in range(50):
    s.add((n, "x"))
    s.add(K(n))
    s.add(n * 1000003)
print(len(s), len(log), log[-4:])
print((7, "x") in s, 7 * 1000003 in s, (7, "y") in s, sorted(x for x in s if isinstance(x, int))[:5])
log.clear()
print(K(7) in s, K(70) in s, len(log))
print(sorted(x[0] for x in s if isinstance(x, tuple))[:8])
