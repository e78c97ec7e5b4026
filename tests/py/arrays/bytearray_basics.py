# bytearray construction, printing, indexing, slicing, growth and operators
print(bytearray(), bytearray(3), bytearray(b"ab"), bytearray([1, 2, 255]))
print(bytearray("hi", "utf-8"))
try:
    bytearray("a")
except TypeError as e:
    print("TypeError", e)
try:
    bytearray(3, "x")
except TypeError as e:
    print("TypeError", e)

b = bytearray(b"hello")
print(len(b), b[0], b[-1], bool(b), bool(bytearray()))
b[0] = 72
print(b)
print(b[1:3], b[:0], b[3:])
b.append(33)
b.extend(b"??")
b.extend([1, 2])
print(b)
b += b"!"
print(b, b + b"x", b * 2, 2 * b"ab")

# slice assignment grows and shrinks
c = bytearray(b"0123456789")
c[2:4] = b"abcdef"
print(c)
c[1:9] = b""
print(c)
c[0:0] = bytearray(b"xy")
print(c)

# self extension reads the buffer again after the storage grows
d = bytearray(b"abc")
d.extend(d)
print(d)
d += d
print(d)

# search methods come from the shared string table
print(b"ll" in bytearray(b"hello"), b"zz" in bytearray(b"hello"))
print(bytearray(b"a,b").split(b","), bytearray(b"hello").find(b"l"))

# equality with bytes either way round, ordering as unsigned bytes
print(b"ab" == bytearray(b"ab"), bytearray(b"ab") == b"ab", bytearray(b"ab") != b"ac")
print(bytearray(b"\x80") > bytearray(b"\x01"), bytearray(b"a") < bytearray(b"ab"))
print(bytearray(b"ab") == "ab")

for x in bytearray(b"\x00\xff"):
    print(x)

try:
    b[::2]
except NotImplementedError as e:
    print("NotImplementedError", e)
try:
    b[100]
except IndexError:
    print("IndexError")
