# Attribute and method lookups repeated at the same place in the code, while the classes, their
# dicts and the instances change between the repetitions: every change must be seen at once.

class Base:
    def m(self): return 'Base.m'
    def n(self): return 'Base.n'

class Mid(Base):
    pass

class Leaf(Mid):
    def n(self): return 'Leaf.n'

def call_m(o): return o.m()
def call_n(o): return o.n()
def get_m(o): return o.m
def through_class(): return (Leaf.m(leaf), Leaf.n(leaf), Mid.n(leaf))

leaf = Leaf()
print('start', call_m(leaf), call_n(leaf))

# Changes to the class dicts along the bases, each followed by the same call sites.
def patched_m(self): return 'patched Base.m'
def mid_m(self): return 'Mid.m'
steps = [
    ('rebind in base', lambda: setattr(Base, 'm', patched_m)),
    ('add to middle', lambda: setattr(Mid, 'm', mid_m)),
    ('add to leaf', lambda: setattr(Leaf, 'm', lambda self: 'Leaf.m')),
    ('delete from leaf', lambda: delattr(Leaf, 'm')),
    ('delete from middle', lambda: delattr(Mid, 'm')),
    ('delete n from leaf', lambda: delattr(Leaf, 'n')),
]
for label, change in steps:
    change()
    print(label, call_m(leaf), call_n(leaf), get_m(leaf)(), through_class())

del Base.m
for f in (lambda: call_m(leaf), lambda: Leaf.m):
    try:
        f()
    except AttributeError as e:
        print('deleted everywhere', e)
Base.m = lambda self: 'Base.m again'
print('re-added', call_m(leaf))

# Instance members shadow class attributes, and deleting them uncovers the class again.
def show(o): return o.m()
o = Leaf()
for name in 'abcdefg':
    setattr(o, name, name)
print('class', show(o))
o.m = lambda: 'member'
print('member', show(o))
del o.m
print('class again', show(o))
object.__setattr__(o, 'm', lambda: 'member by object.__setattr__')
print('object.__setattr__', show(o))
object.__delattr__(o, 'm')
print('after object.__delattr__', show(o))

# A class attribute read through instances, then shadowed by an instance counter.
class Counter:
    count = 0
    def bump(self):
        self.count += 1
        return self.count
c1 = Counter()
c2 = Counter()
print('counters', c1.bump(), c1.bump(), c2.bump(), Counter.count)
Counter.count = 10
print('class count rebound', Counter().bump(), c1.bump())

# The same sites seeing instances of different classes, with different member layouts.
class P:
    def __init__(self): self.a = 1; self.b = 2
    def who(self): return 'P'
class Q:
    def __init__(self): self.b = 20; self.x = 0; self.a = 10
    def who(self): return 'Q'
class R(P):
    def who(self): return 'R'
def read(o): return (o.a, o.b, o.who())
def write(o, v): o.a = v
objs = [P(), Q(), R(), Q(), P()]
for i, ob in enumerate(objs):
    write(ob, i)
print('mixed', [read(ob) for ob in objs])

# Methods of native types at one site: lists, tuples and strings.
def count_ones(seq): return seq.count('1' if isinstance(seq, str) else 1)
print('native', [count_ones(s) for s in ([1, 1, 2], (1, 2), '11', [3], (1, 1, 1), '1')])

# Functions of several kinds stored on classes.
class Kinds:
    builtin = len
    @staticmethod
    def st(x): return ('static', x)
    @classmethod
    def cm(cls, x): return ('class', cls.__name__, x)
    def plain(self, x): return ('plain', x)
class SubKinds(Kinds):
    pass
def use(o):
    return (o.builtin([1, 2, 3]), o.st(1), o.cm(2), o.plain(3))
def use_class(c):
    return (c.builtin([1]), c.st(4), c.cm(5), c.plain(None, 6), c.__name__)
for k in (Kinds(), SubKinds(), Kinds()):
    print('kinds', use(k), use_class(type(k)))
Kinds.st = staticmethod(lambda x: ('new static', x))
print('kinds rebound', use(SubKinds()), use_class(SubKinds))

# __setattr__ added to a class after its instances were used.
class Watched:
    def __init__(self): self.w = 0
def set_w(o, x): o.w = x
wd = Watched()
set_w(wd, 1)
def watched_setattr(self, name, value):
    print('__setattr__', name, value)
    object.__setattr__(self, name, value * 10)
Watched.__setattr__ = watched_setattr
set_w(wd, 2)
print('watched', wd.w)

# __getattr__ answers only what the instance and classes lack.
class Fallback:
    def __init__(self): self.here = 'member'
    def meth(self): return 'method'
    def __getattr__(self, name): return 'fallback ' + name
def fb(o): return (o.here, o.meth(), o.missing)
f = Fallback()
print('getattr', fb(f))
Fallback.missing = 'class attr'
print('getattr shadowed', fb(f))
del Fallback.missing
print('getattr again', fb(f))

# Native bases: methods found on the native part and on the subclass at the same sites.
class MyList(list):
    def total(self): return sum(self)
def grow(l, x):
    l.append(x)
    return len(l)
ml = MyList()
pl = []
print('native base', grow(ml, 1), grow(pl, 2), grow(ml, 3), ml.total(), ml, pl)

# super() calls after the base method is replaced.
class S0:
    def f(self): return 'S0.f'
class S1(S0):
    def f(self): return 'S1>' + super().f()
s1 = S1()
print('super', s1.f())
S0.f = lambda self: 'S0.f patched'
print('super patched', s1.f())

# Classes made and dropped in a loop: a new class may take a dead one's memory, with its names
# in other slots of its dict.
# The dicts are kept, so only the classes die.
import gc
bodies = []
def make(i):
    body = {'k%d' % j: j for j in range(i % 5)}
    body['val'] = lambda self: i
    bodies.append(body)
    return type('Temp', (), body)()
def val(o): return o.val()
got = []
for i in range(40):
    got.append(val(make(i)))
    gc.collect()
print('fresh classes', got == list(range(40)))

# Deleting members at a site that stores them.
class Holder:
    pass
def store(o, v):
    o.x = v
def load(o):
    try:
        return o.x
    except AttributeError:
        return 'absent'
h = Holder()
for v in (1, 2, None):
    if v is None:
        del h.x
    else:
        store(h, v)
    print('holder', load(h))
store(h, 4)
print('holder stored again', load(h))

# Missing names, read as values and called as methods, on plain classes, on classes with a
# property (special accessors) and on a subclass of a native type.
class Plain:
    def __init__(self): self.a = 1
class WithProp:
    def __init__(self): self.a = 1
    @property
    def p(self): return self.a + 1
    def meth(self): return 'meth'
class NativeSub(list):
    pass
def read_missing(o): return o.missing
def call_missing(o): return o.missing()
for o in (Plain(), WithProp(), NativeSub(), Plain()):
    for f in (read_missing, call_missing):
        try:
            f(o)
        except AttributeError as e:
            print('missing', type(o).__name__, e)
def use_prop(o): return (o.a, o.p, o.meth(), o.meth)
wp = WithProp()
for i in range(3):
    wp.a = i
    r = use_prop(wp)
    print('with property', r[:3], r[3]())
def class_prop(c): return type(c.p).__name__
print('property through the class', class_prop(WithProp), class_prop(WithProp))
