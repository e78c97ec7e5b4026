# Assorted opcodes: comprehensions, star unpacking, augmented assignment targets, chained
# comparisons, conditional expressions, assert, del, global, slices, deep loops
print([i * j for i in range(3) for j in range(3) if i != j])
print({k: v for k, v in zip('abc', range(3))} == {'a': 0, 'b': 1, 'c': 2})
print(sorted({x % 3 for x in range(10)}))
print([[y for y in range(x)] for x in range(4)])
a, *b = 'hello'
*c, d = [1, 2, 3]
e, *f, g = range(6)
print(a, b, c, d, e, f, g)
(h, i), j = (1, 2), 3
print(h, i, j)
for k, (l, m) in enumerate([(1, 2), (3, 4)]):
    print(k, l, m)
print([*range(3), *'ab', 9], (*[1, 2],), [*'xy'])
def f3(*a, **k):
    return a, sorted(k.items())
print(f3(*[1, 2], 3, *(4,), x=1, **{'y': 2}))
lst = [1, 2, 3]
lst[0] += 10
lst[-1] *= 2
class O:
    pass
o = O()
o.v = 5
o.v -= 1
o.v **= 2
dct = {'k': 1}
dct['k'] <<= 3
dct['n'] = dct.get('n', 0) | 6
print(lst, o.v, dct)
x = 5
print(1 < x < 10, 1 < x > 10, x == 5 == 5.0, 0 <= x <= 4, x is not None, x not in [1, 2])
print('yes' if x else 'no', 'yes' if not x else 'no')
print(x and 'and', 0 and 'and', x or 'or', 0 or 'or', None or 0 or [] or 'last')
try:
    assert x == 6, 'x is %d' % x
except AssertionError as ex:
    print('AssertionError', ex)
try:
    assert False
except AssertionError as ex:
    print('AssertionError', ex.args)
y = [0, 1, 2, 3, 4, 5, 6, 7]
print(y[::2], y[1:-1:3], y[::-1], y[5:1:-2], y[-3:], y[:100])
y[1:3] = ['a', 'b', 'c']
del y[0:5:1]
print(y)
del x
try:
    print(x)
except NameError:
    print('x deleted')
total = 0
for p in range(30):
    for q in range(30):
        if (p + q) % 7 == 0:
            continue
        total += p * q
        if total > 100000:
            break
print(total)
n = 0
while True:
    n += 1
    if n < 5:
        continue
    break
print(n)
big = 1
for _ in range(70):
    big *= 3
print(big, big % 1000, -big // 7)
print(2 ** 100, (2 ** 100) >> 90, -(2 ** 31), 1 << 31, (-1) << 30, 5 >> 100, -5 >> 100)
print(-(-2 ** 30), abs(-2 ** 30), 7 // -2, 7 % -2, 2 ** -1, divmod(-7, 2))
def kwonly(a, *, b, c=3):
    return a, b, c
print(kwonly(1, b=2), kwonly(a=0, b=1, c=2))
def defaults_mut(v, acc=[]):
    acc.append(v)
    return acc
defaults_mut(1)
print(defaults_mut(2))
def gl():
    global newg
    newg = 'created'
gl()
print(newg)
print((lambda: (yield))  .__name__ if False else 'lambda ok')
w = [1, 2, 3]
w2 = w
w += [4]
print(w2, w is w2)
t = (1, 2)
t2 = t
t += (3,)
print(t2, t)
s = 'ab'
s *= 3
print(s)
print(type(...).__name__ if False else ..., NotImplemented)
if (nv := 10) > 5:
    print('walrus', nv)
print([yv for xv in range(5) if (yv := xv * 2) > 4])
def ident(*args, **kwargs):
    return args, kwargs
print(ident(), ident(1), ident(k=1))
print(f'{1 + 1} {"s"!r} {3.5:>6} {x if False else "fx"}' if False else '{} {!r}'.format(2, 's'))
print(int('7') + float('0.5'), str(12) + 'x', bool(''), bool('0'))
z = 0
for z in range(3):
    pass
print(z)
print(list(map(str, range(3))), ''.join(reversed('abc')))
i = 0
def rec(n):
    return 0 if n == 0 else 1 + rec(n - 1)
print(rec(200))
