# Class edge cases: late special methods, read-only snapshots, native parts not yet initialised.
class Base:
    pass

class Sub(Base):
    pass

def setter(self, name, value):
    pass

try:
    Base.__setattr__ = setter
    print("added")
except AttributeError as e:
    print("AttributeError", e)

class Lone:
    pass
Lone.__setattr__ = setter
lo = Lone()
lo.x = 1
print(hasattr(lo, "x"))

class Snap:
    pass
s = Snap()
s.a = 1
try:
    s.__dict__["b"] = 2
except TypeError:
    print("snapshot is read-only")
print(s.a, hasattr(s, "b"))

class EarlyList(list):
    def __init__(self):
        try:
            self.append(1)
        except NotImplementedError as e:
            print("NotImplementedError", e)
        super().__init__([7, 8])

print(list(EarlyList()))

class LateInit(list):
    def __init__(self, items):
        self.tag = "t"

li = LateInit([1, 2, 3])
print(len(li), li.tag, li[2])

try:
    object(1)
except TypeError:
    print("object() takes no arguments")
try:
    object.__new__(int)
except TypeError as e:
    print("TypeError", e)

class Cm:
    @classmethod
    def make(cls):
        return cls.__name__

class Cm2(Cm):
    @classmethod
    def make(cls):
        return "sub:" + super().make()

print(Cm2.make(), Cm2().make())

class PBase:
    @property
    def p(self):
        return "base-p"

class PSub(PBase):
    @property
    def p(self):
        return "sub+" + super().p

print(PSub().p)

class Counter:
    count = 0
    def __init__(self):
        Counter.count += 1

Counter()
Counter()
print(Counter.count, Counter.__dict__["count"])
del Counter.count
print(hasattr(Counter, "count"))

print(type(Sub()) is Sub, type(type) is type, Sub.__bases__ == (Base,), object.__bases__)
