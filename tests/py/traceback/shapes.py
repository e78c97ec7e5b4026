# Traceback entries for the common shapes of code: re-raise, raise of a caught exception,
# finally, generators, methods, properties, lambdas and comprehensions, chained handlers.
import traceback
def f():
    raise ValueError('v')
def g():
    try:
        f()
    except ValueError:
        raise
def h():
    try:
        g()
    except ValueError as e:
        raise e
def k():
    try:
        f()
    finally:
        pass
def gen():
    yield 1
    raise KeyError('g')
def m():
    for x in gen():
        pass
class C:
    def meth(self):
        return [1][5]
    @property
    def p(self):
        return 1 / 0
def lam():
    return (lambda: {}['q'])()
def comp():
    return [1 / 0 for i in range(2)]
for fn in (g, h, k, m, lambda: C().meth(), lambda: C().p, lam, comp):
    try:
        fn()
    except Exception as e:
        traceback.print_exception(e)
def deep(n):
    if n == 0:
        raise IndexError('bottom')
    deep(n - 1)
try:
    deep(5)
except IndexError as e:
    traceback.print_exception(e, limit=-2)
    traceback.print_exception(e, limit=2)
def nested():
    try:
        try:
            raise TypeError('a')
        except TypeError:
            raise ValueError('b')
    except ValueError as e:
        raise KeyError('c') from e
try:
    nested()
except KeyError as e:
    traceback.print_exception(e)
try:
    try:
        raise TypeError('a')
    finally:
        raise ValueError('in finally')
except ValueError as e:
    traceback.print_exception(e)
