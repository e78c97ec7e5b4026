# Subclasses of native types: the native part, super().__init__ and layout conflicts.
class L(list):
    def total(self):
        return sum(self)

l = L([1, 2, 3])
l.append(4)
print(len(l), l.total(), l[0], isinstance(l, list))

class L2(list):
    def __init__(self, n):
        super().__init__(range(n))

print(len(L2(5)))

class MyErr(Exception):
    def __init__(self, msg):
        super().__init__(msg)
        self.extra = 1

try:
    raise MyErr("boom")
except Exception as e:
    print(type(e).__name__, e.args, e.extra)

try:
    class Bad(list, dict):
        pass
except TypeError:
    print("layout conflict")
