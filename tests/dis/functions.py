def f(a, b=2, *args, key=None, **kw):
    def inner(x):
        return a + x
    return inner(b)

class C(object):
    def m(self):
        return [x * 2 for x in range(3)]

print(f(1), C().m())
