# zlib: decompressing a 100 KiB sensor log (made by a standard compressor), as a board unpacking
# a downloaded file would.
import zlib
with open("sample100k.z", "rb") as f:
    packed = f.read()
acc = 0
for _ in range(6000):
    data = zlib.decompress(packed)
    acc = (acc + len(data) + data[len(data) // 2]) % 1000000007
print(acc, zlib.crc32(data))
