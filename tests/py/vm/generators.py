# Generators: lazy start, send, yield from with return values, throw and close, pend_throw,
# StopIteration inside a body, and the errors of misuse.
def gen():
    x = yield 1
    print("got", x)
    y = yield 2
    print("got", y)
    return "done"
g = gen()
print(next(g), g.send("a"))
try:
    g.send("b")
except StopIteration as e:
    print("StopIteration", e.args)
try:
    next(g)
except StopIteration as e:
    print("finished again", e.args)
def fresh():
    yield 1
try:
    fresh().send(1)
except TypeError as e:
    print("TypeError", e)
def inner():
    v = yield "i1"
    yield "i2 %s" % v
    return "inner result"
def outer():
    r = yield from inner()
    print("inner returned", r)
    yield "o"
o = outer()
print(next(o), o.send("x"), next(o))
print(list(outer()))
def catcher():
    while True:
        try:
            yield
        except ValueError as e:
            print("caught", e)
c = catcher()
next(c)
c.throw(ValueError("thrown"))
c.throw(ValueError, ValueError("second"))
c.close()
def stubborn():
    try:
        yield 1
    except GeneratorExit:
        yield 2
s = stubborn()
next(s)
try:
    s.close()
except RuntimeError as e:
    print("RuntimeError", e)
def stops():
    yield 1
    raise StopIteration
try:
    list(stops())
except RuntimeError as e:
    print("RuntimeError", e)
def deleg():
    try:
        yield from inner()
    except GeneratorExit:
        print("outer saw GeneratorExit")
        raise
d = deleg()
next(d)
d.close()
def sub_swallows():
    try:
        yield 1
    except GeneratorExit:
        return "ignored"
def outer2():
    yield from sub_swallows()
    print("not reached")
    yield 5
o2 = outer2()
next(o2)
o2.close()
print("closed")
p = gen()
next(p)
p.pend_throw(KeyError("pending"))
try:
    p.send(None)
except KeyError as e:
    print("KeyError", e.args)
def running():
    yield r.send(None)
r = running()
try:
    next(r)
except ValueError as e:
    print("ValueError", e)
print(sum(x * x for x in range(5)), [y for y in (i for i in "ab")])
