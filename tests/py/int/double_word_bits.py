# &, |, ^, <<, >> and comparisons of small and long ints near a 64-bit word: every sign, results
# that just fit or just miss the word (and the small-int range), in-place forms, shift counts at
# and past the word width, and the errors of negative counts.
L = 2 ** 63
vals = [0, 1, -1, 5, -6, 2 ** 30 - 1, -2 ** 30, 2 ** 30, 2 ** 31, -2 ** 31 - 1, 0x7FFFFFFF,
        0xFFFFFFFF, 1103515245 * 99991, L - 1, -L + 1, -L, L, 2 ** 62, -2 ** 62, 2 ** 64 + 3]
chk = 0
n = 0
for a in vals:
    for b in vals:
        r = [a & b, a | b, a ^ b, a < b, a > b, a <= b, a >= b, a == b, a != b]
        x = a
        x &= b
        y = a
        y |= b
        z = a
        z ^= b
        r += [x, y, z]
        for v in r:
            chk = (chk * 31 + hash(v % 1000000007)) % 1000000007
            n += 1
print(n, chk)
shifts = [0, 1, 2, 20, 31, 32, 33, 62, 63, 64, 65, 100]
for a in [1, -1, 3, -3, 0x7FFFFFFF, -2 ** 31, 1103515245, L - 1, -L + 1, -L, 2 ** 64 + 3]:
    print(a, [a >> s for s in shifts])
    print(a, [(a << s) % 1000000007 for s in shifts], [(a << s) >> s == a for s in shifts])
s = 12345
for _ in range(5):
    s = (s * 1103515245 + 12345) & 0x7FFFFFFF
    h = ((s ^ 0x811C9DC5) * 0x01000193) & 0xFFFFFFFF
    print(s, h, h >> 20, s < h, (s << 33) > h)
print(0 << 100, True & 3, False | 2 ** 40, (2 ** 40) ^ True)
for a in [5, 2 ** 40, -L]:
    for f in [lambda: a >> -1, lambda: a << -1]:
        try:
            f()
        except ValueError as e:
            print("ValueError", e)
