# Drawing primitives on small bitmaps of each depth; the expected pictures come from the reference
# in tests/imaging/ref (python3), so this program runs unchanged on both.
import array
import bitmaptools
import displayio


def show(title, b):
    print(title)
    for y in range(b.height):
        print("".join("0123456789abcdef"[b[x, y]] if b[x, y] < 16 else "+" for x in range(b.width)))


def bitmap(values=16, w=15, h=9):
    return displayio.Bitmap(w, h, values)


# Lines in every octant, steep and shallow, clipped at every edge, and single points.
b = bitmap()
for i, (x1, y1, x2, y2) in enumerate([(0, 0, 14, 8), (14, 0, 0, 8), (7, 0, 9, 8), (2, 8, 3, 0),
                                      (-5, 4, 20, 6), (3, -10, 5, 20), (12, 3, 12, 3), (0, 8, 14, 8)]):
    bitmaptools.draw_line(b, x1, y1, x2, y2, i + 1)
show("lines", b)

# Circles: radius 0 and 1, one cut by the edges, one bigger than the bitmap.
for radius in (0, 1, 3, 4, 7, 20):
    b = bitmap(2)
    bitmaptools.draw_circle(b, 7, 4, radius, 1)
    show("circle %d" % radius, b)
b = bitmap(4)
bitmaptools.draw_circle(b, 0, 0, 5, 3)
show("corner circle", b)

# Polygons: open and closed, list and array coordinates, one point.
b = bitmap()
bitmaptools.draw_polygon(b, [1, 13, 7], [1, 2, 8], 5)
bitmaptools.draw_polygon(b, array.array("h", [0, 4, 4]), array.array("h", [8, 8, 4]), 9, close=False)
bitmaptools.draw_polygon(b, (14,), (0,), 2)
show("polygons", b)

# Regions: reversed corners, clipping, empty.
b = bitmap(256)
bitmaptools.fill_region(b, 5, 6, 2, 1, 7)
bitmaptools.fill_region(b, 12, -3, 30, 3, 255)
bitmaptools.fill_region(b, 4, 4, 4, 8, 1)
show("regions", b)

# Boundary fill: inside a ring, outside it, of a colour given explicitly, and on the fill colour.
for x, y, fill, replaced in ((7, 4, 2, None), (0, 0, 3, None), (7, 4, 1, 1), (7, 0, 4, 0), (7, 4, 5, 1)):
    b = bitmap(8)
    bitmaptools.draw_circle(b, 7, 4, 3, 1)
    bitmaptools.draw_line(b, 0, 6, 14, 6, 1)
    bitmaptools.boundary_fill(b, x, y, fill, replaced)
    show("boundary fill %d,%d %d %s" % (x, y, fill, replaced), b)

# A maze of many short runs needs more pending positions than the first allocation holds.
b = displayio.Bitmap(64, 40, 2)
for x in range(1, 64, 2):
    bitmaptools.draw_line(b, x, (x // 2) % 3, x, 39 - (x // 2) % 2, 1)
bitmaptools.boundary_fill(b, 0, 0, 1)
print("maze left", sum(1 for i in range(64 * 40) if b[i] == 0))

# Blits: skip indices, source sub-rectangles, negative positions, overlap within one bitmap.
src = bitmap(16, 5, 4)
for i in range(20):
    src[i] = i % 5
b = bitmap()
b.fill(9)
bitmaptools.blit(b, src, 1, 1)
bitmaptools.blit(b, src, 8, 1, skip_source_index=0)
bitmaptools.blit(b, src, -2, 6, x1=1, y1=1, x2=4, y2=3)
bitmaptools.blit(b, src, 12, 5, x1=4, y1=4, x2=0, y2=0, skip_dest_index=9)
show("blits", b)
b = bitmap()
for i in range(15):
    b[i, 0] = i
bitmaptools.blit(b, b, 3, 0, x1=0, y1=0, x2=10, y2=1)
bitmaptools.blit(b, b, 0, 1, x1=5, y1=0, x2=15, y2=1)
bitmaptools.blit(b, b, 2, 2, x1=0, y1=0, x2=6, y2=2)
show("overlapping blits", b)

# Array blits in and out, with byte and half-word elements.
b = bitmap(256, 6, 4)
bitmaptools.arrayblit(b, bytes(range(24)))
bitmaptools.arrayblit(b, array.array("H", [200, 0, 201, 0]), 2, 1, 4, 3, skip_index=0)
out = array.array("H", [0] * 6)
bitmaptools.arrayread(b, out, 1, 1, 4, 3)
print("read back", list(out))
out = bytearray(24)
bitmaptools.arrayread(b, out)
print("whole", list(out))

# Argument errors.
b = bitmap(4)
for name, call in (
    ("value", lambda: bitmaptools.draw_line(b, 0, 0, 1, 1, 4)),
    ("radius", lambda: bitmaptools.draw_circle(b, 0, 0, -1, 1)),
    ("fill x", lambda: bitmaptools.boundary_fill(b, 15, 0, 1)),
    ("short ys", lambda: bitmaptools.draw_polygon(b, [0, 1], [0], 1)),
    ("short data", lambda: bitmaptools.arrayblit(b, bytes(3), 0, 0, 2, 2)),
    ("blit end", lambda: bitmaptools.blit(b, b, 0, 0, x2=16)),
    ("coordinate", lambda: bitmaptools.fill_region(b, 0, 0, 40000, 1, 1)),
    ("not a bitmap", lambda: bitmaptools.fill_region(None, 0, 0, 1, 1, 1)),
):
    try:
        call()
        print(name, "no error")
    except (ValueError, TypeError, IndexError) as e:
        print(name, type(e).__name__)
