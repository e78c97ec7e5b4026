# JpegDecoder on a tiny file made by ImageMagick (3 x 2, orange, 4:2:0), its truncations and
# corruptions, progressive data, and argument errors.
import displayio
import jpegio

ORANGE = (
    b"\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43"
    b"\x00\x03\x02\x02\x03\x02\x02\x03\x03\x03\x03\x04\x03\x03\x04\x05\x08\x05\x05\x04\x04\x05\x0a\x07"
    b"\x07\x06\x08\x0c\x0a\x0c\x0c\x0b\x0a\x0b\x0b\x0d\x0e\x12\x10\x0d\x0e\x11\x0e\x0b\x0b\x10\x16\x10"
    b"\x11\x13\x14\x15\x15\x15\x0c\x0f\x17\x18\x16\x14\x18\x12\x14\x15\x14\xff\xdb\x00\x43\x01\x03\x04"
    b"\x04\x05\x04\x05\x09\x05\x05\x09\x14\x0d\x0b\x0d\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14"
    b"\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14"
    b"\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\xff\xc0\x00\x11\x08\x00\x02\x00\x03\x03"
    b"\x01\x11\x00\x02\x11\x01\x03\x11\x01\xff\xc4\x00\x14\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    b"\x00\x00\x00\x00\x00\x00\x07\xff\xc4\x00\x14\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    b"\x00\x00\x00\x00\x00\xff\xc4\x00\x15\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    b"\x00\x00\x08\x09\xff\xc4\x00\x14\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    b"\x00\x00\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00\x78\x4f\xa2\x6d\xff\xd9"
)

d = jpegio.JpegDecoder()
print(d.open(ORANGE))
b = displayio.Bitmap(4, 3, 65536)
d.decode(b)
print(["%04x" % b[x, y] for y in range(3) for x in range(4)])
b.fill(0)
d.decode(b, 1, x=2, y=0)
print(["%04x" % b[x, y] for y in range(3) for x in range(4)])
with open("/orange.jpg", "wb") as f:
    f.write(ORANGE)
with jpegio.JpegDecoder() as d2:
    print(d2.open("/orange.jpg"))
    b.fill(0)
    d2.decode(b, 3, x=3, y=2)
    print(["%04x" % b[x, y] for y in range(3) for x in range(4)])
    d2.decode(b, 3, x=-1, y=0)
    print(["%04x" % b[x, y] for y in range(3) for x in range(4)])

sof = ORANGE.index(b"\xff\xc0")
sos = ORANGE.index(b"\xff\xda")
cases = [
    ("empty", b""),
    ("not a jpeg", b"GIF89a........"),
    ("only the start", ORANGE[:2]),
    ("cut in a table", ORANGE[:30]),
    ("cut in the scan", ORANGE[:-5]),
    ("ends before a scan", ORANGE[:sof] + b"\xff\xd9"),
    ("progressive", ORANGE[:sof] + b"\xff\xc2" + ORANGE[sof + 2:]),
    ("12-bit", ORANGE[:sof + 4] + b"\x0c" + ORANGE[sof + 5:]),
    ("zero width", ORANGE[:sof + 7] + b"\x00\x00" + ORANGE[sof + 9:]),
    ("scan without tables", ORANGE[:ORANGE.index(b"\xff\xc4")] + ORANGE[sos:]),
    ("bad table number", ORANGE[:sos + 6] + b"\x55" + ORANGE[sos + 7:]),
    ("oversubscribed codes", ORANGE.replace(b"\xff\xc4\x00\x14\x00\x01" + bytes(15) + b"\x07",
                                            b"\xff\xc4\x00\x14\x00\x04" + bytes(15) + b"\x07")),
]
for name, data in cases:
    try:
        d.open(data)
        d.decode(b)
        print(name, "decoded")
    except (ValueError, NotImplementedError) as e:
        print(name, type(e).__name__, e)

d.open(ORANGE)
for name, call in (
    ("8-bit bitmap", lambda: d.decode(displayio.Bitmap(4, 4, 256))),
    ("scale 4", lambda: d.decode(b, 4)),
    ("not a bitmap", lambda: d.decode(bytearray(8))),
):
    try:
        call()
        print(name, "no error")
    except (ValueError, TypeError) as e:
        print(name, type(e).__name__, e)
d.deinit()
try:
    d.decode(b)
except ValueError as e:
    print("after deinit", e)
