# Attribute search order through bases, descriptors, __set_name__, class and instance dicts
class A:
    def m(self): return 'A.m'
    def n(self): return 'A.n'
class B(A):
    pass
class C(A):
    def m(self): return 'C.m'
    def n(self): return 'C.n'
class D(B, C):
    pass
d = D()
# depth first, left to right: B, then A (through B), then C
print(d.m(), d.n())
class X:
    def who(self): return 'X'
class P(X):
    pass
class Q:
    def who(self): return 'Q'
class R(P, Q):
    pass
print(R().who())
class S(Q, P):
    pass
print(S().who())

# super() walks the bases of the class it is written in
class Top:
    def hello(self): return ['Top']
class Left(Top):
    def hello(self): return ['Left'] + super().hello()
class Right(Top):
    def hello(self): return ['Right'] + super().hello()
class Bottom(Left, Right):
    def hello(self): return ['Bottom'] + super().hello()
print(Bottom().hello())
print(isinstance(Bottom(), Right), issubclass(Bottom, (Right,)), issubclass(Bottom, Top))

# a class attribute that is a built-in function is not bound
class HoldsLen:
    f = len
    g = abs
print(HoldsLen().f('abcd'), HoldsLen.g(-3))

# class and static methods through instance and class
class CS:
    tag = 'cs'
    @classmethod
    def cm(cls):
        return cls.tag
    @staticmethod
    def sm(*a):
        return a
class CS2(CS):
    tag = 'cs2'
print(CS.cm(), CS().cm(), CS2.cm(), CS2().cm(), CS.sm(1), CS2().sm(1, 2))

# descriptors with __get__ / __set__ / __delete__ and __set_name__
class Field:
    def __set_name__(self, owner, name):
        print('set_name', owner.__name__, name)
        self.name = '_' + name
    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        return getattr(obj, self.name, 'unset')
    def __set__(self, obj, value):
        print('set', self.name, value)
        obj.__dict__  # snapshot only
        object.__setattr__(obj, self.name, value * 2)
    def __delete__(self, obj):
        print('delete', self.name)
class Rec:
    a = Field()
    b = Field()
r = Rec()
print(r.a)
r.a = 5
print(r.a, r.b)
del r.a

# __dict__ of an instance is a read-only snapshot
class Plain:
    def __init__(self):
        self.x = 1
pl = Plain()
dd = pl.__dict__
print(dd)
try:
    dd['y'] = 2
except TypeError:
    print('TypeError: snapshot is read-only')
pl.z = 3
print(sorted(pl.__dict__.items()), 'z' in dd)

# class __dict__ holds the class attributes
class CD:
    k = 1
    def meth(self): pass
print('k' in CD.__dict__, 'meth' in CD.__dict__)

# __class__ and type()
print(r.__class__ is Rec, type(r).__name__, Rec.__class__ is type)

# __getattr__ only for missing names; __setattr__ / __delattr__ hooks
class Hooks:
    def __init__(self):
        object.__setattr__(self, 'log', [])
    def __getattr__(self, name):
        return 'missing:' + name
    def __setattr__(self, name, value):
        self.log.append(('set', name))
        object.__setattr__(self, name, value)
    def __delattr__(self, name):
        self.log.append(('del', name))
        object.__delattr__(self, name)
h = Hooks()
h.q = 1
print(h.q, h.other)
del h.q
print(h.q, h.log)
try:
    object.__delattr__(h, 'never')
except AttributeError:
    print('AttributeError no such attribute')

# properties inherited and overridden
class PBase:
    @property
    def v(self):
        return 'base-v'
class PDer(PBase):
    @property
    def v(self):
        return 'der-v/' + super().v
print(PDer().v, PBase().v)

# a property defined with property() and its getter/setter/deleter copies
def _g(self): return self._p
def _s(self, v): self._p = v
class PP:
    p = property(_g)
    p = p.setter(_s)
pp = PP()
pp.p = 'stored'
print(pp.p)

# adding a method to a class after creation is seen by existing instances
class Late:
    pass
lt = Late()
Late.hi = lambda self: 'hi late'
print(lt.hi())
Late.prop = property(lambda self: 'late prop')
print(lt.prop)

# instance attribute shadows a method; deleting it restores the method
class Shadow:
    def f(self): return 'method'
sh = Shadow()
sh.f = lambda: 'instance'
print(sh.f())
del sh.f
print(sh.f())

# __eq__ without __hash__ -> unhashable; with __hash__ in a subclass -> hashable
class E1:
    def __eq__(self, o): return True
class E2(E1):
    def __hash__(self): return 7
try:
    hash(E1())
except TypeError:
    print('E1 unhashable')
print(hash(E2()))
# __ne__ derived from __eq__? only if defined
class OnlyEq:
    def __init__(self, v): self.v = v
    def __eq__(self, o): return self.v == o.v
print(OnlyEq(1) == OnlyEq(1), OnlyEq(1) != OnlyEq(1), OnlyEq(1) != OnlyEq(2))
# __init__ inherited; __new__ result of another type skips __init__
class NewOther:
    def __new__(cls):
        return [1, 2]
    def __init__(self):
        print('never')
print(NewOther())
# type() with three arguments and methods using super
def init(self, v):
    self.v = v
T = type('T', (object,), {'__init__': init, 'double': lambda self: self.v * 2})
print(T(21).double(), T.__name__, T.__bases__ == (object,))
T2 = type('T2', (T,), {})
print(T2(4).double(), issubclass(T2, T))
