# options: --heap 16K --pystack 4K
# The gc module: switching automatic collection, what mem_alloc and mem_free report as objects
# come and go, growth of the heap beyond its first area, and structures far deeper than the
# collector's mark stack surviving collections intact.
import gc

print(gc.isenabled(), gc.collect())
print(gc.disable(), gc.isenabled())
print(gc.enable(), gc.isenabled())

gc.collect()
base = gc.mem_alloc()
print(type(base).__name__, type(gc.mem_free()).__name__, base > 0, gc.mem_free() > 0)
data = bytearray(6000)
grown = gc.mem_alloc()
print('alloc grows by the block', grown - base >= 6000)
data = None
gc.collect()
print('alloc shrinks after collect', gc.mem_alloc() < grown - 5000)

# With automatic collection off, allocation beyond the first area grows the heap instead of
# collecting; garbage stays counted until a collection.
gc.disable()
before = gc.mem_alloc()
for i in range(200):
    junk = [i] * 30
print('garbage kept while disabled', gc.mem_alloc() - before > 16384)
gc.enable()
junk = None
gc.collect()
print('garbage freed', gc.mem_alloc() - before < 4096)

# A linked list of 2000 nodes, a deep nesting and a wide dict survive repeated collections.
head = None
for i in range(2000):
    head = (i, head)
nest = []
for i in range(300):
    nest = [nest, i]
table = {'k%d' % i: [i, str(i)] for i in range(300)}
for r in range(3):
    scratch = [bytearray(200) for i in range(30)]
    gc.collect()
scratch = None
total = 0
n = 0
node = head
while node is not None:
    total += node[0]
    n += 1
    node = node[1]
print(n, total)
depth = 0
while nest:
    depth += 1
    nest = nest[0]
print(depth)
print(len(table), all(table['k%d' % i] == [i, str(i)] for i in range(300)))

# Many short-lived objects run through a small heap without error.
acc = 0
for i in range(3000):
    acc += len(str(i) * 3)
print(acc)
