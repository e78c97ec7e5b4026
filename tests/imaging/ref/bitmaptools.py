# Reference drawing primitives, written for clarity rather than speed, used on python3 to make the
# expected pictures of tests/py/bitmaptools.


def _plot(b, x, y, v):
    if 0 <= x < b.width and 0 <= y < b.height:
        b[x, y] = v


def _check(b, value):
    if not hasattr(b, "bits_per_value"):
        raise TypeError("dest_bitmap must be of type Bitmap")
    if not 0 <= value < (1 << b.bits_per_value):
        raise ValueError("value must be 0-%d" % ((1 << b.bits_per_value) - 1))


def _coords(*cs):
    if not all(-32768 <= c <= 32767 for c in cs):
        raise ValueError("coordinate out of range")


def fill_region(dest_bitmap, x1, y1, x2, y2, value):
    _check(dest_bitmap, value)
    _coords(x1, y1, x2, y2)
    for y in range(min(y1, y2), max(y1, y2)):
        for x in range(min(x1, x2), max(x1, x2)):
            _plot(dest_bitmap, x, y, value)


def _line_points(x1, y1, x2, y2):
    # The pixels nearest the ideal line, one per step along the longer axis; ties go the way the
    # integer walk breaks them (towards the end point's side on the shorter axis).
    pts = []
    dx, dy = abs(x2 - x1), -abs(y2 - y1)
    sx, sy = (1 if x1 < x2 else -1), (1 if y1 < y2 else -1)
    err, x, y = dx + dy, x1, y1
    while True:
        pts.append((x, y))
        if (x, y) == (x2, y2):
            return pts
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x += sx
        if e2 <= dx:
            err += dx
            y += sy


def draw_line(dest_bitmap, x1, y1, x2, y2, value):
    _check(dest_bitmap, value)
    for x, y in _line_points(x1, y1, x2, y2):
        _plot(dest_bitmap, x, y, value)


def draw_polygon(dest_bitmap, xs, ys, value, *, close=True):
    if len(xs) != len(ys):
        raise ValueError("ys length must be %d" % len(xs))
    pts = list(zip(xs, ys))
    for a, b in zip(pts, pts[1:]):
        draw_line(dest_bitmap, a[0], a[1], b[0], b[1], value)
    if close and len(pts) > 2:
        draw_line(dest_bitmap, pts[-1][0], pts[-1][1], pts[0][0], pts[0][1], value)
    if len(pts) == 1:
        draw_line(dest_bitmap, pts[0][0], pts[0][1], pts[0][0], pts[0][1], value)


def draw_circle(dest_bitmap, x, y, radius, value):
    # In each row of the first octant, the outermost column dx whose inner edge (dx - 1/2) lies
    # within the circle: (2dx - 1)^2 + (2dy)^2 <= (2r)^2; the other octants by symmetry.
    _check(dest_bitmap, value)
    if radius < 0:
        raise ValueError("radius must be 0-32767")
    pts = {(x, y)} if radius == 0 else set()
    for dy in range(radius + 1 if radius else 0):
        dxs = [dx for dx in range(dy, radius + 1) if (2 * dx - 1) ** 2 + 4 * dy * dy <= 4 * radius * radius]
        if not dxs:
            break
        for px, py in ((max(dxs), dy), (dy, max(dxs))):
            for sx in (1, -1):
                for sy in (1, -1):
                    pts.add((x + sx * px, y + sy * py))
    for px, py in pts:
        _plot(dest_bitmap, px, py, value)


