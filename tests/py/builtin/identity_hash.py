# Objects whose type has no hash operation hash to their object word: None is the word 14, and
# functions, modules, classes and plain objects hash like their id. Equal hashes stay stable.
import sys


def f():
    pass


class C:
    pass


print(hash(None))
for name, obj in [("function", f), ("builtin", len), ("module", sys), ("class", C), ("type", int),
                  ("object", object()), ("instance", C())]:
    print(name, hash(obj) == hash(obj), hash(obj) == id(obj))
print(hash(f) != hash(C), {None: 1, f: 2, sys: 3, C: 4}[C])
