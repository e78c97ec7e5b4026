# Binary packing: struct pack/unpack and bytearray building, as a sensor logger would do it.
import struct
buf = bytearray()
acc = 0
for i in range(430000):
    rec = struct.pack("<HhI", i & 0xFFFF, (i * 37) % 20000 - 10000, i * 2654435761 % 4294967296)
    buf += rec
    if len(buf) >= 4096:
        for off in range(0, len(buf), 8):
            a, b, c = struct.unpack_from("<HhI", buf, off)
            acc = (acc + a + b * 3 + (c & 0xFFFF)) % 1000000007
        buf = bytearray()
for j in range(180000):
    ba = bytearray(16)
    ba[0] = j & 255
    ba[1:5] = struct.pack(">I", j * 7)
    acc = (acc + ba[0] + int.from_bytes(ba[1:5], "big")) % 1000000007
print(acc, len(buf))
