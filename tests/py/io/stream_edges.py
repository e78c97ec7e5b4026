# Stream edge cases of this system: seek before the start, write with offset and length.
import io

b = io.BytesIO(b"abc")
try:
    b.seek(-1)
except OSError as e:
    print("OSError", e.errno)
print(b.seek(1), b.seek(-10, 1))
out = io.BytesIO()
print(out.write(b"01234", 2, 10), out.getvalue())
print(out.write(b"01234", 1), out.getvalue())
print(out.write(b"01234", 9, 1), out.getvalue())
s = io.StringIO(8)
print(s.getvalue() == "", s.write("x"), s.getvalue())
print(io.StringIO().readline(), io.BytesIO().readlines() if hasattr(io.BytesIO(), "readlines") else [])
