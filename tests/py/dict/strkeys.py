# Dictionaries with many string keys: lookups, stores, deletions, popitem and copy in tables
# large enough for long probe runs, with interned and heap strings, hash collisions and keys of
# other types in the same table.
def key(i):
    return "k" + str(i)

d = {}
for i in range(600):
    d[key(i)] = i
print(len(d), all(d[key(i)] == i for i in range(600)), key(600) in d, d.get("zz", -1))

# Delete every third key, then look everything up again and re-add some.
for i in range(0, 600, 3):
    del d[key(i)]
print(len(d), sum(1 for i in range(600) if key(i) in d), d.get(key(3)), d.get(key(4)))
for i in range(0, 300, 3):
    d[key(i)] = -i
print(len(d), d[key(0)], d[key(297)], d.get(key(300)), d[key(598)])

# popitem turns slots into deleted ones; lookups and stores still see every other key.
taken = [d.popitem() for _ in range(50)]
print(len(d), all(k not in d for k, v in taken), all(d[k] == v for k, v in d.items()))
for k, v in taken:
    d[k] = v
print(len(d), all(d[k] == v for k, v in taken))

# A copy answers the same and stays independent.
c = d.copy()
print(len(c), c == d, all(c[k] == d[k] for k in d))
c["new"] = 1
del c[key(1)]
print(key(1) in d, "new" in d, key(1) in c, "new" in c)

# Strings of equal hash (colliding) but different text, and names next to heap strings.
by_hash = {}
for i in range(3000):
    s = "c" + str(i)
    by_hash.setdefault(hash(s), []).append(s)
group = max(by_hash.values(), key=len)
e = {}
for s in group:
    e[s] = len(s)
print(len(group) > 5, all(e[s] == len(s) for s in group), len(e) == len(group))
e["append"] = "name"
e[("a",)] = "tuple"
e[7] = "int"
e[b"append"] = "bytes"
print(e["app" + "end"], e[("a",)], e[7], e[b"append"], "append".upper().lower() in e)
for s in group[::2]:
    del e[s]
print(all((s in e) == (i % 2 == 1) for i, s in enumerate(group)))

# Iteration order follows the table; setdefault and pop keep the table consistent.
f = {}
for i in range(200):
    f.setdefault(key(i % 150), i)
print(len(f), f[key(0)], f[key(149)], f.pop(key(5)), f.pop(key(5), "gone"), len(f))
print(list(f)[:5] == list(f.keys())[:5], sorted(f)[:3])

# The table order itself (strings hash to 8 bits, so this differs from other Pythons).
print(list(d)[:12], list(c)[-6:], list(e)[:8], list(f)[:8])
