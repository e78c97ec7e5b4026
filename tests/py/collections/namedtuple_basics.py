# collections.namedtuple: construction by position and keyword, fields, printing
from collections import namedtuple

P = namedtuple("P", "x y")
p = P(1, 2)
print(p, p.x, p.y, p[0], p[-1], len(p), list(p))
print(P(y=5, x=4), P(7, y=8))
x, y = p
print(x + y, p == (1, 2), (1, 2) == p, p + (3,))
print(p.count(1), p.index(2))
try:
    p.x = 3
except AttributeError as e:
    print("AttributeError", e)
try:
    P(1)
except TypeError as e:
    print("TypeError", e)
try:
    P(1, x=2)
except TypeError as e:
    print("TypeError", e)
try:
    P(1, z=2)
except TypeError as e:
    print("TypeError", e)
Q = namedtuple("Q", ["a", "b", "c"])
print(Q(1, "s", None), Q.__name__ if hasattr(Q, "__name__") else "Q")
R = namedtuple("R", ("only",))
print(R(0), hash(R(1)) == hash((1,)))
E = namedtuple("E", "")
print(E(), len(E()))
