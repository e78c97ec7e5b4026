# A float computation whose live data fills nearly all of the heap: each collection frees little,
# and that must not turn into a full collection on every allocation.
# velmora run: --heap 1M --heap-max 512M (the slowdown shows when the live data nears a large start heap)
import gc

keep = []
if hasattr(gc, "mem_alloc"):
    # Up to about 99% of the 1 MiB start heap's pool.
    while gc.mem_alloc() < 1000000:
        for i in range(100):
            keep.append((0.5, len(keep)))
else:
    keep = [(0.5, i) for i in range(30000)]

total = 0
for rnd in range(100):
    part = 0
    for i in range(20000):
        p = (i * 0.5, 0.25)
        part += int(p[0] * 2.0 + p[1] * 4.0)
    total += part
print(total)
