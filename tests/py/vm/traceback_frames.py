# status: 1
# One traceback entry per frame an exception passes through, generator frames included; a bare
# raise adds no second entry.
def a():
    b()

def b():
    x = 1
    c(x)

def c(v):
    try:
        raise ValueError('deep %d' % v)
    except ValueError:
        raise

class K:
    def meth(self):
        a()

def gen():
    yield 1
    K().meth()

for v in gen():
    print(v)
