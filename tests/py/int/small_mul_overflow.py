# Products of two small ints that leave the machine word: the exact long result, either sign,
# near the ends of the small-int range, then used in further arithmetic and comparisons.
m = 2 ** 30 - 1
vals = [m, -m, -m - 1, 46341, -46341, 65536, -65536, 32768, 1000003, -1000003, 69069, 3, -1, 0]
for a in vals:
    row = []
    for b in vals:
        p = a * b
        q = a
        q *= b
        row.append((p, p == q, p % 9973, p // 7, p > m, p < -m, p + 1 - 1 == p))
    print(a, row)
print(sum(x * x for x in range(32760, 32780)), [x * x % 9973 for x in range(46339, 46345)])
