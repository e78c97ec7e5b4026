# Colour conversion tables, palette entries and their errors.
import displayio

CS = displayio.Colorspace
cases = [
    (CS.RGB888, 0xFFFFFF), (CS.RGB888, 0x123456), (CS.RGB888, 0x000000),
    (CS.RGB565, 0xFFFF), (CS.RGB565, 0xF800), (CS.RGB565_SWAPPED, 0x00F8),
    (CS.RGB555, 0x7FFF), (CS.RGB555, 0x7C00), (CS.RGB555_SWAPPED, 0xFF7F),
    (CS.BGR565, 0x001F), (CS.BGR555, 0x001F), (CS.BGR565_SWAPPED, 0x1F00),
    (CS.BGR555_SWAPPED, 0x1F00), (CS.L8, 0x80), (CS.L8, 0xFF),
    # values above the input space's range drop the excess bits instead of spilling
    (CS.RGB888, 0x1000000), (CS.RGB888, 0x1FF0000), (CS.RGB565, 0x1F800), (CS.L8, 0x1FF),
]
for cs, value in cases:
    print(cs, hex(value), hex(displayio.ColorConverter(input_colorspace=cs).convert(value)))

cc = displayio.ColorConverter()
print(cc.dither)
cc.dither = 1
print(cc.dither)
cc.dither = False
cc.make_transparent(0x00FF00)
print(cc.convert(0x00FF00), hex(cc.convert(0x00FE00)))
try:
    cc.make_transparent(0xFF0000)
except RuntimeError as e:
    print("RuntimeError", e)
cc.make_opaque(12345)
print(hex(cc.convert(0x00FF00)))
# the "no transparent colour" marker is not a colour
cc.make_transparent(0x1000000)
print(hex(cc.convert(0x1000000)), hex(cc.convert(0)))
cc.make_opaque(0)
print(hex(cc.convert(0x1000000)))
for bad in [(lambda: displayio.ColorConverter(input_colorspace=3)),
            (lambda: cc.convert("red")),
            (lambda: displayio.ColorConverter(CS.RGB565))]:
    try:
        bad()
    except Exception as e:
        print(type(e).__name__, e)

p = displayio.Palette(4)
print(len(p), bool(p), list(p))
for value in [(255, 0, 0), [0, 255, 0], b"\x00\x00\xff", bytearray(b"\x12\x34\x56\x00"), 0xABCDEF, True]:
    p[1] = value
    print(hex(p[1]))
for value in [-1, 0x1000000, b"\xff\x00", None, 1.5]:
    try:
        p[2] = value
        print("stored", hex(p[2]))
    except Exception as e:
        print(type(e).__name__, e)
import array
for code in "bBh":
    try:
        p[3] = array.array(code, [1, 2, 3])
        print(code, hex(p[3]))
    except ValueError as e:
        print(code, "ValueError", e)
p[-1] = 0x010203
print(hex(p[3]), hex(p[-4]))
for i in (4, -5):
    try:
        p[i]
    except IndexError as e:
        print("IndexError", e)
try:
    p[0:1]
except TypeError as e:
    print("TypeError")
p.make_transparent(2)
print(p.is_transparent(2), p.is_transparent(1))
p.make_opaque(2)
print(p.is_transparent(2))
for bad in (4, -1, "0"):
    try:
        p.make_transparent(bad)
    except Exception as e:
        print(type(e).__name__, e)
for n in (0, 32768):
    try:
        displayio.Palette(n)
    except ValueError as e:
        print("ValueError", e)
print(displayio.Palette(2, dither=True).dither)
