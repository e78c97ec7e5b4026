# collections.deque: the bounded ring, dropping or refusing items when full
from collections import deque
import collections

print(collections.__name__)
d = deque((), 2)
d.append(1)
d.append(2)
d.append(3)
print(len(d), d[0], d[1], list(d))
d.appendleft(0)
print(list(d))
print(d.pop(), d.popleft(), len(d), bool(d))
try:
    d.pop()
except IndexError as e:
    print("IndexError", e)
try:
    d.popleft()
except IndexError as e:
    print("IndexError", e)

f = deque([1, 2], 2, 1)
try:
    f.append(3)
except IndexError as e:
    print("IndexError", e)
try:
    f.appendleft(0)
except IndexError as e:
    print("IndexError", e)
print(list(f))

z = deque((), 0)
z.append(1)
z.appendleft(2)
print(len(z), list(z))

e = deque(range(10), 4)
print(list(e), e[-1], e[-4])
e[0] = "a"
e.extend("xy")
print(list(e))
try:
    e[4]
except IndexError:
    print("IndexError")
for x in deque("abc", 5):
    print(x)

try:
    deque((), -1)
except ValueError:
    print("ValueError")
for big in (2 ** 31 - 1, 2 ** 40, 2 ** 100):
    try:
        deque((), big)
        print("made")
    except MemoryError:
        print("MemoryError")
try:
    deque(())
except TypeError:
    print("TypeError")
