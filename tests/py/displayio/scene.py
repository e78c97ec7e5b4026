# Bitmaps, tile grids, groups and tile palette mappers: storage, item access, membership and errors.
import displayio
import tilepalettemapper


def store(obj, index, value):
    obj[index] = value


def attempt(f):
    try:
        r = f()
        print("ok", r)
    except Exception as e:
        print(type(e).__name__, e)


for count in (2, 3, 4, 5, 16, 17, 256, 257, 65536):
    print(count, displayio.Bitmap(1, 1, count).bits_per_value)

b = displayio.Bitmap(33, 2, 2)
b[0] = 1
b[8] = 1
b[32, 1] = 1
raw = bytes(memoryview(b))
print(len(raw), raw[0], raw[1], raw[4], raw[12])
print(b[0], b[1], b[8], b[65], b[32, 1])
attempt(lambda: b[66])
attempt(lambda: b[-1])
attempt(lambda: b[33, 0])
attempt(lambda: b[0, 2])
attempt(lambda: b[0:2])
attempt(lambda: store(b, 0, 2))
attempt(lambda: store(b, 0, None))
attempt(lambda: displayio.Bitmap(32768, 1, 2))
attempt(lambda: displayio.Bitmap(1, 1, 0))
attempt(lambda: displayio.Bitmap(1, 1))

b16 = displayio.Bitmap(3, 2, 65536)
b16.fill(0xBEEF)
print([hex(b16[i]) for i in range(6)], memoryview(b16)[0])
b4 = displayio.Bitmap(5, 1, 16)
b4.fill(9)
print([b4[i] for i in range(5)], bytes(memoryview(b4)))
b4.deinit()
attempt(lambda: b4[0])

# zero-sized bitmaps exist but cannot be shown as tiles
z = displayio.Bitmap(0, 0, 2)
print(z.width, z.height)
p = displayio.Palette(2)
attempt(lambda: displayio.TileGrid(z, pixel_shader=p))

sheet = displayio.Bitmap(12, 4, 4)
attempt(lambda: displayio.TileGrid(sheet, pixel_shader=p, tile_width=5, tile_height=4))
attempt(lambda: displayio.TileGrid(sheet, pixel_shader=p, tile_width=4, tile_height=3))
attempt(lambda: displayio.TileGrid(sheet, pixel_shader=p, width=0, tile_width=4))
attempt(lambda: displayio.TileGrid(sheet, pixel_shader=None))
attempt(lambda: displayio.TileGrid(p, pixel_shader=p))
t = displayio.TileGrid(sheet, pixel_shader=p, width=3, height=2, tile_width=4, tile_height=2,
                       default_tile=5, x=7, y=-2)
print(t.width, t.height, t.tile_width, t.tile_height, t.x, t.y, [t[i] for i in range(6)])
t[1] = 2
t[2, 1] = 3
print(t[1], t[0, 1], t[5], t[2, 1])
attempt(lambda: store(t, 0, 6))
attempt(lambda: t[6])
attempt(lambda: t[3, 0])
attempt(lambda: t[0:1])
attempt(lambda: store(t, 0, None))
print(t.contains((7, -2, 0)), t.contains((18, 1, 0)), t.contains((19, 0, 0)), t.contains((6, 0, 9)))
t.flip_x = True
t.transpose_xy = 1
print(t.flip_x, t.flip_y, t.transpose_xy, t.hidden)
attempt(lambda: setattr(t, "bitmap", displayio.Bitmap(12, 5, 2)))
t.bitmap = displayio.Bitmap(12, 4, 2)
attempt(lambda: setattr(t, "pixel_shader", 5))

big = displayio.Bitmap(300, 1, 2)
wide = displayio.TileGrid(big, pixel_shader=p, width=2, height=2, tile_width=1, tile_height=1)
wide[3] = 299
print(wide[3], wide[0])

g = displayio.Group(scale=2, x=3, y=4)
print(len(g), bool(g), g.scale, g.x, g.y, g.hidden)
g.append(t)
g2 = displayio.Group()
attempt(lambda: g2.append(t))
attempt(lambda: g2.append(5))
attempt(lambda: store(g, 0, g[0]))
print(bool(g), g.index(t), g.pop() is t, len(g))
g2.append(t)
g.insert(0, g2)
tt = displayio.TileGrid(sheet, pixel_shader=p, tile_width=4)
g.insert(1, tt)
print(g[0] is g2, g[-1] is tt, [x is tt for x in g])
attempt(lambda: g.index(wide))
attempt(lambda: g.remove(wide))
g.remove(tt)
del g[0]
print(len(g))
attempt(lambda: g.pop())
attempt(lambda: g[0:1])
attempt(lambda: setattr(g, "scale", 0))
g.scale = 32767
print(g.scale)
attempt(lambda: displayio.Group(scale=32768))
attempt(lambda: displayio.Group(2))


class Layer(displayio.Group):
    def __init__(self):
        super().__init__(x=1)


layer = Layer()
layer.append(wide)
print(layer.x, len(layer))
g.append(layer)

m = tilepalettemapper.TilePaletteMapper(displayio.Palette(4), 3)
print(m.width, m.height, m.tilegrid)
attempt(lambda: m[0])
attempt(lambda: m[0, 0])
attempt(lambda: tilepalettemapper.TilePaletteMapper(5, 3))
grid = displayio.TileGrid(sheet, pixel_shader=m, width=2, height=2, tile_width=4, tile_height=2)
print(m.width, m.height, m.tilegrid is grid, m[3])
m[1, 1] = [3, 2]
print(m[3], m[0])
attempt(lambda: store(m, 0, [4]))
attempt(lambda: store(m, 0, [0, 0, 0, 0]))
attempt(lambda: store(m, 0, (1,)))
attempt(lambda: m[2, 0])
attempt(lambda: m[0:1])
attempt(lambda: displayio.TileGrid(sheet, pixel_shader=m, tile_width=4))
cm = tilepalettemapper.TilePaletteMapper(displayio.ColorConverter(), 2)
displayio.TileGrid(sheet, pixel_shader=cm, tile_width=4)
cm[0] = [0xFFFFFF]
print(cm[0])
