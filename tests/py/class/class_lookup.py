# Attribute search order, properties, descriptors, special methods and instance creation.
class X:
    def m(self):
        return "X.m"

class A(X):
    pass

class B:
    def m(self):
        return "B.m"
    def only_b(self):
        return "B.only_b"

class C(A, B):
    pass

c = C()
print(c.m(), c.only_b())
print(isinstance(c, X), isinstance(c, B), issubclass(C, (int, B)), issubclass(C, object))

class P:
    def __init__(self):
        self._v = 1
    def get(self):
        return self._v
    def set(self, v):
        self._v = v * 10
    def dele(self):
        del self._v
    v = property(get, set, dele)
    ro = property(get)

p = P()
print(p.v)
p.v = 2
print(p.v, p._v)
try:
    p.ro = 5
except AttributeError:
    print("read-only property refused")
del p.v
print(hasattr(p, "_v"))

class Desc:
    def __set_name__(self, owner, name):
        print("set_name", owner.__name__, name)
        self.name = name
    def __get__(self, obj, objtype):
        return "got " + self.name

class WithDesc:
    d = Desc()
    e = Desc()

print(WithDesc().d, WithDesc().e)

class EqOnly:
    def __eq__(self, other):
        return True

class Plain:
    pass

try:
    hash(EqOnly())
    print("hashable")
except TypeError:
    print("unhashable")
pl = Plain()
print(hash(pl) == hash(pl))

class BadInit:
    def __init__(self):
        return 1

try:
    BadInit()
except TypeError as e:
    print("TypeError", e)

class Other:
    def __new__(cls):
        return 42
    def __init__(self):
        print("never")

print(Other())

class Num:
    def __init__(self, v):
        self.v = v
    def __add__(self, o):
        return Num(self.v + o)
    def __radd__(self, o):
        return Num(o + self.v * 100)
    def __lt__(self, o):
        return self.v < o.v
    def __len__(self):
        return self.v
    def __bool__(self):
        return self.v > 10
    def __neg__(self):
        return "neg"
    def __contains__(self, x):
        return x == self.v
    def __getitem__(self, i):
        return i * 2
    def __setitem__(self, i, v):
        print("set", i, v)
    def __delitem__(self, i):
        print("del", i)
    def __call__(self, *a, **k):
        return (a, sorted(k.items()))
    def __repr__(self):
        return "Num(%d)" % self.v

n = Num(3)
print((n + 1).v, (1 + n).v, n < Num(4), len(n), bool(n), -n, 3 in n, 4 in n)
print(n[5], n(1, 2, x=3))
n[1] = 2
del n[7]
print(repr(n), str(n), [n])

class It:
    def __init__(self):
        self.i = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.i += 1
        if self.i > 3:
            raise StopIteration
        return self.i

print(list(It()))

class GA:
    def __getattr__(self, name):
        return "dyn_" + name

print(GA().anything)

T = type("T", (), {"k": 7})
print(T.k, T().k, T.__name__, T.__bases__ == (object,))
try:
    type(1, 2)
except TypeError as e:
    print("TypeError", e)

class S:
    @staticmethod
    def st(x):
        return x + 1
    @classmethod
    def cm(cls, x):
        return cls.__name__ + str(x)

class S2(S):
    pass

print(S.st(1), S().st(2), S.cm(3), S2.cm(4), S2().cm(5))

class Base:
    def __init__(self, x):
        self.x = x
    def who(self):
        return "Base"

class Derived(Base):
    def __init__(self, x):
        super().__init__(x * 2)
    def who(self):
        return "Derived+" + super().who()

d = Derived(5)
print(d.x, d.who())

class SA:
    def __setattr__(self, name, value):
        object.__setattr__(self, name, value * 2)

sa = SA()
sa.q = 4
print(sa.q)

class Snap:
    pass
s = Snap()
s.a = 1
dd = s.__dict__
print(dd)
