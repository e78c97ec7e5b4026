# The four comprehension kinds with nested loops and conditions, their own scopes, and
# generators: send, throw, close, return values, yield from delegation, generator expressions.
data = [3, 1, 4, 1, 5, 9, 2, 6]
print([v * 2 for v in data if v > 2])
print(sorted({v % 3 for v in data}))
print(sorted({v: v * v for v in data if v % 2}.items()))
print(list(v for v in data if v < 3), sum(v for v in data))
print([(i, j) for i in range(3) for j in range(i) if i + j > 1])
print([[c for c in w] for w in ("ab", "cd")])
print({k: [v for v in range(k)] for k in range(3)})
print([x for x in range(10) if x % 2 if x % 3])
v = "outer"
print([v for v in "xy"], v)
print(any(n > 8 for n in data), all(n > 0 for n in data), max(n for n in data))
print([y for x in [[1, 2], [3]] for y in x])
matrix = [[1, 2, 3], [4, 5, 6]]
print([[row[i] for row in matrix] for i in range(3)])


def method_scope():
    base = 10
    return [base + i for i in range(3)], {i: base for i in range(2)}, list(base - i for i in (1, 2))


print(method_scope())


def gen(n):
    for i in range(n):
        got = yield i
        if got:
            print("got", got)
    return "finished"


g = gen(3)
print(next(g), g.send("hello"), next(g))
try:
    next(g)
except StopIteration as e:
    print("return value", e.value)


def delegate():
    r = yield from gen(2)
    print("delegate got", r)
    yield from [10, 20]
    yield from (c for c in "ab")


print(list(delegate()))


def catcher():
    while True:
        try:
            yield "ready"
        except ValueError as e:
            print("caught", e)
        finally:
            print("cleanup")


c = catcher()
next(c)
print(c.throw(ValueError("boom")))
c.close()


def closing():
    try:
        yield 1
        yield 2
    except GeneratorExit:
        print("GeneratorExit")
        raise


cl = closing()
next(cl)
cl.close()


def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b


out = []
for f in fib():
    if f > 100:
        break
    out.append(f)
print(out)
ge = (x * x for x in range(4))
print(next(ge), list(ge), list(ge))


def empty_gen():
    return
    yield


print(list(empty_gen()), type(empty_gen()).__name__)
lazy = (1 / x for x in [1, 0])
print(next(lazy))
try:
    next(lazy)
except ZeroDivisionError:
    print("raised when reached")
