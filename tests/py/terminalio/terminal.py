# The built-in font, glyphs, Terminal construction errors and the cursor after writes.
import displayio
import fontio
import terminalio

f = terminalio.FONT
print(type(f).__name__, f.get_bounding_box(), f.bitmap.width, f.bitmap.height, f.bitmap.bits_per_value)
for cp in (32, ord("A"), 126, 31, 127, 0x263A, -1):
    g = f.get_glyph(cp)
    print(cp, g if g is None else (g.tile_index, g.width, g.height, g.dx, g.dy, g.shift_x, g.shift_y))
g = f.get_glyph(ord("~"))
print(isinstance(g, tuple), type(g) is fontio.Glyph, g[1], g.bitmap is f.bitmap, len(g))
print(fontio.Glyph(1, 2, 3, 4, 5, 6, 7, 8).shift_y)
try:
    f.get_glyph("A")
except TypeError as e:
    print("TypeError", e)
try:
    f.bitmap[0] = 1
except RuntimeError as e:
    print("RuntimeError", e)
# the glyph for A has a crossbar: some lit pixels on its fifth glyph row
print(sum(f.bitmap[33 * 6 + x, 6] for x in range(6)), sum(f.bitmap[x, y] for x in range(6) for y in range(12)))

p = displayio.Palette(2)


def grid(w, h):
    return displayio.TileGrid(f.bitmap, pixel_shader=p, width=w, height=h, tile_width=6, tile_height=12)


for args in ((grid(1, 1), f), (grid(2, 1), p), (p, f), (grid(2, 1), f, 5)):
    try:
        terminalio.Terminal(*args[:2], **({"status_bar": args[2]} if len(args) > 2 else {}))
    except Exception as e:
        print(type(e).__name__, e)

area = grid(8, 10)
t = terminalio.Terminal(area, f)
print(t.write(b"a\nb"), t.cursor_x, t.cursor_y, chr(area[0, 0] + 32), chr(area[0, 1] + 32))
cases = [b"\x1b[3;5H", b"\r", b"xyz\x08\x08", b"\x1b[2J", b"\tQ", b"12345678901", b"\x1b[8D", b"\x1b[99;99H", b"\x01\x02"]
for text in cases:
    n = t.write(text)
    print(text, n, t.cursor_x, t.cursor_y)
print(t.write(bytearray(b"ok")), t.write(memoryview(b"x")))
# a terminal is a stream: print() can write into it
t2 = terminalio.Terminal(grid(6, 3), f)
print("ab", file=t2, end="")
print(t2.cursor_x, t2.cursor_y)
print("cdefgh", file=t2)
print(t2.cursor_x, t2.cursor_y)
