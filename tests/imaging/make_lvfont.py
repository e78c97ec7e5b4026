"""Writes the small binary bitmap fonts of tests/py/lvfontio from glyphs drawn as text.

Usage: make_lvfont.py OUT_DIR

Each file holds the tables "head", "cmap", "loca" and "glyf" (little-endian, every table a 32-bit
size including its 8-byte header, then a 4-byte tag); glyph records are bit-packed, most significant
bit first: advance, box x, box y (signed), box width, box height, then the pixels row by row.
"""
import os
import struct
import sys

# Glyphs: code point -> (advance, box x, box y, rows top first; '#' full, '+' two thirds, '.' a third)
GLYPHS = {
    0x41: (6, 0, 0, [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"]),
    0x42: (6, 0, 0, ["####.", "#...#", "####.", "#...#", "#...#", "####."]),
    0x20: (4, 0, 0, []),
    0x21: (3, 1, 0, ["#", "#", "#", "#", ".", "#"]),
    0x67: (6, 0, -2, [".####", "#...#", "#...#", ".####", "....#", "###+."]),
    0xE9: (6, 0, 0, ["..+#", ".#..", "....", ".###.", "#...#", "#####", "#....", ".###."]),
    0x20AC: (7, -1, 0, ["..####", ".#....", "#####.", ".#....", "#####.", ".#....", "..####"]),
}
LEVEL = {"#": 1.0, "+": 0.67, ".": 0.33, " ": 0.0}


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))


def table(tag, data):
    data += bytes(-len(data) % 4)
    return struct.pack("<I", 8 + len(data)) + tag + data


def font(bpp, order, loca32=False, advance_bits=4):
    cps = sorted(GLYPHS, key=order)
    ids = {cp: i + 1 for i, cp in enumerate(cps)}  # glyph 0 is the missing glyph
    glyf, offsets = b"", [8]
    records = [b""]
    for cp in cps:
        adv, x, y, rows = GLYPHS[cp]
        w = max((len(r) for r in rows), default=0)
        bits = Bits()
        bits.put(adv, advance_bits)
        bits.put(x & 15, 4)
        bits.put(y & 15, 4)
        bits.put(w, 4)
        bits.put(len(rows), 4)
        for r in rows:
            for ch in r.ljust(w):
                bits.put(round(LEVEL[ch] * ((1 << bpp) - 1)), bpp)
        records.append(bits.bytes())
    for r in records:
        offsets.append(offsets[-1] + len(r))
    glyf = b"".join(records)
    # Character map: a full range (with a hole), a run of consecutive glyphs, a sparse list with
    # glyph numbers and a sparse list of consecutive glyphs.
    subs, data = [], b""
    base = 4 + 16 * 4 + 8  # data follows the subtable headers; offsets count from the table start

    def sub(start, length, id_off, entries, fmt, payload):
        nonlocal data
        subs.append(struct.pack("<IIHHHBB", base + len(data) if payload else 0, start, length, id_off,
                                entries, fmt, 0))
        data += payload + bytes(-len(payload) % 4)

    sub(0x20, 3, 0, 0, 0, bytes([ids[0x20], ids[0x21], 0]))         # '"' missing
    sub(0x41, 2, ids[0x41], 0, 2, b"")                                # A B consecutive
    sub(0xE9, 0x20AC - 0xE9 + 1, 0, 2, 1,
        struct.pack("<HH", 0, 0x20AC - 0xE9) + struct.pack("<HH", ids[0xE9], ids[0x20AC]))
    sub(0x67, 1, ids[0x67], 1, 3, struct.pack("<H", 0))
    cmap = struct.pack("<I", len(subs)) + b"".join(subs) + data
    if ids[0x42] != ids[0x41] + 1:
        raise SystemExit("A and B must be consecutive glyphs")
    loca = struct.pack("<I", len(records)) + b"".join(
        struct.pack("<I" if loca32 else "<H", o) for o in offsets[:-1])
    head = struct.pack("<HHHHhHhHhhHHBBBBBBBBBB", 1, 3, 10, 8, -2, 8, -2, 0, -2, 8, 6, 16,
                       1 if loca32 else 0, 0, 0, bpp, 4, 4, advance_bits, 0, 0, 0)
    return table(b"head", head) + table(b"cmap", cmap) + table(b"loca", loca) + table(b"glyf", glyf)


def main():
    out = sys.argv[1]
    with open(os.path.join(out, "one.bin"), "wb") as f:
        f.write(font(1, lambda cp: cp))
    with open(os.path.join(out, "four.bin"), "wb") as f:
        f.write(font(4, lambda cp: -cp if cp not in (0x41, 0x42) else -0x42 - (cp == 0x41), loca32=True,
                     advance_bits=0))


if __name__ == "__main__":
    main()
