# OnDiskGif on small hand-made files: a two-frame 2 x 2 animation (global table, transparency,
# disposal to background), files that are not GIFs or hold no frame, and use after deinit.
import gifio

# Header 2 x 2 with a 4-colour table (black, red, lime, blue), background index 2.
HEAD = b"GIF89a\x02\x00\x02\x00\x81\x02\x00" + b"\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff"
LOOP = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x05\x00\x00"
# Frame 1: delay 0.25 s, disposal 2 (to background); pixels 1 2 / 3 1.
F1 = b"\x21\xf9\x04\x08\x19\x00\x00\x00" + b"\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00" + b"\x02\x03\x8c\x16\x05\x00"
# Frame 2: delay 0.5 s, index 0 transparent; pixels 0 0 / 0 3 (only the last one shows).
F2 = (b"\x21\xf9\x04\x01\x32\x00\x00\x00" + b"\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00"
      + b"\x02\x02\x84\x57\x00")
TRAILER = b"\x3b"


def pixels(g):
    return ["%04x" % g.bitmap[x, y] for y in range(2) for x in range(2)]


with open("/a.gif", "wb") as f:
    f.write(HEAD + LOOP + F1 + F2 + TRAILER)
with gifio.OnDiskGif("/a.gif") as g:
    print(g.width, g.height, g.frame_count, g.loop_count, g.duration, g.min_delay, g.max_delay)
    print("start", pixels(g))
    for i in range(3):
        print("delay", g.next_frame(), pixels(g))
print("closed", end=" ")
try:
    g.next_frame()
except ValueError as e:
    print(e)

for name, data in (("not a gif", b"PNG....."), ("no frames", HEAD + TRAILER), ("cut header", HEAD[:9]),
                   ("empty", b"")):
    with open("/b.gif", "wb") as f:
        f.write(data)
    try:
        gifio.OnDiskGif("/b.gif")
        print(name, "opened")
    except ValueError as e:
        print(name, e)
try:
    gifio.OnDiskGif("/missing.gif")
except OSError as e:
    print("missing", e.errno)
# An open file works too, and stays open after deinit.
f = open("/a.gif", "rb")
g = gifio.OnDiskGif(f)
g.next_frame()
g.deinit()
f.seek(0)
print("file still open", f.read(6))
f.close()
