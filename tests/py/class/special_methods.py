# classes: inheritance, super, properties, class/static methods, special methods
class Base:
    kind = 'base'
    count = 0
    def __init__(self, x):
        self.x = x
        Base.count += 1
    def describe(self):
        return '%s(%r)' % (type(self).__name__, self.x)
    @classmethod
    def make(cls, x):
        return cls(x)
    @staticmethod
    def helper(a, b):
        return a * b
    def __repr__(self):
        return 'R<' + self.describe() + '>'

class Derived(Base):
    kind = 'derived'
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y
    def describe(self):
        return super().describe() + '+' + str(self.y)

d = Derived(1, 2)
print(d.describe(), d.kind, Base.kind, Base.count)
print(repr(d), str(d), [d])
print(Base.make(5), Derived.helper(3, 4), d.helper(2, 2))
class D2(Derived):
    @classmethod
    def make(cls, x):
        return super().make(x) if False else cls(x, 'k')
print(D2.make(7), type(D2.make(1)).__name__)
print(isinstance(d, Base), isinstance(d, (int, Derived)), isinstance(3, (str, Base)))
print(issubclass(Derived, Base), issubclass(Base, Derived), issubclass(D2, (int, Base)), issubclass(Base, object))
print(Derived.__bases__ == (Base,), Base.__bases__ == (object,), Derived.__name__)

class Temp:
    def __init__(self):
        self._c = 0
    @property
    def c(self):
        return self._c
    @c.setter
    def c(self, v):
        if v < -273:
            raise ValueError('too cold')
        self._c = v
    @c.deleter
    def c(self):
        print('deleting')
        self._c = None
    @property
    def f(self):
        return self._c * 9 // 5 + 32
t = Temp()
t.c = 100
print(t.c, t.f)
try:
    t.c = -300
except ValueError as e:
    print('ValueError', e)
try:
    t.f = 5
except AttributeError:
    print('AttributeError read-only property')
del t.c
print(t.c)

