# Compiling while the heap is nearly full and cut into small holes: the parser cannot get its
# usual large node chunks and goes on with small ones; the code it makes is the same.
import gc

src = "\n".join("def f%d(a, b=%d):\n    return [a, b, (a, -b)]" % (i, i) for i in range(6))
src += "\nr = f5(1)\n"
gc.collect()
# A chain of [link, filler] pairs until nothing is left; a chain needs no large array.
chain = None
try:
    while True:
        chain = [chain, [0] * 100]
except MemoryError:
    pass
# Every other filler goes: many holes, none large.
node = chain
while node is not None:
    node[1] = None
    node = node[0]
    if node is not None:
        node = node[0]
gc.collect()
results = []
for n in range(3):
    try:
        ns = {}
        exec(compile(src, "tight", "exec"), ns)
        results.append(ns["r"])
    except MemoryError:
        results.append("MemoryError")
chain = node = None
gc.collect()
print(results)
ns = {}
exec(compile(src, "roomy", "exec"), ns)
print(ns["r"])
