# zlib checksums read several bytes per step (CRC-32 eight, Adler-32 four in 60-byte windows
# and 4080-byte stretches): every length near those sizes, every starting offset, all-0xFF
# data (the largest sums), running values carried between calls, and a 100 KiB buffer.
import zlib

ff = b"\xff" * 9000
mixed = bytes((i * 131 + 7) & 255 for i in range(9000))
out = []
for data in (ff, mixed):
    for n in (0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 59, 60, 61, 119, 120, 121, 4079, 4080, 4081, 5551,
              5552, 5553, 8160, 8161):
        for off in (0, 1, 3):
            piece = memoryview(data)[off:off + n]
            out.append((zlib.adler32(piece), zlib.crc32(piece)))
fold = 0
for a, c in out:
    fold = (fold * 1000003 + a * 7 + c) % (1 << 61)
print(len(out), fold, out[-3:])
# Checksums of many lengths folded into one line each, so the expected output stays short.
acc_a = acc_c = 0
for n in range(0, 300):
    acc_a = (acc_a * 31 + zlib.adler32(ff[:n]) + zlib.adler32(mixed[n:2 * n + 5])) % 1000000007
    acc_c = (acc_c * 31 + zlib.crc32(ff[:n]) + zlib.crc32(mixed[n:2 * n + 5])) % 1000000007
print(acc_a, acc_c)
# Running values: in pieces of every size the result is that of the whole.
for size in (1, 7, 59, 60, 61, 4080, 4081):
    a, c = 1, 0
    for i in range(0, len(mixed), size):
        a = zlib.adler32(mixed[i:i + size], a)
        c = zlib.crc32(mixed[i:i + size], c)
    print(size, a == zlib.adler32(mixed), c == zlib.crc32(mixed))
print(zlib.adler32(ff, 0xFFF0FFF0), zlib.adler32(b"abc", 65520 << 16 | 65520), zlib.crc32(ff, 0xFFFFFFFF))
big = bytes(range(256)) * 400
print(zlib.adler32(big), zlib.crc32(big))
