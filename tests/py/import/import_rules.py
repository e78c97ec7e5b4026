# Which import wins: regular built-ins, files, extensible built-ins; module attributes; __import__.
import sys
sys.path.insert(0, "impdata")

import gc
print(hasattr(gc, "collect"))
import errno
print(errno.FROM_FILE)

top = __import__("pkg.sub")
leaf = __import__("pkg.sub", None, None, ("NAME",))
print(top.__name__, leaf.__name__)
for bad in (("pkg", None, None, None, -1), ("",)):
    try:
        __import__(*bad)
    except ValueError:
        print("ValueError")

m = leaf
print(m)
m.added = 1
print(m.added)
del m.added
try:
    del m.added
except KeyError as e:
    print("KeyError", e.args)

saved = sys.path
sys.path = []
try:
    import pkg
    print("pkg found")
except ImportError as e:
    print("ImportError", e)
import gc as gc2
print(gc2 is gc)
sys.path = saved
import pkg
print(pkg.VALUE)
