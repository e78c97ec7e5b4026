# Shapes: one run of set pixels per row, mirrored halves, the rows a change touches, and errors.
import displayio


def attempt(f):
    try:
        print("ok", f())
    except Exception as e:
        print(type(e).__name__, e)


def store(obj, index, value):
    obj[index] = value


def picture(s, w, h):
    for y in range(h):
        print("".join("#" if s[x, y] else "." for x in range(w)))


s = displayio.Shape(7, 4)
picture(s, 7, 4)  # empty at first
s.set_boundary(0, 0, 6)
s.set_boundary(1, 2, 2)
s.set_boundary(3, 5, 6)
picture(s, 7, 4)
s.set_boundary(0, 3, 4)  # a row is replaced, not added to
picture(s, 7, 4)

# mirrored: the left half (rounded up) and the top half (rounded up) are described
m = displayio.Shape(7, 5, mirror_x=True, mirror_y=True)
for y, start in enumerate((3, 1, 0)):
    m.set_boundary(y, start, 3)
picture(m, 7, 5)
e = displayio.Shape(6, 2, mirror_x=True)
e.set_boundary(0, 1, 2)
e.set_boundary(1, 2, 2)
picture(e, 6, 2)

# boundaries lie within the described half, the end not before the start
attempt(lambda: m.set_boundary(3, 0, 0))
attempt(lambda: m.set_boundary(0, 0, 4))
attempt(lambda: m.set_boundary(0, 2, 1))
attempt(lambda: m.set_boundary(-1, 0, 0))
attempt(lambda: s.set_boundary(0, 7, 7))
attempt(lambda: s[7, 0])
attempt(lambda: s[0, -1])
attempt(lambda: store(s, (0, 0), 1))
for w, h in ((0, 1), (1, 0), (32768, 1), (-1, 5)):
    attempt(lambda: displayio.Shape(w, h))
# a shape is a tile grid's source like a bitmap, with tiles cut from it
p = displayio.Palette(2)
g = displayio.TileGrid(s, pixel_shader=p)
print(g.width, g.height, g.tile_width, g.tile_height, g.bitmap is s)
attempt(lambda: displayio.TileGrid(s, pixel_shader=p, tile_width=2))
g.bitmap = displayio.Shape(7, 4)
attempt(lambda: setattr(g, "bitmap", displayio.Shape(7, 5)))
attempt(lambda: setattr(g, "bitmap", displayio.Bitmap(7, 4, 2)))
