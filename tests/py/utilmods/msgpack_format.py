# options: --pystack 64K --heap 256K --heap-max 8M
# msgpack: the encoding of each format family at its size boundaries, as the MessagePack format
# defines it, decoding back to the same values, ExtType and the hooks, and truncated or invalid
# input.
import gc
import io
import msgpack

def packed(obj, **kw):
    b = io.BytesIO()
    msgpack.pack(obj, b, **kw)
    return b.getvalue()

def unpacked(data, **kw):
    return msgpack.unpack(io.BytesIO(data), **kw)

CASES = (None, False, True, 0, 1, 127, 128, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**64 - 1,
         -1, -32, -33, -128, -129, -32768, -32769, -2**31, -2**31 - 1, -2**63,
         1.5, -0.25, "", "a", "a" * 31, "a" * 32, "\u00e9", b"", b"\x00\xff", [], [1, 2, 3], (4, 5),
         {}, {"a": 1})
for obj in CASES:
    data = packed(obj)
    back = unpacked(data)
    print(repr(obj)[:20], data.hex()[:24], len(data), back == (list(obj) if isinstance(obj, tuple) else obj))

for n in (255, 256):
    data = packed("x" * n)
    print("str", n, data[:5].hex(), unpacked(data) == "x" * n)
    data = packed(b"y" * n)
    print("bin", n, data[:5].hex(), unpacked(data) == b"y" * n)

# At the 16/32-bit boundary only the head and the length are kept, to stay within the board's heap.
class Sink:
    def __init__(self):
        self.head = b""
        self.total = 0

    def write(self, b):
        if len(self.head) < 5:
            self.head += bytes(b[:5 - len(self.head)])
        self.total += len(b)
        return len(b)

for n in (65535, 65536):
    for kind in ("str", "bytes"):
        obj = "z" * n if kind == "str" else bytes(n)
        sink = Sink()
        msgpack.pack(obj, sink)
        print(kind, n, sink.head.hex(), sink.total - n)
        obj = None
        gc.collect()
for n in (15, 16, 300):
    data = packed([0] * n)
    print("array", n, data[:5].hex(), len(unpacked(data)))
for n in (15, 16, 300):
    data = packed({i: 0 for i in range(n)})
    print("map", n, data[:3].hex(), len(unpacked(data)))

# The 32-bit length forms, decoded from hand-made headers.
for raw in (b"\xdb\x00\x00\x00\x03abc", b"\xc6\x00\x00\x00\x02hi", b"\xdd\x00\x00\x00\x02\x01\x02",
            b"\xdf\x00\x00\x00\x01\xa1k\x05", b"\xdc\x00\x01\xc0", b"\xd9\x00", b"\xc9\x00\x00\x00\x01\x07z"):
    print(raw.hex(), unpacked(raw))

nested = {"k": [1, {"x": None}, [b"b", "s"]], 7: -7}
print(unpacked(packed(nested)) == nested, unpacked(packed([1, [2]]), use_list=False))

for code, data in ((5, b"x"), (1, b"ab"), (2, b"abcd"), (-1, b"12345678"), (3, b"0123456789abcdef"),
                   (4, b""), (6, b"abc"), (7, b"z" * 300)):
    e = msgpack.ExtType(code, data)
    raw = packed(e)
    print("ext", code, len(data), raw[:4].hex(), unpacked(raw) == e, unpacked(raw).code, len(unpacked(raw).data))
print(repr(msgpack.ExtType(1, b"hi")))
print(unpacked(packed(msgpack.ExtType(9, b"\x01\x02")), ext_hook=lambda c, d: (c, d)))

class Temp:
    def __init__(self, c):
        self.c = c

print(packed([Temp(21)], default=lambda t: msgpack.ExtType(10, bytes([t.c]))).hex())
print(unpacked(packed(Temp(3), default=lambda t: {"c": t.c})))
# Several values in one stream are read one after another.
s = io.BytesIO()
for v in (1, "two", [3]):
    msgpack.pack(v, s)
s.seek(0)
print(msgpack.unpack(s), msgpack.unpack(s), msgpack.unpack(s))
# float64 from other encoders is accepted.
print(unpacked(bytes.fromhex("cb3ff8000000000000")))

for bad in (b"", b"\xcd\x01", b"\xa5abc", b"\x93\x01", b"\xdd\xff\xff\xff\xff", b"\xc1", b"\xa2\xff\xfe",
            b"\xc7\x05\x01ab"):
    try:
        print(bad, unpacked(bad))
    except (EOFError, ValueError, UnicodeError) as e:
        print(bad, type(e).__name__, e)
for bad in (object(), 2**64, -2**63 - 1, {1, 2}):
    try:
        packed(bad)
    except (TypeError, OverflowError) as e:
        print(type(e).__name__, e)
for args in ((200, b"x"), (1, "str")):
    try:
        msgpack.ExtType(*args)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
