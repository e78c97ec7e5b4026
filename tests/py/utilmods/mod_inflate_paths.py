# options: --pystack 64K --heap-max 1M
# zlib: the decoder's table, copy and buffer paths on streams written here bit by bit (stored
# blocks and fixed-code blocks with chosen matches), checked against a plain expansion of the
# same matches: 258-byte matches, distances 1 to 32768, overlapping copies of every short
# distance, outputs ending exactly at the first buffer's end or just past it, and truncation at
# every byte. The stream, its 32 KiB window and the expected output are live together, close to
# the whole of the board's free RAM, so the heap may grow past it.
import zlib


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):  # least significant bit first
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 255)
            self.acc >>= 8
            self.n -= 8

    def code(self, code, length):  # Huffman codes go most significant bit first
        rev = 0
        for i in range(length):
            rev |= ((code >> i) & 1) << (length - 1 - i)
        self.put(rev, length)

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)

    def data(self):
        self.align()
        return bytes(self.out)


LEN_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99,
            115, 131, 163, 195, 227, 258]
LEN_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025,
             1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0] + [i // 2 for i in range(2, 28)]


def fixed_sym(b, sym):
    if sym < 144:
        b.code(0x30 + sym, 8)
    elif sym < 256:
        b.code(0x190 + sym - 144, 9)
    elif sym < 280:
        b.code(sym - 256, 7)
    else:
        b.code(0xC0 + sym - 280, 8)


def fixed_block(b, items, last):
    """items: ints (literals) or (length, distance) pairs."""
    b.put(1 if last else 0, 1)
    b.put(1, 2)
    for it in items:
        if isinstance(it, int):
            fixed_sym(b, it)
            continue
        length, dist = it
        i = max(k for k in range(29) if LEN_BASE[k] <= length)
        if length == 258:
            i = 28
        fixed_sym(b, 257 + i)
        b.put(length - LEN_BASE[i], LEN_EXTRA[i])
        j = max(k for k in range(30) if DIST_BASE[k] <= dist)
        b.code(j, 5)
        b.put(dist - DIST_BASE[j], DIST_EXTRA[j])
    fixed_sym(b, 256)


def stored_block(b, data, last):
    b.put(1 if last else 0, 1)
    b.put(0, 2)
    b.align()
    n = len(data)
    b.out += bytes([n & 255, n >> 8, ~n & 255, (~n >> 8) & 255]) + data


def expand(out, items):
    for it in items:
        if isinstance(it, int):
            out.append(it)
        else:
            length, dist = it
            for _ in range(length):
                out.append(out[-dist])


def noise(n, seed):
    r = bytearray()
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        r.append(seed >> 16 & 255)
    return bytes(r)


# A full window of stored bytes, then matches reaching all the way back and copies of every
# short distance (each overlapping its own output) at several lengths.
window = noise(32768, 1)
items = [(258, 32768), (3, 32768), (258, 1), (258, 2), (100, 32767)]
for d in range(1, 20):
    for length in (3, 7, 8, 9, 15, 16, 17, 31, 64, 257, 258):
        items.append(65 + d)
        items.append((length, d))
b = Bits()
stored_block(b, window, False)
fixed_block(b, items, True)
raw = b.data()
want = bytearray(window)
del b, window  # the board's heap is small: only the stream and the expected output stay
expand(want, items)
got = zlib.decompress(raw, -15)
print("window and short copies", len(got), got == want, zlib.crc32(got))
del want, got, raw

# Two stored blocks split across a fixed one, and an empty stored block last.
b = Bits()
stored_block(b, b"first ", False)
fixed_block(b, [ord("x"), (10, 1), ord("y"), (6, 13)], False)
stored_block(b, b" last", False)
stored_block(b, b"", True)
raw2 = b.data()
print(zlib.decompress(raw2, -15))

# Every match length 3..258 at distance 1 and at distance 300.
items = [ord(c) for c in "abcdefghij" * 30]
for length in range(3, 259):
    items.append((length, 1 if length % 2 else 300))
b = Bits()
fixed_block(b, items, True)
want = bytearray()
expand(want, items)
print("all lengths", zlib.decompress(b.data(), -15) == want, len(want))


def gzip_of(raw, data, isize=None):
    n = len(data) if isize is None else isize
    return (bytes([0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3]) + raw +
            zlib.crc32(data).to_bytes(4, "little") + (n & 0xFFFFFFFF).to_bytes(4, "little"))


# gzip members: the recorded length sizes the output exactly; a length recorded too small makes
# the output outgrow its first buffer at the last byte or early on (then the length check fails);
# a recorded length no deflate stream could reach is not believed.
whole = bytes(want)
for isize in (None, len(whole) - 1, 1, 0, 0xFFFFFFFF):
    try:
        out = zlib.decompress(gzip_of(b.data(), whole, isize), 31)
        print("gzip", isize, len(out), out == whole)
    except zlib.error as e:
        print("gzip", isize, e)

# Outputs of every size around the first buffer's end (eight times the input).
for extra in range(-3, 4):
    body = [ord("q")]
    b = Bits()
    fixed_block(b, body, True)
    size = len(b.data()) * 8 + 63 + extra
    items = [ord("q")]
    left = size - 1
    while left > 0:
        n = min(258, left)
        if n < 3:
            items += [ord("r")] * n
            left -= n
        else:
            items.append((n, 1))
            left -= n
    b = Bits()
    fixed_block(b, items, True)
    out = zlib.decompress(b.data(), -15)
    print("size", extra, len(out) == size, out.count(b"q"), out.count(b"r"))

# Cut at every byte: each shorter stream is incomplete, never mis-decoded.
errors = set()
for cut in range(len(raw2)):
    try:
        zlib.decompress(raw2[:cut], -15)
        errors.add("decoded")
    except zlib.error as e:
        errors.add(str(e))
print(sorted(errors))

# A distance past the start of the output.
b = Bits()
fixed_block(b, [ord("a"), ord("b"), (3, 3)], True)
try:
    zlib.decompress(b.data(), -15)
except zlib.error as e:
    print(e)
