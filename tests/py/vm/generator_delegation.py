# Generators: pend_throw, throw and close forwarded through yield from (to generators, native
# iterators and user iterators), returns from finally, and throwing a non-exception.
def g():
    try:
        yield 1
        yield 2
    except ValueError as e:
        yield 'caught ' + str(e)
it = g()
print(next(it))
print(it.pend_throw(ValueError('pend')))
print(next(it))
print(it.pend_throw(None))
# throw into a generator delegating to a list iterator
def d():
    yield from iter([1, 2, 3])
it = d()
next(it)
try:
    it.throw(KeyError('k'))
except KeyError as e:
    print('KeyError propagated', e.args)
print(list(it))
# close a generator delegating to a list iterator
it = d(); next(it); it.close(); print(list(it))
# user iterator with send
class Sendable:
    def __init__(self):
        self.log = []
    def __iter__(self):
        return self
    def __next__(self):
        self.log.append('next')
        if len(self.log) > 3:
            raise StopIteration
        return len(self.log)
    def send(self, v):
        self.log.append(('send', v))
        return 'sent'
s = Sendable()
def deleg():
    r = yield from s
    print('deleg result', r)
it = deleg()
print(next(it), it.send(5), next(it), list(it), s.log)
# GeneratorExit re-raised in outer even if sub swallows
def sub():
    try:
        yield 1
    except GeneratorExit:
        print('sub got GeneratorExit')
        return 'sub-ret'
def outer():
    try:
        r = yield from sub()
        print('not here', r)
    except GeneratorExit:
        print('outer got GeneratorExit')
        raise
it = outer(); next(it); it.close(); print('closed')
# return value via StopIteration from next()
def rv():
    return 7
    yield
try:
    next(rv())
except StopIteration as e:
    print('StopIteration', e.value, e.args)
# finished generator: next raises StopIteration with no value
it = rv()
for _ in it: pass
try:
    next(it)
except StopIteration as e:
    print('again', e.args)
# generator with finally and return in finally
def rf():
    try:
        yield 1
    finally:
        return 'from finally'
it = rf(); next(it)
try:
    next(it)
except StopIteration as e:
    print('finally return', e.value)
it = rf(); next(it); print(it.close())
# generator that raises in close
def rc():
    try:
        yield
    finally:
        raise KeyError('on close')
it = rc(); next(it)
try:
    it.close()
except KeyError as e:
    print('close raised', e.args)
# generator's local state and closure
def counter(start):
    def step():
        return 1
    n = start
    while n < start + 3:
        yield n
        n += step()
print(list(counter(10)), [list(counter(i)) for i in range(2)])
# throw with exception class and a traceback argument of None
def tt():
    try:
        yield
    except Exception as e:
        yield type(e).__name__
it = tt(); next(it); print(it.throw(TypeError, None, None))
# throw non-exception
it = tt(); next(it)
try:
    print('inside', it.throw(5))
except TypeError as e:
    print('TypeError', e)
# generator repr name and printed
print(repr(tt()).split(' ')[:2])
# yield in nested loops with try/except continue
def nested():
    for i in range(3):
        for j in range(3):
            try:
                if j == 1:
                    raise ValueError
                yield (i, j)
            except ValueError:
                continue
print(list(nested()))
# yield from a generator that raises: exception surfaces in outer with outer handler
def raiser():
    yield 1
    raise IndexError('sub')
def handler():
    try:
        yield from raiser()
    except IndexError as e:
        yield 'handled ' + str(e)
print(list(handler()))
# generator expressions as arguments and nested
print(sum(x * y for x in range(4) for y in range(x)), max((len(w), w) for w in 'a bb ccc'.split()))
