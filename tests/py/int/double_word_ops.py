# +, -, *, // and % of small and long ints whose values fit, or just miss, a 64-bit word: the
# exact results either side of that limit, every sign, in-place forms, bool and zero operands.
L = 2 ** 63
vals = [0, 1, -1, 7, -7, 2 ** 30 - 1, -2 ** 30, 2 ** 31, -2 ** 31, 2 ** 32 + 5, 1103515245,
        2147483648, L - 1, -L + 1, -L, L, 2 ** 62, -2 ** 62, 3 * 2 ** 40 + 1, -(5 * 2 ** 50)]
rows = []
for a in vals:
    for b in vals:
        r = [a + b, a - b, a * b]
        if b != 0:
            r += [a // b, a % b]
        x = a
        x += b
        y = a
        y *= b
        r += [x == a + b, y == a * b]
        rows.append(r)
chk = 0
for r in rows:
    for v in r:
        chk = (chk * 31 + hash(v % 1000000007)) % 1000000007
print(len(rows), chk)
print([a // 3 for a in vals])
print([a % -5 for a in vals])
for a in [L - 1, -L, 2 ** 40]:
    for f in [lambda: a // 0, lambda: a % 0, lambda: 5 // (a - a)]:
        try:
            f()
        except ZeroDivisionError:
            print("ZeroDivisionError")
print(2 ** 40 + True, 2 ** 40 * False, (L - 1) + 1, -L - 1, (L - 1) * 2, -L // -1, -L % -1)
seed = 12345
for i in range(5):
    seed = (seed * 1103515245 + 12345) % 2147483648
    print(seed, seed % 20, type(seed).__name__)
