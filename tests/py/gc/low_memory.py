# options: --heap 16K --pystack 4K
# Allocating until the heap (and the board RAM it grows into) is exhausted raises MemoryError
# with the size that failed; the program catches it, lets go of the memory and carries on.
import gc

chunks = []
try:
    while True:
        chunks.append(bytearray(1000))
except MemoryError as e:
    count = len(chunks)
    chunks = None
    print('MemoryError', e)
gc.collect()
print('many chunks fitted', count > 10)

# Small objects until the heap is full: the message still arrives although the heap cannot
# hold even the exception's text. The objects are held in lists of at most 256, so that no
# single array needs a long run of free blocks: one object kept alive by a stale word on the
# machine stack cannot then decide how far a later fill gets.
nodes = [[]]
filled = 0
try:
    while True:
        if len(nodes[-1]) == 256:
            nodes.append([])
        nodes[-1].append([filled])
        filled += 1
except MemoryError as e:
    nodes = None
    print('full heap', str(e).startswith('memory allocation failed, allocating '))
gc.collect()

for size in (10000000, 100000000):
    try:
        big = bytearray(size)
    except MemoryError as e:
        print(e)
try:
    s = 'x' * 50000000
except MemoryError as e:
    print(e)

# After all that, ordinary work goes on and the heap is usable to the same extent again.
again = [[]]
refilled = 0
try:
    while True:
        if len(again[-1]) == 256:
            again.append([])
        again[-1].append([refilled])
        refilled += 1
except MemoryError:
    again = None
gc.collect()
print('refilled about the same', refilled > filled * 9 // 10)
print(sum(range(100)), 'abc' * 3, sorted({3: 1, 1: 2}))
