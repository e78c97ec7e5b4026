# Binary bitmap fonts (made by tests/imaging/make_lvfont.py): cell size, glyph lookup through each
# character-map format, glyph placement in the cells, the terminal drawing with one, and errors.
import displayio
import lvfontio
import terminalio

for name in ("one.bin", "four.bin"):
    font = lvfontio.OnDiskFont("/" + name)
    print(name, font.get_bounding_box(), font.bitmap.width, font.bitmap.height)
    for ch in " !\"ABgCé€\u00ff":
        g = font.get_glyph(ord(ch))
        print(repr(ch), None if g is None else (g.tile_index, g.width, g.height, g.dx, g.dy, g.shift_x))
    b = font.bitmap
    cw = font.get_bounding_box()[0]
    for ch in "!Ag€é":
        t = font.get_glyph(ord(ch)).tile_index
        print(ch)
        for y in range(b.height):
            print("".join("#" if b[t * cw + x, y] else "." for x in range(cw)))
    try:
        b[0, 0] = 1
    except RuntimeError as e:
        print("sheet", e)

# The terminal takes the font as it takes the built-in one.
font = lvfontio.OnDiskFont("/one.bin")
w, h = font.get_bounding_box()
grid = displayio.TileGrid(font.bitmap, pixel_shader=displayio.Palette(2), width=4, height=2,
                          tile_width=w, tile_height=h)
term = terminalio.Terminal(grid, font)
term.write("AB\r\n€!")
print([grid[x, y] for y in range(2) for x in range(4)])

for name, data in (("empty", b""), ("not a font", b"\x10\x00\x00\x00tail" + bytes(8)),
                   ("cut head", open("/one.bin", "rb").read()[:30]),
                   ("cut glyphs", open("/one.bin", "rb").read()[:-40]),
                   ("compressed", None)):
    if data is None:
        data = bytearray(open("/one.bin", "rb").read())
        data[8 + 31] = 1
    with open("/bad.bin", "wb") as f:
        f.write(data)
    try:
        f = lvfontio.OnDiskFont("/bad.bin")
        print(name, "loaded", f.get_glyph(ord("A")) is not None, f.get_glyph(ord("€")) is not None)
    except (ValueError, NotImplementedError) as e:
        print(name, type(e).__name__, e)
try:
    lvfontio.OnDiskFont("/missing.bin")
except OSError as e:
    print("missing", e.errno)
