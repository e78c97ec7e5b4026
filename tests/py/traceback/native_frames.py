# Tracebacks of exceptions that pass through native code: a sort key, a __repr__ called by
# print, list() over a generator, map, and code run by exec and eval.
import traceback
def key(x):
    return 1 / x
class R:
    def __repr__(self):
        raise ValueError('repr failed')
def it():
    yield 1
    raise KeyError('iter')
for fn in (lambda: sorted([1, 0], key=key), lambda: print(R()), lambda: list(it()), lambda: list(map(key, [0])),
           lambda: exec('def q():\n    return 1/0\nq()'), lambda: eval('1 +\\\n undefined_q')):
    try:
        fn()
    except Exception as e:
        traceback.print_exception(e)
