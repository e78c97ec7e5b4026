# Files of the program's volume: modes, reading back, lines, seeking and bad modes.
import os

name = "vfs_file_ops.tmp"
with open(name, "w") as f:
    print(f.write("line one\nline two\n"))
with open(name) as f:
    print(f.readlines())
with open(name, "a") as f:
    f.write("three")
with open(name, "rb") as f:
    data = f.read()
    print(data, len(data))
    print(f.seek(5), f.read(3), f.tell())
    print(f.seek(-5, 2), f.read())
    try:
        f.seek(-100, 1)
    except OSError as e:
        print("OSError", e.errno)
    print(f.tell())
with open(name) as f:
    print([l for l in f])
for bad in ("rw", "rbb", "q", "r++", ""):
    try:
        open(name, bad)
    except ValueError:
        print("ValueError", repr(bad))
try:
    open(name, "x")
except OSError as e:
    print("OSError", e.errno)
try:
    open("vfs_no_such_file.tmp")
except OSError as e:
    print("OSError", e.errno)
os.remove(name)

# A closed file refuses everything but another close.
f = open(name, "w")
f.close()
for op, args in [("read", ()), ("write", ("x",)), ("readline", ()), ("seek", (0,)), ("tell", ()), ("flush", ())]:
    try:
        getattr(f, op)(*args)
        print(op, "no error")
    except OSError as e:
        print(op, "OSError", e.errno)
f.close()
os.remove(name)
