# The generator is xoshiro128** seeded through SplitMix64: a reference written out here in
# Python must give the module's exact output for int, str and long seeds, and the derived
# functions must use the documented draws (random() from the top 24 bits of one word,
# getrandbits from words least significant first).
import random

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF

def mix64(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
    return z ^ (z >> 31)

def rotl(x, k):
    return ((x << k) | (x >> (32 - k))) & M32

class Ref:
    def __init__(self, seed64):
        x = seed64
        self.s = []
        for _ in range(2):
            x = (x + 0x9E3779B97F4A7C15) & M64
            z = mix64(x)
            self.s += [z & M32, z >> 32]

    def next32(self):
        s = self.s
        result = (rotl((s[1] * 5) & M32, 7) * 9) & M32
        t = (s[1] << 9) & M32
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 11)
        return result

def fold_int(n):
    n = abs(n)
    h = 0
    while True:
        h = mix64(h ^ (n & M32))
        n >>= 32
        if n == 0:
            return h

def fold_bytes(b):
    h = 0xCBF29CE484222325
    for c in b:
        h = ((h ^ c) * 0x100000001B3) & M64
    return mix64(h)

# The reference itself, against the generator's published first outputs from the state 1, 2, 3, 4
# and SplitMix64's first output from 0.
r = Ref(0)
r.s = [1, 2, 3, 4]
print([r.next32() for _ in range(6)], hex(mix64(0x9E3779B97F4A7C15)))

for seed, seed64 in ((0, fold_int(0)), (42, fold_int(42)), (-42, fold_int(42)), (2**80 + 3, fold_int(2**80 + 3)),
                     ("velmora", fold_bytes(b"velmora")), (b"\x00\xff", fold_bytes(b"\x00\xff"))):
    random.seed(seed)
    ref = Ref(seed64)
    got = [random.getrandbits(32) for _ in range(8)]
    want = [ref.next32() for _ in range(8)]
    print(repr(seed), got == want, got[:2])

random.seed(7)
ref = Ref(fold_int(7))
print("random()", random.random() == (ref.next32() >> 8) / 16777216)
print("getrandbits(12)", random.getrandbits(12) == ref.next32() >> 20)
w0, w1, w2 = ref.next32(), ref.next32(), ref.next32() >> 28
print("getrandbits(68)", random.getrandbits(68) == w0 | (w1 << 32) | (w2 << 64))
