# Unpacking of sequences and iterators with their count errors; iteration over __getitem__
# sequences and __next__ iterators; StopIteration from an iterator ends a for loop.
a, b, c = [1, 2, 3]
print(a, b, c)
a, b = "xy"
print(a, b)
a, *b, c = range(5)
print(a, b, c)
*a, b = (1,)
print(a, b)
a, *b = iter([7])
print(a, b)
def err(f):
    try:
        f()
    except ValueError as e:
        print("ValueError", e)
def u2(s):
    x, y = s
def u3ex(s):
    x, *y, z = s
err(lambda: u2((1,)))
err(lambda: u2([1, 2, 3]))
err(lambda: u2(iter([1])))
err(lambda: u2(iter([1, 2, 3])))
err(lambda: u3ex((1,)))
err(lambda: u3ex(range(1)))
err(lambda: u3ex(iter([])))
class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10
print(list(Seq()), [x for x in Seq()])
class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n
for i in Countdown(3):
    print("tick", i)
def body_raises():
    for i in [1, 2]:
        raise StopIteration
try:
    body_raises()
except StopIteration:
    print("StopIteration from the body propagates")
it = iter([1, 2])
print(next(it), next(it), next(it, "done"))
try:
    next(it)
except StopIteration:
    print("exhausted")
try:
    iter(5)
except TypeError as e:
    print("TypeError", e)
try:
    next([1])
except TypeError as e:
    print("TypeError", e)
