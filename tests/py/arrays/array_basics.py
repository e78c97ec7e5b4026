# array.array construction, item conversion, growth and printing
import array
from array import array as A

print(array.__name__)
print(A("b"), A("i", [1, 2, 3]), A("f", [1.5, -2]), A("B", b"\x01\x02"))
print(A("h", b"\x01\x00\xff\xff"))
try:
    A("h", b"abc")
except ValueError as e:
    print("ValueError", e)
for code in ("x", "z", "bb"):
    try:
        A(code)
    except ValueError as e:
        print("ValueError", e)

a = A("I")
for i in range(10):
    a.append(i * 1000000)
print(a, len(a))
a.extend(A("I", [7, 8]))
print(a[-1], a[10:])

q = A("q", [2 ** 40, -(2 ** 40)])
print(q, q[0] + 1)
Q = A("Q", [2 ** 63])
print(Q[0])
L = A("L", [4000000000])
print(L[0])

for v in A("h", [1, -1, 300]):
    print(v)

try:
    A("B", [256])
except OverflowError:
    print("OverflowError")
try:
    A("b", [-129])
except OverflowError:
    print("OverflowError")

d = A("d", [0.5, 2.25])
print(d)
print(A("i", [1, 2]) == A("i", [1, 2]), A("H", [1, 2]) < A("H", [1, 3]), A("H", [256]) > A("H", [2]))
m = A("h", [1, 2])
m *= 3
print(m, A("h", [5]) * 2, A("h", [1]) + A("h", [2]))
print(2 in A("i", [1, 2]), 5 in A("i", [1, 2]))

# length hint that does not match the iteration
class Liar:
    def __len__(self):
        return 5
    def __iter__(self):
        return iter([1, 2])
print(A("b", Liar()))
class Liar2:
    def __len__(self):
        return 1
    def __iter__(self):
        return iter([1, 2, 3])
print(A("b", Liar2()))
