# Closures over arguments and loop variables, deleting locals and cells, star-calls with
# mappings that are not dicts, and calls through bound methods with keywords.
def make_adders():
    return [lambda x, i=i: x + i for i in range(3)]
print([f(10) for f in make_adders()])
def late():
    fs = []
    for i in range(3):
        fs.append(lambda: i)
    return [f() for f in fs]
print(late())
def outer(a, b=2, *rest, **kw):
    def inner():
        return (a, b, rest, sorted(kw))
    return inner
print(outer(1)(), outer(1, 3, 4, z=5)())
def dels():
    x = 1
    del x
    try:
        print(x)
    except NameError as e:
        print("NameError", e)
    y = 2
    def read():
        return y
    del y
    try:
        read()
    except NameError as e:
        print("NameError", e)
dels()
class Mapping:
    def keys(self):
        return ["p", "q"]
    def __getitem__(self, k):
        return k.upper()
def kw(**k):
    return sorted(k.items())
print(kw(**Mapping()))
print(kw(a=1, **Mapping()))
class C:
    def m(self, a, b=0, *, c=1):
        return (a, b, c)
o = C()
print(o.m(1), o.m(1, 2, c=3), o.m(*[4, 5]), o.m(**{"a": 6, "c": 7}))
bound = o.m
print(bound(a=8), bound(9, c=10))
args = (1, 2)
print(max(*args), sorted(*[args]))
