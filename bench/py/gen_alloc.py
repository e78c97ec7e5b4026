# Many short-lived generator objects (multi-block allocations) next to a large live data set:
# finding room for each must not cost more as the heap grows.
# velmora run: --heap 64M --heap-max 512M (the slowdown shows on a large heap)
keep = [(i, i + 1) for i in range(6000)]

def g():
    yield 1

n = 0
for i in range(1500000):
    x = g()
    n += 1
print(n, len(keep), keep[-1])
