# Operator dispatch: in-place falls back to the plain method, then the reflected one; `in` asks
# the container; unsupported operands name the operator and both types.
class Add:
    def __init__(self, v):
        self.v = v
    def __add__(self, other):
        return "add(%d, %r)" % (self.v, other)
class RAdd:
    def __repr__(self):
        return "R"
    def __radd__(self, other):
        return "radd(%r)" % (other,)
a = Add(1)
a += 5
print(a)
print(1 + RAdd())
print(Add(2) + RAdd())
class Box:
    def __contains__(self, x):
        return x == 3
print(3 in Box(), 4 in Box(), 4 not in Box())
print(2 in [1, 2], 5 in (1, 2), "b" in "abc", 1 in {1: 2})
def err(f):
    try:
        f()
    except TypeError as e:
        print("TypeError", e)
err(lambda: 3 in 5)
err(lambda: 1 + None)
err(lambda: None < 1)
err(lambda: "a" in 5)
def match(exc, classes):
    try:
        try:
            raise exc
        except classes:
            print("caught", type(exc).__name__)
    except Exception as e:
        print("outer", type(e).__name__, e)
match(ValueError(), (ValueError, 5))
match(KeyError(), (ValueError, 5))
match(KeyError(), (LookupError, IndexError))
