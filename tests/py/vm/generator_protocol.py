# generators: send/throw/close, yield from, return values
def echo():
    received = []
    try:
        while True:
            try:
                v = yield len(received)
                received.append(v)
            except ValueError as e:
                received.append('VE:' + str(e))
    finally:
        print('echo finally', received)

g = echo()
print(next(g))
print(g.send('a'))
print(g.throw(ValueError('x')))
print(g.send('b'))
g.close()
g.close()
try:
    next(g)
except StopIteration as e:
    print('stopped', e.args)

def ret():
    yield 1
    return 'done'
g = ret()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print('value', e.value, e.args)

def sub():
    x = yield 'sub1'
    print('sub got', x)
    y = yield 'sub2'
    print('sub got', y)
    return x + y

def deleg():
    r = yield from sub()
    print('deleg r', r)
    r2 = yield from [10, 20]
    print('list r', r2)
    r3 = yield from range(2)
    return r

g = deleg()
print(next(g))
print(g.send(1))
print(g.send(2))
print(next(g))
print(next(g))
print(next(g))
try:
    g.send(None)
except StopIteration as e:
    print('final', e.value)

# throw into yield from forwards to the sub-generator
def sub2():
    try:
        yield 1
    except KeyError as e:
        print('sub2 caught', repr(e))
        yield 'after'
def outer2():
    yield from sub2()
    yield 'outer end'
g = outer2()
next(g)
print(g.throw(KeyError('k')))
print(next(g))

# close while in yield from closes the sub-generator
def sub3():
    try:
        yield 1
        yield 2
    finally:
        print('sub3 finally')
def outer3():
    try:
        yield from sub3()
    finally:
        print('outer3 finally')
g = outer3()
next(g)
g.close()

# just-started generator
def simple():
    yield 1
g = simple()
try:
    g.send(5)
except TypeError as e:
    print('TypeError')
print(g.send(None))

# throw into fresh generator
g = simple()
try:
    g.throw(IndexError)
except IndexError:
    print('IndexError from fresh')
try:
    next(g)
except StopIteration:
    print('finished after throw')

# StopIteration inside generator -> RuntimeError
def bad():
    yield 1
    raise StopIteration
try:
    list(bad())
except RuntimeError as e:
    print('RuntimeError')

# close with GeneratorExit ignored
def stubborn():
    tries = 0
    while True:
        try:
            yield 1
        except GeneratorExit:
            tries += 1
            if tries > 1:
                return
stub = stubborn()
next(stub)
try:
    stub.close()
except RuntimeError as e:
    print('RuntimeError', e)
stub.close()
print('second close ends it')

# generator already executing
def selfref():
    yield gen.send(None)
gen = selfref()
try:
    next(gen)
except ValueError as e:
    print('ValueError', e)

# generator expressions and laziness
log = []
def src():
    for i in range(5):
        log.append(i)
        yield i
ge = (x * x for x in src() if x % 2 == 0)
print(log)
print(next(ge), log)
print(list(ge), log)
print(sum(x for x in range(101)))

# generator in for with break keeps state
def nums():
    n = 0
    while True:
        yield n
        n += 1
it = nums()
for v in it:
    if v == 3:
        break
print(next(it))

# yield as expression values
def accum():
    total = 0
    while True:
        x = yield total
        if x is None:
            return total
        total += x
a = accum()
next(a)
for i in range(1, 5):
    a.send(i)
try:
    next(a)
except StopIteration as e:
    print('total', e.value)

# nested yield from chain depth
def chain(n):
    if n == 0:
        yield 'leaf'
        return 0
    r = yield from chain(n - 1)
    return r + 1
g = chain(20)
print(next(g))
try:
    next(g)
except StopIteration as e:
    print('depth', e.value)

# iter protocol of generator
g = simple()
print(iter(g) is g)
print(list(zip(nums(), 'abc')))
def kw_gen(a, *b, c=3, **d):
    yield a
    yield b
    yield c
    yield sorted(d)
print(list(kw_gen(1, 2, c=4, e=5)))
# yield inside try/finally with return
def tf():
    try:
        yield 1
        return 2
    finally:
        print('tf finally')
print(list(tf()))
# throw with value after type
def catcher():
    try:
        yield
    except Exception as e:
        yield repr(e)
g = catcher(); next(g)
print(g.throw(ValueError, ValueError('given')))