def blit(dest_bitmap, source_bitmap, x, y, *, x1=0, y1=0, x2=None, y2=None,
         skip_source_index=None, skip_dest_index=None):
    x2 = source_bitmap.width if x2 is None else x2
    y2 = source_bitmap.height if y2 is None else y2
    if not (0 <= x1 <= source_bitmap.width and 0 <= x2 <= source_bitmap.width
            and 0 <= y1 <= source_bitmap.height and 0 <= y2 <= source_bitmap.height):
        raise ValueError("source rectangle out of range")
    x1, x2 = min(x1, x2), max(x1, x2)
    y1, y2 = min(y1, y2), max(y1, y2)
    copy = {(i, j): source_bitmap[i, j] for i in range(x1, x2) for j in range(y1, y2)}
    for (i, j), v in copy.items():
        dx, dy = x + i - x1, y + j - y1
        if not (0 <= dx < dest_bitmap.width and 0 <= dy < dest_bitmap.height):
            continue
        if v == skip_source_index or dest_bitmap[dx, dy] == skip_dest_index:
            continue
        dest_bitmap[dx, dy] = v


def boundary_fill(dest_bitmap, x, y, fill_color_value, replaced_color_value=None):
    if not (0 <= x < dest_bitmap.width and 0 <= y < dest_bitmap.height):
        raise ValueError("x, y must be inside the bitmap")
    old = dest_bitmap[x, y] if replaced_color_value is None else replaced_color_value
    if old == fill_color_value or dest_bitmap[x, y] != old:
        return
    todo = [(x, y)]
    while todo:
        px, py = todo.pop()
        if 0 <= px < dest_bitmap.width and 0 <= py < dest_bitmap.height and dest_bitmap[px, py] == old:
            dest_bitmap[px, py] = fill_color_value
            todo += [(px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)]


def arrayblit(bitmap, data, x1=0, y1=0, x2=None, y2=None, skip_index=None):
    x2 = bitmap.width if x2 is None else x2
    y2 = bitmap.height if y2 is None else y2
    if len(data) < abs(x2 - x1) * abs(y2 - y1):
        raise ValueError("data too short")
    i = 0
    for y in range(min(y1, y2), max(y1, y2)):
        for x in range(min(x1, x2), max(x1, x2)):
            if data[i] != skip_index:
                bitmap[x, y] = data[i]
            i += 1


def arrayread(bitmap, data, x1=0, y1=0, x2=None, y2=None):
    x2 = bitmap.width if x2 is None else x2
    y2 = bitmap.height if y2 is None else y2
    i = 0
    for y in range(min(y1, y2), max(y1, y2)):
        for x in range(min(x1, x2), max(x1, x2)):
            data[i] = bitmap[x, y]
            i += 1


class BlendMode:
    Normal, Screen = "Normal", "Screen"


class DitherAlgorithm:
    Atkinson, FloydStenberg = "Atkinson", "FloydStenberg"


def _f32(v):
    import struct
    return struct.unpack("<f", struct.pack("<f", v))[0]


def rotozoom(dest_bitmap, source_bitmap, *, ox=None, oy=None, dest_clip0=None, dest_clip1=None, px=None, py=None,
             source_clip0=None, source_clip1=None, angle=0.0, scale=1.0, skip_index=None):
    # Inverse mapping: the source point under each destination pixel, nearest sample, with the
    # turn and zoom as 16.16 fixed-point factors (rounded once from single-precision floats).
    import math
    if not scale >= 1 / 64:
        raise ValueError("scale out of range")
    ox = dest_bitmap.width // 2 if ox is None else ox
    oy = dest_bitmap.height // 2 if oy is None else oy
    px = source_bitmap.width // 2 if px is None else px
    py = source_bitmap.height // 2 if py is None else py
    dx1, dy1 = dest_clip0 or (0, 0)
    dx2, dy2 = dest_clip1 or (dest_bitmap.width, dest_bitmap.height)
    sx1, sy1 = source_clip0 or (0, 0)
    sx2, sy2 = source_clip1 or (source_bitmap.width, source_bitmap.height)
    c = round(_f32(_f32(_f32(math.cos(_f32(angle))) * 65536.0) / _f32(scale)))
    s = round(_f32(_f32(_f32(math.sin(_f32(angle))) * 65536.0) / _f32(scale)))
    for y in range(max(dy1, 0), min(dy2, dest_bitmap.height)):
        for x in range(max(dx1, 0), min(dx2, dest_bitmap.width)):
            u, v = (x - ox) * c + (y - oy) * s, (y - oy) * c - (x - ox) * s
            sx, sy = px + (u + 32768) // 65536, py + (v + 32768) // 65536
            if max(sx1, 0) <= sx < min(sx2, source_bitmap.width) and max(sy1, 0) <= sy < min(sy2, source_bitmap.height):
                val = source_bitmap[sx, sy]
                if val != skip_index:
                    dest_bitmap[x, y] = val


