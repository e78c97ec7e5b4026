# memoryview: views without copying, writability, slicing, cast and hex
from array import array

b = bytearray(b"abcdef")
m = memoryview(b)
print(len(m), m[0], m[-1], list(m))
m[0] = 65
print(b)
s = m[2:5]
print(len(s), bytes(s), list(s[1:]))
s[0] = 67
print(b)
s[1:3] = b"DE"
print(b)
try:
    s[0:2] = b"xyz"
except ValueError as e:
    print("ValueError", e)

r = memoryview(b"abc")
print(r[1])
try:
    r[0] = 1
except TypeError:
    print("TypeError")

a = array("h", [1, 2, 3, 4])
v = memoryview(a)
print(len(v), v[3])
v[3] = -4
print(a)
print(v.hex(), memoryview(b"\x01\xab").hex())

w = memoryview(bytearray(b"\x01\x00\x02\x00\x03\x00"))
h = w.cast("h")
print(len(h), list(h))
try:
    memoryview(b"abc").cast("h")
except TypeError as e:
    print("TypeError", e)

# a view of a view keeps the inner offset
inner = memoryview(b"0123456789")[3:]
print(bytes(memoryview(inner)[:2]))

# comparisons ask both buffers
print(memoryview(b"ab") == b"ab", b"ab" == memoryview(b"ab"), memoryview(b"ab") == bytearray(b"ab"))
print(bytes(memoryview(b"xyz")), bytearray(memoryview(b"xyz")))
print(bool(memoryview(b"")), bool(memoryview(b"a")))
try:
    memoryview(1)
except TypeError:
    print("TypeError")
