# In-memory streams: writing, reading, lines, seeking and sharing of the initial bytes.
import io

s = io.StringIO()
print(s.write("hello\n"), s.write("world\n"))
print(repr(s.getvalue()))
s.seek(0)
print(repr(s.readline()), repr(s.readline()), repr(s.readline()))
s.seek(0)
print([line for line in s])
s.seek(0)
print(repr(s.read(3)), repr(s.read()), repr(s.read()))
print(s.tell())

t = io.StringIO("a\u00e9 b")
print(repr(t.read(3)), repr(t.read()))

b = io.BytesIO(b"abc")
print(b.seek(-5, 2), b.tell())
print(b.read(), b.read(), b.read(1))
print(b.seek(5), b.write(b"Z"), b.getvalue())

src = b"shared"
m = io.BytesIO(src)
m.write(b"S")
print(m.getvalue(), src)

n = io.BytesIO(bytearray(b"xyz"))
print(n.tell(), n.read())

buf = bytearray(4)
r = io.BytesIO(b"12345")
print(r.readinto(buf), buf)
print(r.readinto(buf), buf)

with io.BytesIO(b"q") as w:
    print(w.read())
try:
    w.read()
except ValueError as e:
    print("ValueError", e)
try:
    w.getvalue()
except ValueError as e:
    print("ValueError", e)