class Vec:
    def __init__(self, *c):
        self.c = list(c)
    def __repr__(self):
        return 'Vec(%s)' % ', '.join(map(str, self.c))
    def __eq__(self, o):
        return isinstance(o, Vec) and self.c == o.c
    def __lt__(self, o):
        return self.c < o.c
    def __le__(self, o):
        return self.c <= o.c
    def __gt__(self, o):
        return self.c > o.c
    def __hash__(self):
        return hash(tuple(self.c))
    def __len__(self):
        return len(self.c)
    def __getitem__(self, i):
        return self.c[i]
    def __setitem__(self, i, v):
        self.c[i] = v
    def __delitem__(self, i):
        del self.c[i]
    def __contains__(self, v):
        return v in self.c
    def __add__(self, o):
        if isinstance(o, Vec):
            return Vec(*[a + b for a, b in zip(self.c, o.c)])
        if isinstance(o, int):
            return Vec(*[a + o for a in self.c])
        return NotImplemented
    def __radd__(self, o):
        return Vec(*[o + a for a in self.c])
    def __iadd__(self, o):
        self.c = [a + o for a in self.c]
        return self
    def __sub__(self, o):
        return Vec(*[a - b for a, b in zip(self.c, o.c)])
    def __mul__(self, k):
        return Vec(*[a * k for a in self.c])
    def __rmul__(self, k):
        return self * k
    def __neg__(self):
        return Vec(*[-a for a in self.c])
    def __abs__(self):
        return sum(a * a for a in self.c)
    def __bool__(self):
        return any(self.c)
    def __call__(self, k):
        return self.c[k] * 100
    def __invert__(self):
        return Vec(*reversed(self.c))
    def __mod__(self, m):
        return Vec(*[a % m for a in self.c])
    def __floordiv__(self, m):
        return Vec(*[a // m for a in self.c])
    def __truediv__(self, m):
        return 'truediv'
    def __pow__(self, m):
        return 'pow %d' % m
    def __and__(self, o): return 'and'
    def __or__(self, o): return 'or'
    def __xor__(self, o): return 'xor'
    def __lshift__(self, o): return 'lshift'
    def __rshift__(self, o): return 'rshift'
    def __pos__(self): return 'pos'

v = Vec(1, 2, 3)
w = Vec(1, 2, 3)
print(v == w, v != w, v is w, v == 5, v < Vec(1, 2, 4), v <= w, hash(v) == hash(w))
print(len(v), v[0], v[-1], v[0:2], 2 in v, 9 in v, 9 not in v)
v[0] = 10
del v[1]
print(v, v + w if len(v) == len(w) else 'len differs', v + 1, 1 + v, 3 * v, v * 2)
v += 5
print(v, -v, abs(v), bool(v), bool(Vec(0, 0)), v(0), ~v, v % 4, v // 2)
print(v / 2, v ** 3, v & 1, v | 1, v ^ 1, v << 1, v >> 1, +v)
print(sorted([Vec(3), Vec(1), Vec(2)]), max(Vec(3), Vec(9)), min([Vec(5), Vec(4)]))
print(list(v), [x for x in Vec(4, 5)], {Vec(1): 'a'}[Vec(1)])
try:
    v + 'str'
except TypeError:
    print('TypeError for NotImplemented')
if Vec(0):
    print('wrong')
else:
    print('falsy via __bool__')

class Lenny:
    def __len__(self):
        return 0
print(bool(Lenny()), not Lenny())

class OnlyEq:
    def __eq__(self, o):
        return True
try:
    hash(OnlyEq())
    print('hashable')
except TypeError:
    print('unhashable')
class Plain:
    pass
p = Plain()
print(hash(p) == hash(p), p == p, p != Plain())

class Dyn:
    def __init__(self):
        self.real = 1
    def __getattr__(self, name):
        if name.startswith('x'):
            return name * 2
        raise AttributeError(name)
dy = Dyn()
print(dy.real, dy.xy, hasattr(dy, 'nope'), getattr(dy, 'nope', 'dflt'))

class Logged:
    def __setattr__(self, name, value):
        print('set', name, value)
        object.__setattr__(self, name, value)
lg = Logged()
lg.a = 1
print(lg.a)

class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10
print(list(Seq()), 20 in Seq())

class MI_A:
    def who(self): return 'A'
    def only_a(self): return 'onlyA'
class MI_B:
    def who(self): return 'B'
    def only_b(self): return 'onlyB'
class MI_C(MI_A, MI_B):
    pass
c = MI_C()
print(c.who(), c.only_a(), c.only_b(), isinstance(c, MI_B))

class Counter:
    instances = []
    def __init__(self):
        Counter.instances.append(self)
Counter(); Counter()
print(len(Counter.instances))

class WithNew:
    def __new__(cls, v):
        if v < 0:
            return 'negative'
        inst = super().__new__(cls)
        inst.v = v
        return inst
    def __init__(self, v):
        print('init', v)
print(WithNew(-1))
wn = WithNew(4)
print(wn.v)

class BadInit:
    def __init__(self):
        return 1
try:
    BadInit()
except TypeError:
    print('TypeError __init__ returned')

X = type('X', (Base,), {'extra': 9, 'describe': lambda self: 'X!'})
xo = X(3)
print(X.__name__, xo.extra, xo.describe(), xo.x, isinstance(xo, Base))
print(type(xo) is X, type(X) is type, type(3) is int)

class Str:
    def __str__(self):
        return 'STR'
print(str(Str()), '%s' % Str(), '{}'.format(Str()), repr(Str()).startswith('<'))

class A1:
    def __init__(self):
        self.__priv = 1
    def get(self):
        return self.__priv
print(A1().get())

class ClassAttrs:
    a = 1
    b = a + 1
    lst = [i * 2 for i in range(3)]
print(ClassAttrs.b, ClassAttrs.lst)
ClassAttrs.new = 5
print(ClassAttrs().new)
obj = ClassAttrs()
obj.a = 100
print(obj.a, ClassAttrs.a)
del obj.a
print(obj.a)

class Ctx:
    def __enter__(self):
        return self
    def __exit__(self, *a):
        print('exit args', a[0].__name__ if a[0] else a)
        return True
with Ctx() as cx:
    raise OSError
print(type(cx).__name__)

class Meth:
    def m(self):
        return self
mo = Meth()
bm = mo.m
print(bm() is mo, Meth.m(mo) is mo, bm == mo.m)
print(callable(mo), callable(Meth), callable(bm), callable(Vec(1)))
class DescrDefault:
    def __init__(self, v): self.v = v
    def __eq__(self, o): return self.v == o.v
    __hash__ = None
try:
    {DescrDefault(1)}
except TypeError:
    print('hash None unhashable')
