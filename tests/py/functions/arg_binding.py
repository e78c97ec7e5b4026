# Binding call arguments to parameters: defaults, keywords, *args, **kwargs, keyword-only
# parameters, and every binding error with its message.
def show(f, *args, **kwargs):
    try:
        print(f(*args, **kwargs))
    except TypeError as e:
        print("TypeError", e)
def f(a, b=2):
    return (a, b)
show(f, 1)
show(f, 1, 3)
show(f, b=5, a=4)
show(f)
show(f, 1, 2, 3)
def g(a, b):
    return a + b
show(g, b=1)
show(g, 1, a=1)
show(g, 1, c=2)
def k(*, key):
    return key
show(k)
show(k, key=3)
show(k, x=1)
def kd(*, k=1, j):
    return (k, j)
show(kd, k=2)
show(kd, j=9)
def va(a, *rest, **kw):
    return (a, rest, sorted(kw.items()))
show(va, 1, 2, 3, x=4, y=5)
show(va, 1)
show(va, a=1, z=2)
def dbl(**kw):
    return sorted(kw)
show(dbl, **{"a": 1, "b": 2})
show(dbl, a=1, **{"b": 2})
try:
    dbl(**{1: 2})
except TypeError:
    print("TypeError for a non-string key")
def star(*a):
    return len(a)
def many():
    for i in range(1000):
        yield i
show(star, *many())
show(star, *[1, 2], *(3,), 4)
def outer(x):
    def inner():
        return x
    x = x + 1
    return inner
print(outer(10)())
def captured_arg(v):
    return lambda: v
print(captured_arg("kept")())
def counter():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    return inc
c = counter()
print(c(), c(), c())
print(f.__name__, g.__name__, (lambda: 0).__name__)
class A:
    def m(self, x):
        return x * 2
    blen = len
a = A()
bm = a.m
print(bm(4), A.m(a, 5), a.blen([1, 2, 3]))
print(bm == a.m, bm == A().m)
show(len, [1], [2])
show(len, x=1)
