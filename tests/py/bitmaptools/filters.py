# bitmapfilter on RGB565 bitmaps; expected pictures from the reference in tests/imaging/ref.
import bitmapfilter
import displayio


def picture():
    b = displayio.Bitmap(7, 5, 65536)
    for y in range(5):
        for x in range(7):
            b[x, y] = (x * 5) << 11 | (y * 15) << 5 | ((x + y) * 3 % 32)
    b[3, 2] = 0xFFFF
    return b


def hexes(title, b):
    print(title)
    for y in range(b.height):
        print(" ".join("%04x" % b[x, y] for x in range(b.width)))


for title, weights, kw in (
    ("box blur", [1] * 9, {}),
    ("sharpen", [0, -1, 0, -1, 5, -1, 0, -1, 0], {}),
    ("edges", [-1, -1, -1, -1, 8, -1, -1, -1, -1], {"add": 0.5}),
    ("weighted 5x5", [1, 2, 1, 2, 1] * 5, {"mul": 0.03125}),
    ("identity 1x1", [2], {"mul": 0.5}),
):
    b = picture()
    bitmapfilter.morph(b, weights, **kw)
    hexes(title, b)

for title, weights in (("scale", [0.5, 1.0, 2.0]), ("scale offset", [1, 0.25, 0.5, 0, -1, 1]),
                       ("grey matrix", [0.25, 0.5, 0.25] * 3), ("swap with offset", [0, 0, 1, 0, 0, 1, 0, 0.125, 1, 0, 0, -0.125])):
    b = picture()
    bitmapfilter.mix(b, weights)
    hexes("mix " + title, b)

for t in (0.5, 0.0, 1.0):
    b = picture()
    bitmapfilter.solarize(b, threshold=t)
    hexes("solarize %s" % t, b)

b = picture()
bitmapfilter.lookup(b, lambda v: 1 - v)
hexes("lookup invert", b)
b = picture()
bitmapfilter.lookup(b, (lambda v: v * v, lambda v: 0.5, lambda v: min(1, v * 2)))
hexes("lookup per channel", b)

p = displayio.Palette(256)
for i in range(256):
    p[i] = (i << 16) | ((255 - i) << 8) | (i // 2)
b = picture()
bitmapfilter.false_color(b, p)
hexes("false colour", b)

for name, call in (
    ("even kernel", lambda: bitmapfilter.morph(picture(), [1, 1, 1, 1])),
    ("mix length", lambda: bitmapfilter.mix(picture(), [1, 2])),
    ("depth", lambda: bitmapfilter.solarize(displayio.Bitmap(2, 2, 4))),
    ("palette size", lambda: bitmapfilter.false_color(picture(), displayio.Palette(16))),
):
    try:
        call()
        print(name, "no error")
    except ValueError:
        print(name, "ValueError")
