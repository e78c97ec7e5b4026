# zlib: streams made by a standard compressor decode in every framing, our own output round-trips
# at each level, the checksums match, and damaged streams fail with the decoder's message.
import zlib

TEXT = b"The quick brown fox jumps over the lazy dog. " * 20 + bytes(range(256))
DYNAMIC = bytes.fromhex(
    "78dacb48cdc9c957c84090003a2e067d")
print(zlib.decompress(DYNAMIC))
print(zlib.decompress(bytes.fromhex("7801010300fcff616263024d0127")))   # stored block
print(zlib.decompress(bytes.fromhex(
    "1f8b08000000000002034bafca2c5048ca4fa9e402009cdb1d400a000000"), 31))  # gzip
print(zlib.decompress(bytes.fromhex(
    "1f8b08000000000002034bafca2c5048ca4fa9e402009cdb1d400a000000"), 47))  # detected
print(zlib.decompress(bytes.fromhex("2b4a2c5728426000"), -15))          # raw deflate
print(zlib.decompress(DYNAMIC, 0), zlib.decompress(DYNAMIC, wbits=15, bufsize=1))

for level in range(-1, 10):
    for data in (b"", b"a", TEXT, bytes(5000), bytes(range(256)) * 40):
        for wbits in (15, -15, 31, 9):
            c = zlib.compress(data, level, wbits)
            if zlib.decompress(c, wbits) != data:
                print("round trip failed", level, len(data), wbits)
print("levels done")
c = zlib.compress(TEXT)
print(c[:2].hex(), zlib.compress(TEXT, 1)[:2].hex(), zlib.compress(TEXT, 9)[:2].hex())
print(len(zlib.compress(bytes(30000))) < 600, len(zlib.compress(TEXT)) < len(TEXT) // 2)

print(zlib.crc32(b""), zlib.crc32(b"123456789"), zlib.crc32(b"6789", zlib.crc32(b"12345")))
print(zlib.adler32(b""), zlib.adler32(b"Wikipedia"), zlib.adler32(bytes(10000), 5))
print(zlib.crc32(b"x", -1), zlib.crc32(bytearray(b"abc")), zlib.adler32(memoryview(b"abc")))
print(zlib.MAX_WBITS, zlib.DEFLATED, zlib.Z_BEST_COMPRESSION, zlib.Z_DEFAULT_COMPRESSION)

good = zlib.compress(b"checksum me")
BAD = (
    ("truncated header", b"x"),
    ("truncated body", DYNAMIC[:6]),
    ("no trailer", DYNAMIC[:-2]),
    ("header check", b"abc"),
    ("method", bytes([0x77, 0x01]) + DYNAMIC[2:]),
    ("data check", good[:-1] + bytes([good[-1] ^ 1])),
    ("dictionary", bytes([0x78, 0xbb]) + bytes(8)),
)
RAW_BAD = (
    ("block type", b"\x07"),
    ("stored lengths", b"\x01\x03\x00\x00\x00abc"),
    ("too far back", b"\x63\x00\x02\x00"),
    ("lit/len code", b"\x03\xfc\x3f"),
    ("code lengths", b"\x05\x00\x92\x04\x00"),
)
for name, data in BAD:
    try:
        zlib.decompress(data)
        print(name, "accepted")
    except zlib.error as e:
        print(name, "|", e)
for name, data in RAW_BAD:
    try:
        print(name, zlib.decompress(data, -15))
    except zlib.error as e:
        print(name, "|", e)
try:
    zlib.decompress(b"\x1f\x8c" + bytes(20), 31)
except zlib.error as e:
    print("gzip magic |", e)
try:
    zlib.decompress(bytes(18), 31)
except zlib.error as e:
    print("gzip zero |", e)
print(isinstance(zlib.error("x"), Exception), issubclass(zlib.error, ValueError))
