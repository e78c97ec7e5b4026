# A black/white/red scene for the 296 x 128 e-paper panel, drawn by tests/unit/epaper and by the
# reference renderer: greys either side of the white threshold, red ink, a scaled group, shapes.
def scene(displayio, vectorio):
    root = displayio.Group()
    ink = displayio.Palette(4)
    ink[0] = 0xFFFFFF
    ink[1] = 0x000000
    ink[2] = 0xFF0000
    ink[3] = 0x909090
    ink.make_transparent(3)
    paper = displayio.Bitmap(296, 128, 1)
    root.append(displayio.TileGrid(paper, pixel_shader=ink))
    marks = displayio.Bitmap(12, 6, 4)
    for x in range(12):
        for y in range(6):
            marks[x, y] = (x + 2 * y) % 4
    root.append(displayio.TileGrid(marks, pixel_shader=ink, x=3, y=5))
    big = displayio.Group(scale=4, x=40, y=20)
    big.append(displayio.TileGrid(marks, pixel_shader=ink))
    root.append(big)
    greys = displayio.Palette(8)
    for i in range(8):
        greys[i] = 0x6E6E6E + i * 0x080808
    ramp = displayio.Bitmap(8, 1, 8)
    for i in range(8):
        ramp[i, 0] = i
    root.append(displayio.TileGrid(ramp, pixel_shader=greys, x=100, y=100))
    red = displayio.Palette(1)
    red[0] = 0xFF0000
    root.append(vectorio.Rectangle(pixel_shader=red, width=30, height=12, x=200, y=10))
    black = displayio.Palette(1)
    black[0] = 0x000000
    root.append(vectorio.Circle(pixel_shader=black, radius=15, x=250, y=80))
    return root
