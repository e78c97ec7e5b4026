# Exceptions leaving plain functions that have no handler of their own: the caller's globals come
# back, every frame adds its traceback entry, and a frame that enters a try, with or for later on
# still handles what it should (StopIteration from an iterator ends its loop).
import traceback

TAG = 'main'
other = {'TAG': 'other'}
exec('''
def boom(x):
    y = x + 1
    raise ValueError('boom %d %s' % (y, TAG))

def key(r):
    if r == 3:
        boom(r)
    return -r

def tag():
    return TAG

def deep(n):
    if n == 0:
        return boom(n)
    return deep(n - 1) + 1
''', other)

def caller(v):
    return other['boom'](v) + 1

# Caught in this module after passing through frames of the other globals.
for v in range(3):
    try:
        caller(v)
    except ValueError as e:
        print('caught', e, TAG, other['tag']())

try:
    other['deep'](5)
except ValueError as e:
    print('deep', e, TAG)
    print(''.join(traceback.format_exception(e)).count('File "'))

# Caught by a native catcher (the sort puts the list back and re-raises).
rows = [5, 1, 3, 2]
try:
    rows.sort(key=other['key'])
except ValueError as e:
    print('sort', e, TAG, sorted(rows))
print(sorted([4, 1, 2], key=other['key']), TAG)

# getattr's default swallows an AttributeError raised in a property's plain function.
class P:
    @property
    def a(self):
        return other['tag']() + self.missing
print(getattr(P(), 'a', 'dflt'), TAG, hasattr(P(), 'a'))

# A try entered after work is on the value stack, then left by an exception and by a return.
def late_try(k):
    acc = [k, k * 2]
    total = k + sum(acc)
    try:
        if k == 1:
            other['boom'](k)
        return total
    except ValueError as e:
        return str(e) + ' ' + TAG
    finally:
        acc.append(0)

print(late_try(0), late_try(1), TAG)

# A for loop in a plain function: an iterator's StopIteration ends it, also from map's function.
class Count:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n

def stop_at_two(x):
    if x == 2:
        raise StopIteration
    return x * 10

def loops(n):
    out = []
    for v in Count(n):
        out.append(v)
    for v in map(stop_at_two, range(5)):
        out.append(v)
    for v in range(n):
        if v == 1:
            return out + [v]
    return out

print(loops(3), loops(0))

# A StopIteration raised by a loop body is an ordinary exception.
def body_stop():
    for v in range(3):
        raise StopIteration('body')

try:
    body_stop()
except StopIteration as e:
    print('body stop', e)

# with in a plain function, __exit__ sees the exception of a callee.
class CM:
    def __enter__(self):
        return self
    def __exit__(self, t, v, tb):
        print('exit', t.__name__ if t else None, v.args if v else None)
        return t is KeyError

def with_fn(k):
    with CM():
        if k:
            {}[k]
        return 'done'

print(with_fn(0), with_fn('x'))

# An exception passing through many frames without handlers, caught, then the frames reused.
def chain(n):
    if n == 0:
        raise KeyError(n)
    return chain(n - 1)

for _ in range(3):
    try:
        chain(12)
    except KeyError as e:
        tb = ''.join(traceback.format_exception(e))
        print('chain', tb.count('File "'), TAG)

# Errors of argument binding raised before the callee runs are seen by the caller's handler.
def two(a, b):
    return a + b

def call_bad():
    return two(1)

try:
    call_bad()
except TypeError as e:
    print('bind', e)

# Lambdas as keys that raise on the second call.
calls = []
def k2(x):
    calls.append(x)
    if len(calls) == 2:
        raise IndexError('second')
    return x
try:
    sorted([3, 1, 2], key=lambda x: k2(x))
except IndexError as e:
    print('lambda', e, len(calls))
