# A colour scene drawn on the 320 x 240 colour panel by tests/unit/display and by the reference
# renderer: palettes with and without dithering, colour converters, transparency, flips, shapes.
def scene(displayio, vectorio):
    root = displayio.Group()
    greys = displayio.Palette(16, dither=True)
    for i in range(16):
        greys[i] = i * 0x111111
    ramp = displayio.Bitmap(16, 8, 16)
    for x in range(16):
        for y in range(8):
            ramp[x, y] = x
    g = displayio.TileGrid(ramp, pixel_shader=greys, width=4, height=3, tile_width=16, tile_height=8, x=4, y=4)
    g.flip_x = True
    big = displayio.Group(scale=3, x=80, y=4)
    big.append(displayio.TileGrid(ramp, pixel_shader=greys, tile_width=16, tile_height=8))
    root.append(g)
    root.append(big)
    rgb565 = displayio.Bitmap(8, 8, 65536)
    for i in range(64):
        rgb565[i] = (i * 1021) & 0xFFFF
    conv = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)
    t = displayio.TileGrid(rgb565, pixel_shader=conv, x=10, y=60)
    t.transpose_xy = True
    root.append(t)
    blues = displayio.Bitmap(8, 4, 65536)
    for i in range(32):
        blues[i] = (i * 8) | ((i * 7) << 8)
    plain = displayio.ColorConverter(dither=True)
    root.append(displayio.TileGrid(blues, pixel_shader=plain, x=30, y=60))
    cut = displayio.ColorConverter()
    cut.make_transparent(0x0000FF)
    holes = displayio.Bitmap(4, 4, 65536)
    holes.fill(0x00FF)
    holes[1, 1] = 0xFF00
    root.append(displayio.TileGrid(holes, pixel_shader=cut, x=31, y=61))
    p = displayio.Palette(4)
    p[0] = 0x000000
    p[1] = 0xFF8000
    p[2] = 0x20C0FF
    p[3] = 0xFFFFFF
    p.make_transparent(0)
    root.append(vectorio.Circle(pixel_shader=p, radius=20, x=200, y=150, color_index=1))
    root.append(vectorio.Rectangle(pixel_shader=p, width=50, height=20, x=180, y=140, color_index=2))
    root.append(vectorio.Rectangle(pixel_shader=p, width=10, height=10, x=195, y=145, color_index=0))
    root.append(vectorio.Polygon(pixel_shader=p, points=[(0, 0), (40, 10), (10, 30)], x=250, y=190, color_index=3))
    return root
