# Views over storage that moves or shrinks, and casts of views that start mid-item
from array import array

# A view follows its bytearray when the storage moves.
b = bytearray(b"ab")
m = memoryview(b)
for i in range(100):
    b.append(i)
print(m[0], m[1], len(m))
m[1] = 66
print(b[:3])

# A view the array has shrunk under refuses to touch memory past the end.
c = bytearray(b"0123456789")
v = memoryview(c)[4:8]
c[2:] = b""
for op in ("read", "write", "bytes"):
    try:
        if op == "read":
            v[0]
        elif op == "write":
            v[0] = 1
        else:
            bytes(v)
        print(op, "allowed")
    except ValueError as e:
        print(op, "ValueError", e)
# Growing back makes the range valid again.
c.extend(b"23456789")
print(bytes(v))

# Extending with a view of itself reads the buffer after the growth.
d = bytearray(b"xyz")
d.extend(memoryview(d))
print(d)
e = array("h", [1, 2])
e.extend(memoryview(e))
print(e)

# Slice assignment whose source is the target's own storage.
f = bytearray(b"abcdef")
f[0:1] = memoryview(f)[2:6]
print(f)

# cast of a view at an odd byte offset reads exactly the viewed bytes.
raw = bytearray(b"\x00\x01\x00\x02\x00")
odd = memoryview(raw)[1:5].cast("h")
print(list(odd))
odd[0] = 3
print(raw)
print(list(memoryview(b"\xff\x05\x00\x06\x00")[1:].cast("H")))
