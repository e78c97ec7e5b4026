# Long-integer multiplication, division, powers and decimal conversion across the size thresholds
# where the algorithms change (short operands, 32-bit limbs, half-splitting of long products,
# single-limb divisors, split decimal conversion), with carries, signs, zero and powers of the base.
seed = 12345


def rnd(bits):
    global seed
    x = 0
    n = 0
    while n < bits:
        seed = (seed * 1103515245 + 12345) % 2147483648
        x = (x << 16) | (seed >> 15)
        n += 16
    return x >> (n - bits)


def make(bits, kind):
    if kind == 0:
        return rnd(bits) | (1 << (bits - 1))
    if kind == 1:
        return (1 << bits) - 1  # all ones: the longest carries
    if kind == 2:
        return 1 << (bits - 1)  # a power of the base when bits - 1 is a multiple of 16
    return ((1 << bits) - 1) ^ ((1 << (bits // 2)) | 1)


M1 = 1000000007
M2 = 2 ** 89 - 1


def digest(x):
    return '%d %d %d %x' % (x % M1, x % M2, x.bit_length(), x & 0xFFFFFFFF)


print('products')
sizes = [1, 16, 17, 33, 64, 65, 100, 1023, 1024, 1025, 1056, 1088, 2047, 2048, 2049, 3001, 4100, 8200]
for i, sa in enumerate(sizes):
    for sb in sizes[: i + 1:3] + [sa]:
        for kind in range(4):
            a = make(sa, kind)
            b = make(sb, (kind + i) % 4)
            p = a * b
            print(sa, sb, kind, digest(p), p == b * a, -a * b == -p, (-a) * (-b) == p, a * 0)

print('squares and powers')
for bits in [16, 17, 64, 1000, 1024, 1025, 1100, 1500, 2048, 2100, 2560, 3000, 4100, 6000, 8200]:
    for kind in range(4):
        a = make(bits, kind)
        s = a * a
        print(bits, kind, digest(s), s == a ** 2, (-a) * (-a) == s, s == a * (a + 0))
for e in [0, 1, 2, 3, 31, 32, 33, 255, 1000, 2049, 4096, 10007]:
    print(e, digest(3 ** e), digest((-3) ** e), (-3) ** e < 0, digest(65535 ** e), digest(65536 ** (e % 300)))

print('lopsided products')
big = make(20000, 0)
for sb in [1000, 1023, 1024, 1056, 2000, 5000, 9999, 10001]:
    for kind in range(4):
        b = make(sb, kind)
        p = big * b
        print(sb, kind, digest(p), p // b == big, p % b, (p + 1) % big)

print('division')
divisors = [1, 2, 3, 7, 65535, 65536, 65537, 2 ** 31 - 1, 2 ** 31, 2 ** 32 - 1, 2 ** 32, 2 ** 32 + 1,
            10 ** 9, 2 ** 47 + 5, 2 ** 64 - 1, 2 ** 64 + 1, make(100, 0), make(1000, 1), make(1024, 2),
            make(1500, 3)]
dividends = [0, 5, 2 ** 40, 2 ** 64, make(65, 0), make(129, 1), make(1000, 0), make(2048, 1), make(3000, 2),
             make(5000, 3)]
for d in divisors:
    for x in dividends:
        q, r = divmod(x, d)
        line = [d.bit_length(), x.bit_length(), digest(q), digest(r)]
        for sx, sd in ((-1, 1), (1, -1), (-1, -1)):
            q2, r2 = divmod(sx * x, sd * d)
            ok = q2 * (sd * d) + r2 == sx * x and (r2 == 0 or (r2 < 0) == (sd < 0)) and abs(r2) < d
            line += [q2 - sx * sd * q, r2 - sx * r, ok]
        print(*line)
    print(digest(d * d * d // d), (d * 12345 + d - 1) // d, (d * 12345) % d)

# Quotient limbs whose first estimate is one too large and needs the divisor added back.
u = (0x80000000 << 96) | (0xFFFFFFFE << 32)
v = (0x80000000 << 64) | 0xFFFFFFFF
for k in [0, 1, 15, 16, 31, 32, 33, 100]:
    for extra in [0, 1, 0xFFFFFFFF, v - 1]:
        q, r = divmod((u << k) + extra, v << k)
        print(k, q, r == (u << k) + extra - q * (v << k), digest(r))
        q, r = divmod(((u << k) + extra) * (2 ** 200 + 3), v << k)
        print(k, digest(q), digest(r))

print('decimal text')
cases = [0, 1, -1, 10 ** 8, 10 ** 16, 10 ** 32 - 1, 10 ** 64, 10 ** 128 + 1]
for k in [100, 115, 116, 200, 231, 232, 256, 500, 512, 1000, 1024, 2000, 2048, 4096, 4200]:
    cases += [10 ** k - 1, 10 ** k, 10 ** k + 1, -(10 ** k), 10 ** k * 7 + 10 ** (k // 2)]
for bits in [770, 780, 800, 1535, 1536, 1537, 3072, 6000, 9000, 13000]:
    for kind in range(4):
        cases.append(make(bits, kind))
for x in cases:
    s = str(x)
    print(len(s), s[:30], s[-30:], int(s) == x, repr(x) == s)
for x in [10 ** 300 + 7, -(2 ** 1000), make(1600, 0)]:
    s = str(x)
    print(s)
    print('{:,}'.format(x)[-50:], '{:_}'.format(x)[:50], len('{:,}'.format(x)))
    print('{:x}'.format(x)[-30:], '{:o}'.format(x)[:30], '{:b}'.format(x)[-40:])

print('machine-word results')
s = 42
for i in range(2000):
    s = (s * 1103515245 + 12345) % 2147483648
print(s, type(s) is int)
big = 2 ** 100 + 12345
for d in [1, -1, 7, -7, 65535, 65536, 2 ** 30, 2 ** 30 - 1, -(2 ** 30) - 1, 2 ** 31 - 1, -(2 ** 31 - 1), 2 ** 31,
          -(2 ** 31), 2 ** 32 - 1, -(2 ** 32 - 1)]:
    r = big % d
    print(d, r, type(r) is int, -big % d, big // d % 1000, (big * big) % d, r + 1, (big * d) % d, -(big * d) % d)
    r = big
    r %= d
    print(r, (-big * big) % d, (2 ** 64 + 5) % d, -(2 ** 64 + 5) % d)
print((2 ** 62) * 3 % 1000, (2 ** 40) * (2 ** 40) // (2 ** 41), (-(2 ** 33)) * 5 // 3)
