# One str key object used for several operations in a row (membership, read, store, update,
# delete), while the table grows, loses keys, is copied or cleared, or takes keys of other types.
def fresh(s):
    # A str with the text of s + "!", built at run time: a new object each call, and no literal
    # of the program has that text.
    return s + "!"

d = {}
k = fresh("key-one")
d[k] = 1
k2 = fresh("key-one")
print(k2 in d, d[k2], d.get(k2), k2 is not k)
d[k2] += 1
print(d[k], d[fresh("key-one")], len(d))

# Rows of (key, operation): every step uses the same objects again.
ops = []
keys = [fresh("w%03d-x" % i) for i in range(40)]
t = {}
for i, key in enumerate(keys):
    if key in t:
        t[key] += 1
    else:
        t[key] = i
    ops.append((key in t, t[key], t.get(key, -1)))
print(ops[:3], ops[-1], len(t))

# The table is rebuilt between two uses of one key object.
big = {}
probe = fresh("probe-key")
big[probe] = "p"
print(probe in big)
for i in range(500):
    big[fresh("fill%d" % i)] = i
print(probe in big, big[probe], big.get(fresh("probe-key")), big[fresh("fill499")])

# Deleted, then looked for and added again with the same object.
del big[probe]
print(probe in big, big.get(probe, "none"))
big[probe] = "again"
print(probe in big, big[probe], len(big))
print(big.pop(probe), probe in big, big.pop(probe, "gone"))
big.setdefault(probe, "set")
print(big[probe], big.setdefault(probe, "other"))

# Two dicts share the key object; each answers for itself.
a, b = {}, {}
shared = fresh("shared-key")
a[shared] = "a"
print(shared in a, shared in b, b.get(shared))
b[shared] = "b"
print(a[shared], b[shared])
c = a.copy()
c[shared] = "c"
print(a[shared], c[shared], shared in c)
a.clear()
print(shared in a, a.get(shared), shared in c)
a[shared] = "a2"
print(a[shared])

# Keys of other types join the table: str lookups stay right.
m = {}
s = fresh("mixed")
m[s] = 1
m[5] = "five"
m[(1, 2)] = "tuple"
m[b"mixed"] = "bytes"
print(s in m, m[s], m[5], m[b"mixed"], m.get(fresh("mixed")))
m[s] += 10
print(m[s], len(m))
del m[5]
print(s in m, m[s])

# A str subclass key with its own hash.
class Loose(str):
    def __hash__(self):
        return 1
u = {}
ks = fresh("loose")
u[ks] = "plain"
u[Loose("other")] = "sub"
print(ks in u, u[ks], u[Loose("other")], Loose("other") in u, len(u))
u[ks] += "!"
print(u[ks], u.get(fresh("loose")))

# Keys of one 8-bit hash but different text, same length, reused objects.
group = {}
for i in range(4000):
    x = fresh("g%04d" % i)
    group.setdefault(hash(x), []).append(x)
same = max(group.values(), key=len)
g = {}
for x in same:
    g[x] = 0
for r in range(3):
    for x in same:
        if x in g:
            g[x] += 1
print(all(g[x] == 3 for x in same), all(g[x[:-1] + "!"] == 3 for x in same))
for x in same[::2]:
    del g[x]
print(all((x in g) == (i % 2 == 1) for i, x in enumerate(same)), len(g) == len(same) // 2)
