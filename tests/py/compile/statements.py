# Every simple and compound statement kind, with their else clauses and unpacking forms.
a = b = c = 5
x, y = 1, 2
x, y = y, x
(p, q), r = (3, 4), 5
[m, n] = "mn"
first, *mid, last = range(6)
*head, tail = [1]
k, = (9,)
print(a, b, c, x, y, p, q, r, m, n, first, mid, last, head, tail, k)
lst = [0, 1, 2, 3]
lst[1], lst[2] = lst[2], lst[1]
lst[0:2] = [7, 7, 7]
print(lst)


class Obj:
    pass


o = Obj()
o.v = 10
o.v += 5
o.v //= 2
d = {"k": [1]}
d["k"] += [2]
d["k"][0] -= 10
n = 6
n **= 2
n %= 7
n <<= 3
n >>= 1
n |= 1
n &= 0xFF
n ^= 0b101
s = "a"
s *= 3
s += "b"
f = 7.0
f /= 2
f -= 0.5
print(o.v, d, n, s, f)
i = 0
while i < 10:
    i += 1
    if i % 2:
        continue
    if i > 6:
        break
else:
    print("while-else not reached")
print("i", i)
j = 0
while j < 3:
    j += 1
else:
    print("while-else", j)
for v in range(3):
    pass
else:
    print("for-else", v)
for v in range(10, 0, -3):
    print(v, end=" ")
print()
for v in range(0):
    print("never")
for v, w in [(1, "a"), (2, "b")]:
    print(v, w, end="; ")
print()
for v in "abc":
    if v == "b":
        break
else:
    print("not printed")
print("broke at", v)
if 0:
    print("no")
elif i == 8:
    print("elif")
else:
    print("else")
val = "yes" if i else "no"
print(val)
del a
try:
    a
except NameError:
    print("a deleted")
del lst[0], d["k"]
del o.v
print(lst, d, hasattr(o, "v"))
g1 = [1, 2, 3]
del g1[0:2]
print(g1)
assert i == 8
assert True, "never"
try:
    assert i == 0, "i is %d" % i
except AssertionError as e:
    print("AssertionError", e)
try:
    assert False
except AssertionError as e:
    print("AssertionError args", e.args)
pass; z = 1; z += 1; print(z)
if z: print("one-line if")
while z < 4: z += 1
print(z)
counter = 0


def bump():
    global counter
    counter += 1
    return counter


bump()
bump()
print(counter)
ann: int = 4
print(ann)
chained = 1 < 2 < 3 > 2 != 5 == 5 > len(o.__class__.__name__)
print(chained, 1 < 3 < 2, 2 in [2] not in [[1]])
print(not 1, not 0, 1 and 0 or 9, None or [] or "last")
