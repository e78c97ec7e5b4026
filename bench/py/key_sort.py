# Sorting with key functions: records as tuples ordered by a lambda, by a tuple-building key and
# by a small function, as reports and schedulers sort their rows. The keys are distinct, so the
# order does not depend on how a sort treats equal keys.
def weight(r):
    return r[2] * 128 - r[0]

seed = 2024
total = 0
for rnd in range(1500):
    rows = []
    for i in range(600):
        seed = (seed * 69069 + 1) % 4294967296
        rows.append((seed % 97, "n%d" % (seed % 503), (seed % 100003) * 1024 + i, i))
    by_score = sorted(rows, key=lambda r: r[2])
    by_pair = sorted(rows, key=lambda r: (r[0], r[1], r[3]))
    rows.sort(key=weight, reverse=True)
    total += by_score[rnd % 600][3] + by_pair[-1 - rnd % 600][3] + rows[rnd * 7 % 600][3]
names = sorted({r[1] for r in rows}, key=lambda s: (len(s), s))
print(total, by_score[0], by_pair[0], rows[0], len(names), names[0])
