# A float computation whose live data fills most of the heap: each collection frees little, and
# that must not turn into a full collection on every allocation.
vals = [(i % 64) * 0.5 for i in range(9000)]
total = 0
for rnd in range(400):
    part = 0.0
    for i in range(len(vals)):
        part += vals[i] * 2.0 + 0.25
    total += int(part)
print(total, len(vals))
