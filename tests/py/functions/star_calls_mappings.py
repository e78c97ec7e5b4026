# Calls with * and ** arguments: user mappings with keys(), generators, bound methods, decorators
# and the full parameter mix.
class Mapping:
    def __init__(self, d):
        self.d = d
    def keys(self):
        return list(self.d)
    def __getitem__(self, k):
        return self.d[k] * 10
def f(*a, **k):
    return a, sorted(k.items())
print(f(**Mapping({'x': 1, 'y': 2})))
print(f(1, *range(3), *'ab', 2, z=0, **{'w': 1}, **Mapping({'v': 3})))
def gen(n):
    yield from range(n)
print(len(f(*gen(3000))[0]))
class C:
    def m(self, *a, **k):
        return self.__class__.__name__, a, sorted(k)
c = C()
print(c.m(*[1, 2], **{'q': 1}), C.m(c, *(), **{}))
print(getattr(C, 'm')(c, 5), getattr(c, 'm')(6))
bm = c.m
print(bm(*[7], k=1))
try:
    f(**{'a': 1}, a=2)
except TypeError as e:
    print('TypeError dup kw')
def g(a, b, c=3, *d, e, f=6, **g):
    return a, b, c, d, e, f, sorted(g.items())
print(g(1, 2, e=5), g(1, 2, 3, 4, 5, e=0, f=1, h=2), g(*[1, 2], **{'e': 9, 'z': 1}))
print(g(b=2, a=1, e=3))
lam = lambda *, k=1: k
print(lam(), lam(k=2))
print(sorted(dir(c))[:0], 'm' in dir(c), 'm' in dir(C))
print(list(map(lambda x, y=10: x + y, [1, 2])))
def deco(fn):
    def wrapper(*a, **k):
        return ('wrapped', fn(*a, **k))
    return wrapper
@deco
def h(x, y=2):
    return x * y
print(h(3), h(3, y=4), h.__name__)
class WithCall:
    def __call__(self, *a, **k):
        return ('called', a, k)
print(WithCall()(1, k=2), list(map(WithCall(), [1])))
print(f(*(i for i in range(3))), f(*{1: 'a'}), f(*'xy'))
