# options: --pystack 64K --heap 32M
# A chain of 30000 exceptions, each the context of the next, prints whole, oldest first; a chain
# that loops back prints each exception once. repr shows the args tuple.
import io
import traceback

last = None
for i in range(30000):
    err = ValueError(i)
    if last is not None:
        err.__context__ = last
    last = err
out = io.StringIO()
traceback.print_exception(last, file=out)
text = out.getvalue()
lines = text.split("\n")
print(text.count("ValueError: "), text.count("During handling"), lines[0], lines[-2])
print(len(traceback.format_exception(last)[0]) == len(text))

a, b = KeyError("a"), KeyError("b")
a.__context__ = b
b.__context__ = a
traceback.print_exception(a)

for exc in [ValueError("x"), ValueError(), ValueError(1, "two"), KeyError(("k",)), OSError(2, "gone")]:
    print(repr(exc))
