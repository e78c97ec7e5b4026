# StringIO and BytesIO where they behave as in any Python 3: reading, lines, writing over and past
# the end, seeking, positions, values, iteration and the context manager.
import io

for text in ["", "one line", "a\nb\n", "\n\n\nx", "mixed é and € and 𝄞\nsecond\n", "𝄞€é"]:
    s = io.StringIO(text)
    print(repr(s.read(1)), repr(s.read(3)), repr(s.readline()), repr(s.read()), repr(s.read()), repr(s.read(2)))
    s.seek(0)
    print([line for line in s], repr(s.readline()))
    s.seek(0)
    print(repr(s.readline(2)), repr(s.readline(0)), repr(s.readline(100)), repr(s.readline(-1)))
    b = io.BytesIO(text.encode())
    print(b.read(1), b.read(3), b.readline(), b.read(), b.read(), b.read(2))
    b.seek(0)
    print(list(b), b.tell(), b.getvalue() == text.encode())

# Writing: over existing text, past the end (zero filled), after seeking from the end.
s = io.StringIO("hello world")
print(s.write("J"), s.getvalue(), s.tell())
print(s.seek(0, 2), s.write("!"), s.getvalue())
print(s.seek(6), s.write("there, world"), s.getvalue(), s.tell())
b = io.BytesIO()
print(b.write(b"abc"), b.seek(6), b.write(b"xy"), b.getvalue(), b.tell())
print(b.seek(-2, 1), b.read(), b.seek(-4, 2), b.read(2), b.seek(1, 1), b.read())
print(b.seek(100), b.read(), b.tell(), b.getvalue())
print(b.write(bytearray(b"BA")), b.write(memoryview(b"MV")), len(b.getvalue()))

# A BytesIO made from bytes keeps the bytes object untouched when it is written.
src = b"original"
m = io.BytesIO(src)
m.seek(3)
m.write(b"!!")
print(m.getvalue(), src)
src2 = bytearray(b"array")
m2 = io.BytesIO(src2)
m2.write(b"A")
print(m2.getvalue(), src2)

# Reading into buffers.
r = io.BytesIO(b"0123456789")
buf = bytearray(4)
print(r.readinto(buf), buf, r.readinto(buf), buf, r.readinto(buf), buf, r.readinto(buf))
print(io.BytesIO(b"xy").readinto(memoryview(bytearray(5))))

# getvalue is the whole contents whatever the position.
s = io.StringIO()
for word in ["alpha", "beta", "gamma"]:
    s.write(word + "\n")
s.seek(3)
print(repr(s.getvalue()), s.tell(), repr(s.read(4)))

# Context manager: the stream is returned and closed.
with io.StringIO("ctx") as c:
    print(type(c).__name__, c.read())
with io.BytesIO(b"ctx") as c:
    print(type(c).__name__, c.read())
for op in [lambda: c.read(), lambda: c.getvalue(), lambda: c.write(b"x"), lambda: c.readline(),
           lambda: c.seek(0), lambda: c.tell(), lambda: list(c)]:
    try:
        op()
        print("no error")
    except ValueError:
        print("ValueError")
c.close()
print("closing twice is fine")
