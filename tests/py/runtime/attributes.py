# The attribute protocol: properties, static and class methods, built-ins stored in a class,
# bound methods, and the messages for missing or unsettable attributes and for non-callables.
class A:
    blen = len
    def __init__(self):
        self.x = 1
    @property
    def p(self):
        return self.x * 10
    @staticmethod
    def s(v):
        return v + 1
    @classmethod
    def c(cls):
        return cls.__name__
    def m(self):
        return self.x
class B(A):
    pass
a = A()
print(a.p, A.s(1), a.s(2), A.c(), a.c(), B.c(), B().c())
print(a.blen("abc"), A.blen([1]))
m = a.m
a.x = 5
print(m(), A.m(a), a.__class__.__name__)
def err(f, cls):
    try:
        f()
    except cls as e:
        print(cls.__name__, e)
err(lambda: a.nope, AttributeError)
err(lambda: A.nope, AttributeError)
def set_on_int():
    (1).foo = 2
err(set_on_int, AttributeError)
def f():
    pass
def set_on_function():
    f.x = 1
err(set_on_function, AttributeError)
err(lambda: 5(), TypeError)
err(lambda: "s"(), TypeError)
print(f.__name__, f.__globals__ is globals())
