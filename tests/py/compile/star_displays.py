# *iterable items in list and tuple displays, bare tuples, return, yield and for.
a = [1, 2]
b = (3,)
s = "xy"
print([*a, *b], [0, *a, 9, *b], [*a], [*()], [*a, 5], [*range(3), *[*a, *b]])
print((*a, *b), (*a,), (0, *s, *{7: 0}), type((*a,)).__name__)
t = *a, *b
u = 1, *a, *"xy", 2
print(t, u)
for x in *a, *b:
    print(x, end=" ")
print()


def g():
    return 1, *a


def h():
    yield *a, 7
    yield *b,


print(g(), list(h()))
print([*(i * i for i in range(4))], [*a, *a] == a + a)
print(*a, *b, sep="-")
first, *rest = *b, *a
print(first, rest)


def lazy():
    print("start")
    yield 1
    print("end")


print([*lazy(), *"!"])
try:
    [*a, *5]
except TypeError:
    print("TypeError")
print(len([*range(300)]), [*a][-1])
