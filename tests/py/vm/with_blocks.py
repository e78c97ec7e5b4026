# with blocks: __enter__'s value, __exit__ arguments on normal end, on exceptions (type, value,
# None), swallowing by a true result, and return/break passing through.
class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print("enter", self.name)
        return self.name.upper()
    def __exit__(self, t, v, tb):
        print("exit", self.name, t.__name__ if t else None, v, tb)
        return self.swallow
with CM("a") as x:
    print("body", x)
with CM("b", True):
    raise ValueError("swallowed")
print("after b")
try:
    with CM("c"):
        raise ValueError("kept")
except ValueError as e:
    print("caught", e)
def ret():
    with CM("d"):
        return "from with"
print(ret())
for i in range(3):
    with CM("e%d" % i):
        if i == 1:
            break
print("i", i)
with CM("f") as f, CM("g") as g:
    print(f, g)
