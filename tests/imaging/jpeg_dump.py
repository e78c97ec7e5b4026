# Runs on the board: decodes every JPEG named in /files.txt at each scale and prints its pixels.
import displayio
import jpegio

d = jpegio.JpegDecoder()
for line in open("/files.txt").read().split("\n"):
    if not line:
        continue
    name, how = line.split()
    if how == "buffer":
        w, h = d.open(open("/" + name, "rb").read())
    elif how == "file":
        w, h = d.open(open("/" + name, "rb"))
    else:
        w, h = d.open("/" + name)
    print("jpeg", name, w, h)
    for scale in range(4):
        sw, sh = (w + (1 << scale) - 1) >> scale, (h + (1 << scale) - 1) >> scale
        b = displayio.Bitmap(sw, sh, 65536)
        d.decode(b, scale)
        print("scale", scale, sw, sh)
        for y in range(sh):
            print("".join("%04x" % b[x, y] for x in range(sw)))
