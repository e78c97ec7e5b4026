# options: --heap 16K
# __del__ runs when an object is reclaimed. A finaliser runs while the heap is locked: what it
# raises is printed and the program goes on, an allocation in it fails with MemoryError, and an
# object that stores itself somewhere live stays usable. Pending finalisers run at the end.
import gc

log = [None] * 20
count = [0]
class Logged:
    def __init__(self, i):
        self.i = i
    def __del__(self):
        log[count[0]] = self.i
        count[0] += 1

def make_logged(k):
    for i in range(k):
        Logged(i)
make_logged(10)
gc.collect()
print(count[0], sorted(x for x in log if x is not None))

# Objects that refer to each other are reclaimed together.
class Node:
    def __init__(self):
        self.other = None
    def __del__(self):
        log[count[0]] = 'node'
        count[0] += 1
def make_cycle():
    a = Node()
    b = Node()
    a.other = b
    b.other = a
make_cycle()
gc.collect()
print(count[0])

# A finaliser runs once: a second collection does not call it again.
gc.collect()
print(count[0])

PREPARED = ValueError('prepared in advance')
class RaisesPrepared:
    def __del__(self):
        raise PREPARED
class RaisesClass:
    def __del__(self):
        raise KeyError
class Allocates:
    def __del__(self):
        x = [1, 2, 3]
        print('not reached', x)
def make(cls):
    cls()
for cls in (RaisesPrepared, RaisesClass, Allocates):
    make(cls)
    gc.collect()
    print('after', cls.__name__)

# Resurrection: each finaliser stores its object in a list that has room (so nothing is
# allocated); the objects and what they refer to survive later collections and heavy churn.
saved = [None] * 3
slots = [0]
class Phoenix:
    def __init__(self, tag):
        self.tag = tag
        self.payload = [tag] * 8
    def __del__(self):
        saved[slots[0]] = self
        slots[0] += 1
def hatch():
    for i in range(3):
        Phoenix(i)
hatch()
gc.collect()
print(slots[0])
for r in range(50):
    churn = [[r] * 20 for i in range(20)]
churn = None
gc.collect()
gc.collect()
print(sorted((p.tag, sum(p.payload)) for p in saved))
saved[0].payload.append(99)
print(saved[0].payload[-1], type(saved[1]).__name__)

class AtExit:
    def __del__(self):
        print('finaliser at exit')
keep = AtExit()
print('end of program')
