# Reference filters on RGB565 bitmaps, single-precision steps emulated, for the expected pictures
# of tests/py/bitmaptools.
import struct

SHIFT, MAX = (11, 5, 0), (31, 63, 31)


def _f(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def _ch(v):
    return [(v >> s) & m for s, m in zip(SHIFT, MAX)]


def _pack(chs):
    return sum(min(max(round(c), 0), m) << s for c, s, m in zip(chs, SHIFT, MAX))


def _check(bitmap):
    if bitmap.bits_per_value != 16:
        raise ValueError("bits_per_value must be 16")


def morph(bitmap, weights, mul=None, add=None):
    _check(bitmap)
    n = int(len(weights) ** 0.5)
    if n * n != len(weights) or n % 2 == 0 or n > 15:
        raise ValueError("weights must be a square of odd side")
    r = n // 2
    w, h = bitmap.width, bitmap.height
    src = [[bitmap[x, y] for x in range(w)] for y in range(h)]
    total = 0.0
    for k in weights:
        total = _f(total + _f(k))
    mul = _f(mul) if mul is not None else (_f(1.0 / total) if total != 0 else 1.0)
    add = _f(add) if add is not None else 0.0
    for y in range(h):
        for x in range(w):
            acc = [0.0, 0.0, 0.0]
            for j in range(-r, r + 1):
                for i in range(-r, r + 1):
                    v = src[min(max(y + j, 0), h - 1)][min(max(x + i, 0), w - 1)]
                    k = _f(weights[(j + r) * n + i + r])
                    acc = [_f(a + _f(k * c)) for a, c in zip(acc, _ch(v))]
            bitmap[x, y] = _pack([_f(_f(a * mul) + _f(add * m)) for a, m in zip(acc, MAX)])


def mix(bitmap, weights):
    _check(bitmap)
    m = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]
    if len(weights) not in (3, 6, 9, 12):
        raise ValueError("weights must have 3, 6, 9 or 12 numbers")
    for c in range(3):
        if len(weights) == 3:
            m[4 * c + c] = weights[c]
        elif len(weights) == 6:
            m[4 * c + c], m[4 * c + 3] = weights[2 * c], weights[2 * c + 1]
        elif len(weights) == 9:
            m[4 * c:4 * c + 3] = weights[3 * c:3 * c + 3]
        else:
            m[4 * c:4 * c + 4] = weights[4 * c:4 * c + 4]
    m = [_f(v) for v in m]
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            fr = [_f(c / mx) for c, mx in zip(_ch(bitmap[x, y]), MAX)]
            out = []
            for c in range(3):
                t = _f(m[4 * c] * fr[0])
                t = _f(t + _f(m[4 * c + 1] * fr[1]))
                t = _f(t + _f(m[4 * c + 2] * fr[2]))
                t = _f(t + m[4 * c + 3])
                out.append(_f(t * MAX[c]))
            bitmap[x, y] = _pack(out)


def solarize(bitmap, threshold=0.5):
    _check(bitmap)
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            bitmap[x, y] = _pack([mx - c if c > _f(_f(threshold) * mx) else c
                                  for c, mx in zip(_ch(bitmap[x, y]), MAX)])


def lookup(bitmap, lookup):
    _check(bitmap)
    fns = lookup if isinstance(lookup, (tuple, list)) else (lookup,) * 3
    tables = [[min(max(round(_f(_f(fn(_f(i / mx))) * mx)), 0), mx) for i in range(mx + 1)]
              for fn, mx in zip(fns, MAX)]
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            bitmap[x, y] = _pack([t[c] for t, c in zip(tables, _ch(bitmap[x, y]))])


def false_color(bitmap, palette):
    _check(bitmap)
    if len(palette) != 256:
        raise ValueError("palette length must be 256")
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            r, g, b = _ch(bitmap[x, y])
            r, g, b = (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)
            c = palette[(r * 77 + g * 150 + b * 29) >> 8]
            bitmap[x, y] = ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c & 0xFF) >> 3)
