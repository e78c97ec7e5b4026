# Names looked up in small tables of names: globals missing a name (found among the built-ins
# instead), names deleted and bound again, a table grown full, a globals table that gains a
# key that is not a name, and dicts whose keys are all names.
def read_len():
    return len("abc")


g = globals()
for i in range(40):
    g["v%d" % i] = i
print(read_len(), v0, v39, sum(g["v%d" % i] for i in range(40)))
for i in range(0, 40, 3):
    del g["v%d" % i]
print("v3" in g, "v4" in g, g.get("v3"), g.get("v4"), read_len())
try:
    print(v6)
except NameError as e:
    print("NameError", e)
v6 = "again"
print(v6, v7, read_len())
g[12] = "twelve"
print(g[12], v7, read_len(), g.get("v9"), g.get("v8"))
del g[12]

d = {}
names = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
for k in names:
    d[k] = len(k)
print([d.get(k) for k in names + ["iota", "kappa", ""]])
for k in names[::2]:
    del d[k]
print([d.get(k) for k in names], sorted(d))
for k in names[::2]:
    d[k] = -1
print([d.get(k) for k in names], len(d))


class C:
    x = 1

    def m(self):
        return self.x + y_global


y_global = 5
c = C()
print(c.m(), C.x, getattr(c, "x"), getattr(c, "nope", "dflt"), hasattr(C, "m"))
