# super() in its forms: two-argument, zero-argument in methods, classmethods and properties; __class__
# cells; __set_name__ once per class creation.
class A:
    def __init__(self):
        self.trail = ['A']
    @classmethod
    def make(cls):
        return 'A.make(%s)' % cls.__name__
    @staticmethod
    def st():
        return 'A.st'
    @property
    def p(self):
        return 'A.p'
    def m(self):
        return 'A.m'
class B(A):
    def __init__(self):
        super(B, self).__init__()
        self.trail.append('B')
    @classmethod
    def make(cls):
        return 'B>' + super().make()
    @staticmethod
    def st():
        return 'B>' + A.st()
    @property
    def p(self):
        return 'B>' + super().p
    def m(self):
        return 'B>' + super(B, self).m()
class C(B):
    def __init__(self):
        super().__init__()
        self.trail.append('C')
    def m(self):
        sup = super()
        return 'C>' + sup.m()
c = C()
print(c.trail, C.make(), c.make(), C.st(), c.p, c.m())
print(super(C, c).m(), super(B, c).m())
try:
    super(int, c)
except TypeError:
    print('TypeError unrelated super')
class D:
    def __init__(self, v):
        super().__init__()
        self.v = v
print(D(3).v)
class Reg:
    registry = []
    def __init_subclass_like__(self):
        pass
class Desc:
    calls = 0
    def __set_name__(self, owner, name):
        Desc.calls += 1
        self.where = owner.__name__ + '.' + name
class H1:
    x = Desc()
    y = Desc()
print(Desc.calls, H1.x.where, H1.y.where)
H2 = type('H2', (), {'z': Desc()})
print(Desc.calls, H2.z.where)
def m_outside(self):
    return __class__ if False else 'outside'
class E:
    def who(self):
        return __class__.__name__
print(E().who())
