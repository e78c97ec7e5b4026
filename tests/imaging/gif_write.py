# Runs on the board: writes GIFs with GifWriter (colour with and without dither, grey; big enough
# to fill the code table) and plays them back with OnDiskGif.
import displayio
import gifio

W, H = 96, 80
frames = []
for f in range(3):
    b = displayio.Bitmap(W, H, 65536)
    for y in range(H):
        for x in range(W):
            b[x, y] = (((x * 7 + f * 5) % 32) << 11) | (((y * 3 + x * f) % 64) << 5) | ((x ^ y) % 32)
    frames.append(b)
with gifio.GifWriter("/colour.gif", W, H, displayio.Colorspace.RGB565) as w:
    for i, b in enumerate(frames):
        w.add_frame(b, delay=0.05 * (i + 1))
with gifio.GifWriter("/dither.gif", W, H, displayio.Colorspace.RGB565, loop=False, dither=True) as w:
    w.add_frame(frames[1])
g = displayio.Bitmap(33, 7, 256)
for y in range(7):
    for x in range(33):
        g[x, y] = (x * 8 + y) % 256
with open("/grey.gif", "wb") as f:
    w = gifio.GifWriter(f, 33, 7, displayio.Colorspace.L8)
    w.add_frame(g, 1.5)
    w.deinit()
for name in ("colour.gif", "dither.gif", "grey.gif"):
    with gifio.OnDiskGif("/" + name) as d:
        print("played", name, d.width, d.height, d.frame_count, d.loop_count, round(d.duration * 100))
        for i in range(d.frame_count):
            d.next_frame()
            print("frame", " ".join("%04x" % d.bitmap[x, y] for y in range(d.height) for x in range(d.width)))
for name, call in (
    ("size", lambda: gifio.GifWriter("/x.gif", 4, 4, displayio.Colorspace.RGB565).add_frame(g)),
    ("colourspace", lambda: gifio.GifWriter("/x.gif", 4, 4, displayio.Colorspace.RGB888)),
    ("width", lambda: gifio.GifWriter("/x.gif", 0, 4, displayio.Colorspace.L8)),
):
    try:
        call()
        print(name, "no error")
    except ValueError as e:
        print(name, "ValueError", e)
