# closures, nonlocal, cells
def counter():
    n = 0
    def inc(by=1):
        nonlocal n
        n += by
        return n
    def get():
        return n
    return inc, get

inc, get = counter()
inc(); inc(5)
print(get(), inc(), get())

def make_adders():
    return [lambda x, i=i: x + i for i in range(4)]
print([f(10) for f in make_adders()])

def late():
    fs = []
    for i in range(3):
        fs.append(lambda: i)
    return [f() for f in fs]
print(late())

def outer(a):
    def mid(b):
        def inner(c):
            return a + b + c
        return inner
    return mid
print(outer(1)(2)(3))

def argcell(x):
    def g():
        return x * 2
    x += 1
    return g()
print(argcell(4))

def nl_nested():
    x = 'a'
    def f():
        nonlocal x
        def g():
            nonlocal x
            x = x + 'g'
        g()
        x = x + 'f'
    f()
    return x
print(nl_nested())

def unbound():
    def f():
        return y
    try:
        f()
    except NameError as e:
        print('NameError')
    y = 1
    return f()
print(unbound())

def delcell():
    v = 3
    def f():
        return v
    del v
    try:
        f()
    except NameError:
        print('deleted cell')
delcell()

g_val = 10
def use_global():
    global g_val
    g_val += 1
    def inner():
        return g_val
    return inner()
print(use_global(), g_val)

# closure over loop variable in comprehension with a generator
def gen_closure():
    k = 5
    return list(x + k for x in range(3))
print(gen_closure())

# recursion via closure
def fact_maker():
    def fact(n):
        return 1 if n <= 1 else n * fact(n - 1)
    return fact
print(fact_maker()(10))

# closures share the cell
def shared():
    v = []
    def a(x): v.append(x)
    def b(): return len(v)
    return a, b
a, b = shared()
a(1); a(2)
print(b())

# class body does not create a closure scope for methods
class K:
    z = 7
    def m(self):
        try:
            return z
        except NameError:
            return 'no z'
print(K().m())

# lambda default evaluated at definition
x = 1
f = lambda y=x: y
x = 2
print(f())
print((lambda *a, **k: (a, sorted(k.items())))(1, 2, b=3, a=4))
