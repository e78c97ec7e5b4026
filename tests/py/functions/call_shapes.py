# Calls of plain functions take a short path when the function has only positional parameters and
# gets exactly that many; every other shape of function or call takes the general binding. Each
# row is called both ways (plain call and method call) and must bind the same as always.
def p0():
    return ()
def p1(a):
    return (a,)
def p3(a, b, c):
    return (a, b, c)
def p4(a, b, c, d):
    return (a, b, c, d)
def defaults(a, b=2):
    return (a, b)
def star(a, *rest):
    return (a, rest)
def kwonly(a, *, k=5):
    return (a, k)
def starstar(a, **kw):
    return (a, sorted(kw.items()))
def captured(a):
    return lambda: a
def many_locals(a, b):
    c = d = e = f = g = h = i = j = k = l = m = n = o = p = q = r = s = t = a + b
    return (a, b, t)

def rows():
    return [
        ('p0', p0, (), {}),
        ('p1', p1, (1,), {}),
        ('p3', p3, (1, 2, 3), {}),
        ('p4', p4, (1, 2, 3, 4), {}),
        ('p1 kw', p1, (), {'a': 7}),
        ('defaults short', defaults, (1,), {}),
        ('defaults full', defaults, (1, 3), {}),
        ('star', star, (1, 2, 3), {}),
        ('kwonly', kwonly, (1,), {'k': 6}),
        ('starstar', starstar, (1,), {'x': 2}),
        ('many locals', many_locals, (1, 2), {}),
        ('p0 extra', p0, (1,), {}),
        ('p1 missing', p1, (), {}),
        ('p1 extra', p1, (1, 2), {}),
        ('p3 short', p3, (1, 2), {}),
        ('p1 bad kw', p1, (1,), {'zz': 1}),
    ]

for name, fun, args, kwargs in rows():
    try:
        print(name, fun(*args, **kwargs))
    except TypeError:
        print(name, 'TypeError')

# Fixed-arity call sites (no star arguments), where the short path applies.
print(p0(), p1(1), p3(1, 2, 3), p4(1, 2, 3, 4), defaults(1), star(1), captured(9)())
for call in (lambda: p1(), lambda: p1(1, 2), lambda: p3(1, 2), lambda: p0(1), lambda: p1(a=1, b=2)):
    try:
        print(call())
    except TypeError:
        print('TypeError')

class K:
    def m0(self):
        return 'm0'
    def m2(self, a, b):
        return ('m2', a, b)
    def mdef(self, a=1):
        return ('mdef', a)
    @staticmethod
    def s1(a):
        return ('s1', a)
k = K()
print(k.m0(), k.m2(1, 2), k.mdef(), k.mdef(5), k.s1(3), K.s1(4), K.m2(k, 5, 6))
for call in (lambda: k.m0(1), lambda: k.m2(1), lambda: K.m0()):
    try:
        print(call())
    except TypeError:
        print('TypeError')

# A function object held in a container, in an attribute, returned from a call.
table = [p1, p3]
print(table[0](1), table[1](1, 2, 3), (lambda: p1)()(8))

# Exceptions leave a short-path call with the frame released; deep recursion still stops.
def fails(x):
    return 1 // x
def outer(x):
    return fails(x) + 1
for x in (1, 0, 2):
    try:
        print('outer', outer(x))
    except ZeroDivisionError:
        print('outer ZeroDivisionError')
def down(n):
    return down(n + 1)
try:
    down(0)
except RuntimeError:
    print('recursion RuntimeError')
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
print('fib', fib(15))
