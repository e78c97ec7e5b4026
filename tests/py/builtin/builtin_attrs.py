# getattr/hasattr/dir: defaults, which exceptions are swallowed, __dir__ and bound results.
class D:
    def __dir__(self):
        return ["z", "y"]

class C:
    cls_attr = 1
    def m(self):
        return "m"
    @property
    def bad(self):
        raise ValueError("from property")
    @property
    def missing(self):
        raise AttributeError("inner")

print(dir(D()))
c = C()
print("append" in dir([]), "m" in dir(c), "cls_attr" in dir(C), "nothing_like_this" in dir(c))
bound = getattr(c, "m")
print(bound())
print(getattr(c, "missing", "default"), hasattr(c, "missing"))
try:
    hasattr(c, "bad")
except ValueError as e:
    print("ValueError", e)
try:
    getattr(c, "bad", None)
except ValueError as e:
    print("ValueError", e)
try:
    getattr(c, "nope")
except AttributeError:
    print("AttributeError")
try:
    getattr(c, 5)
except TypeError:
    print("TypeError")
import sys
print(getattr(sys, "byteorder"), hasattr(sys, "path"), hasattr(sys, "no_such"))
