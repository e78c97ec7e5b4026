# Rotate-and-zoom, alpha blends and dithering; expected pictures from the reference in
# tests/imaging/ref (python3), so this program runs unchanged on both.
import bitmaptools
import displayio


def show(title, b, digits="0123456789abcdefghijklmnopqrstuvwxyz"):
    print(title)
    for y in range(b.height):
        print("".join(digits[b[x, y]] if b[x, y] < len(digits) else "+" for x in range(b.width)))


def hexes(title, b):
    print(title, " ".join("%04x" % b[x, y] for y in range(b.height) for x in range(b.width)))


# An arrow-shaped source so turns and mirrors show.
src = displayio.Bitmap(7, 5, 16)
for i, row in enumerate(["..1....", ".12....", "1234567", ".12....", "..1...."]):
    for x, ch in enumerate(row):
        src[x, i] = 0 if ch == "." else int(ch)
for kw in ({}, {"angle": 1.5707963267948966}, {"angle": 3.141592653589793}, {"angle": 0.5},
           {"angle": -2.0, "scale": 1.5}, {"scale": 2.0}, {"scale": 0.75, "angle": 1.25},
           {"skip_index": 0, "ox": 3, "oy": 2}, {"px": 0, "py": 0, "ox": 1, "oy": 1},
           {"dest_clip0": (2, 1), "dest_clip1": (9, 7), "source_clip0": (1, 0), "source_clip1": (6, 4)}):
    dest = displayio.Bitmap(11, 9, 16)
    dest.fill(9)
    bitmaptools.rotozoom(dest, src, **kw)
    show("rotozoom %s" % sorted(kw), dest)

# Blends of RGB565 and grey bitmaps, with both modes, weights and skip values.
a565, b565 = displayio.Bitmap(4, 2, 65536), displayio.Bitmap(4, 2, 65536)
for i, (p, q) in enumerate([(0xF800, 0x001F), (0xFFFF, 0x0000), (0x07E0, 0x07E0), (0x1234, 0xABCD),
                            (0x8410, 0x7BEF), (0x0000, 0x0000), (0xF81F, 0x07FF), (0x39E7, 0xC618)]):
    a565[i % 4, i // 4], b565[i % 4, i // 4] = p, q
out = displayio.Bitmap(4, 2, 65536)
for kw in ({}, {"factor_1": 0.25}, {"factor_1": 0.75, "factor_2": 0.75},
           {"blendmode": bitmaptools.BlendMode.Screen, "factor_1": 1.0, "factor_2": 1.0},
           {"skip_source1_index": 0xFFFF, "skip_source2_index": 0x0000}):
    out.fill(0x5555)
    bitmaptools.alphablend(out, a565, b565, displayio.Colorspace.RGB565, **kw)
    hexes("blend565 %s" % sorted(kw), out)
ga, gb, gout = displayio.Bitmap(5, 1, 256), displayio.Bitmap(5, 1, 256), displayio.Bitmap(5, 1, 256)
for x, (p, q) in enumerate([(0, 255), (255, 255), (100, 50), (1, 2), (200, 0)]):
    ga[x, 0], gb[x, 0] = p, q
for kw in ({}, {"factor_1": 0.1, "factor_2": 0.9}, {"blendmode": bitmaptools.BlendMode.Screen}):
    bitmaptools.alphablend(gout, ga, gb, displayio.Colorspace.L8, **kw)
    print("blendL8", sorted(kw), [gout[x, 0] for x in range(5)])

# Dithering a grey ramp and a colour gradient with each algorithm.
ramp = displayio.Bitmap(24, 6, 256)
for y in range(6):
    for x in range(24):
        ramp[x, y] = (x * 255) // 23
grad = displayio.Bitmap(16, 6, 65536)
for y in range(6):
    for x in range(16):
        grad[x, y] = (x * 2) << 11 | (y * 10) << 5 | (31 - x * 2)
for algorithm in (bitmaptools.DitherAlgorithm.Atkinson, bitmaptools.DitherAlgorithm.FloydStenberg):
    d1 = displayio.Bitmap(24, 6, 2)
    bitmaptools.dither(d1, ramp, displayio.Colorspace.L8, algorithm=algorithm)
    show("dither ramp", d1, ".#")
    d2 = displayio.Bitmap(16, 6, 2)
    bitmaptools.dither(d2, grad, displayio.Colorspace.RGB565, algorithm)
    show("dither gradient", d2, ".#")

for name, call in (
    ("blend sizes", lambda: bitmaptools.alphablend(out, a565, gout, displayio.Colorspace.RGB565)),
    ("blend colourspace", lambda: bitmaptools.alphablend(out, a565, b565, displayio.Colorspace.RGB888)),
    ("blend factor", lambda: bitmaptools.alphablend(out, a565, b565, displayio.Colorspace.RGB565, 1.5)),
    ("dither depth", lambda: bitmaptools.dither(ramp, ramp, displayio.Colorspace.L8)),
    ("zoom", lambda: bitmaptools.rotozoom(out, out, scale=0.0)),
):
    try:
        call()
        print(name, "no error")
    except (ValueError, TypeError) as e:
        print(name, type(e).__name__)