def _channels(v, rgb565):
    return [(v >> 11) & 31, (v >> 5) & 63, v & 31] if rgb565 else [v & 255]


def alphablend(dest_bitmap, source_bitmap_1, source_bitmap_2, colorspace, factor_1=0.5, factor_2=None,
               blendmode=BlendMode.Normal, skip_source1_index=None, skip_source2_index=None):
    rgb565 = colorspace == "RGB565"
    if colorspace not in ("RGB565", "L8") or not 0 <= factor_1 <= 1:
        raise ValueError("invalid colorspace or factor")
    for b in (source_bitmap_1, source_bitmap_2):
        if (b.width, b.height, b.bits_per_value) != (dest_bitmap.width, dest_bitmap.height, 16 if rgb565 else 8):
            raise ValueError("Bitmap size and depth must match")
    f1 = round(_f32(factor_1) * 256)
    f2 = round(_f32(1 - _f32(factor_1) if factor_2 is None else factor_2) * 256)
    maxes = [31, 63, 31] if rgb565 else [255]
    for y in range(dest_bitmap.height):
        for x in range(dest_bitmap.width):
            a, b = source_bitmap_1[x, y], source_bitmap_2[x, y]
            if a == skip_source1_index:
                if b != skip_source2_index:
                    dest_bitmap[x, y] = b
                continue
            if b == skip_source2_index:
                dest_bitmap[x, y] = a
                continue
            out = []
            for ca, cb, m in zip(_channels(a, rgb565), _channels(b, rgb565), maxes):
                if blendmode == BlendMode.Screen:
                    wa, wb = ca * f1, cb * f2
                    v = (wa + wb - (wa * wb) // (m * 256) + 128) >> 8
                else:
                    v = (ca * f1 + cb * f2 + 128) >> 8
                out.append(min(max(v, 0), m))
            dest_bitmap[x, y] = (out[0] << 11 | out[1] << 5 | out[2]) if rgb565 else out[0]


def dither(dest_bitmap, source_bitmap, source_colorspace, algorithm=DitherAlgorithm.Atkinson):
    # Error diffusion on brightness (0.30 R + 0.59 G + 0.11 B in 1/256 steps); errors divided
    # towards zero as integer division in C does.
    def div(a, b):
        return -((-a) // b) if a < 0 else a // b

    w, h = dest_bitmap.width, dest_bitmap.height
    if dest_bitmap.bits_per_value != 1 or (source_bitmap.width, source_bitmap.height) != (w, h):
        raise ValueError("Bitmap size and depth must match")
    err = [[0] * (w + 4) for _ in range(h + 2)]
    for y in range(h):
        for x in range(w):
            v = source_bitmap[x, y]
            if source_colorspace == "RGB565":
                r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
                r, g, b = (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)
                lum = (r * 77 + g * 150 + b * 29) >> 8
            else:
                lum = v & 255
            want = lum + err[y][x + 2]
            bit = 1 if want >= 128 else 0
            e = want - (255 if bit else 0)
            dest_bitmap[x, y] = bit
            if algorithm == DitherAlgorithm.Atkinson:
                for ex, ey in ((1, 0), (2, 0), (-1, 1), (0, 1), (1, 1), (0, 2)):
                    err[y + ey][x + 2 + ex] += div(e, 8)
            else:
                for ex, ey, k in ((1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)):
                    err[y + ey][x + 2 + ex] += div(e * k, 16)
