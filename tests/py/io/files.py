# Text and binary files of the program's volume where they behave as in any Python 3.
import os

NAME = "io_files.tmp"
text = "first line\nsecond é line\n\nfourth € 𝄞\nno newline at the end"
with open(NAME, "w") as f:
    f.write(text)
with open(NAME) as f:
    print(repr(f.readline()), repr(f.readline()), repr(f.readline()))
    print(repr(f.read(8)), repr(f.readline(3)), repr(f.readline()))
    print(repr(f.readline()), repr(f.readline()), repr(f.read()))
with open(NAME, "r") as f:
    print(f.readlines())
with open(NAME, "rt") as f:
    print([len(line) for line in f])
with open(NAME) as f:
    print(repr(f.read(0)), repr(f.read(13)), repr(f.read(10)), len(f.read()))
with open(NAME) as f:
    print(f.read() == text)

# Appending and reading back in binary.
with open(NAME, "a") as f:
    f.write("\nappended")
with open(NAME, "rb") as f:
    data = f.read()
    print(len(data), data[-12:], data.count(b"\n"))
    print(f.seek(0), f.read(5), f.tell(), f.seek(6, 0), f.read(4))
    print(f.seek(-8, 2), f.read(), f.tell(), f.read(), f.read(3))
    print(f.seek(3), f.seek(2, 1), f.read(3), f.seek(-3, 1), f.read(3))
    print(f.seek(1000), f.read(), f.tell())
with open(NAME, "rb") as f:
    print(f.readline(), f.readline(4), f.readline(), len(f.readlines()))

# Writing bytes, overwriting in place, reading into a buffer.
with open(NAME, "wb") as f:
    print(f.write(b"0123456789"), f.write(bytearray(b"ab")), f.write(memoryview(b"XYZ")[1:]), f.tell())
with open(NAME, "r+b") as f:
    print(f.read(3), f.seek(5), f.write(b"--"), f.tell(), f.seek(0), f.read())
with open(NAME, "w+") as f:
    print(f.write("rewritten\nfile"), f.seek(0), f.readlines(), f.read())
with open(NAME, "rb") as f:
    buf = bytearray(6)
    print(f.readinto(buf), buf, f.readinto(buf), buf, f.readinto(buf))
with open(NAME, "ab") as f:
    print(f.tell(), f.write(b"+"), f.tell())
with open(NAME, "rb") as f:
    print(f.read())

# Exclusive creation, an emptied file and a missing one.
os.remove(NAME)
with open(NAME, "x") as f:
    f.write("new")
with open(NAME, "w") as f:
    pass
with open(NAME) as f:
    print(repr(f.read()), repr(f.readline()), f.readlines(), list(f))
os.remove(NAME)
for mode in ("r", "rb", "r+"):
    try:
        open(NAME, mode)
    except OSError as e:
        print(mode, isinstance(e, OSError), e.errno)
