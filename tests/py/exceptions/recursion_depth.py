# options: --pystack 1M --heap 2M
# Unbounded recursion with a Python stack large enough to reach the machine-stack limit ends in
# RuntimeError "maximum recursion depth exceeded"; so does turning a very deeply nested
# container into text. Both are caught and the program goes on normally.
def down(n):
    return down(n + 1)
for attempt in range(2):
    try:
        down(0)
    except RuntimeError as e:
        print('recursion', e, e.args)

class Deep:
    def __init__(self, n):
        self.n = n
    def __repr__(self):
        return repr(Deep(self.n + 1))
try:
    repr(Deep(0))
except RuntimeError as e:
    print('__repr__ recursion', e)

def nested(make, depth):
    x = make(None)
    for i in range(depth):
        x = make(x)
    return x
for name, make in (('list', lambda x: [x]), ('tuple', lambda x: (x,)), ('dict', lambda x: {0: x})):
    shallow = nested(make, 100)
    print(name, len(repr(shallow)), str(shallow) == repr(shallow))
    # Deep enough to pass the machine-stack limit in every build, sanitized ones included (their
    # frames differ in size, so their limit does too).
    deep = nested(make, 20000)
    try:
        repr(deep)
        print(name, 'printed')
    except RuntimeError as e:
        print(name, e)
    deep = None

def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
print(fact(30))
