# Integer arithmetic just past the small-int range: linear congruential generators, a 32-bit
# multiplicative hash and bit mixing, as pseudo-random number generators and checksums do.
def lcg31(s, n):
    acc = 0
    for _ in range(n):
        s = (s * 1103515245 + 12345) & 0x7FFFFFFF
        acc ^= s >> 16
    return s, acc

def fnv32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h

def xorshift32(x, n):
    total = 0
    for _ in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        total = (total + (x >> 20)) % 1000003
    return x, total

s, acc = lcg31(7, 1500000)
h = 0
for k in range(200):
    h ^= fnv32(bytes((k + i) % 256 for i in range(200)) * 20)
x, total = xorshift32(2463534242, 1000000)
print(s, acc, h, x, total)
