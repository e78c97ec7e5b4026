#!/usr/bin/env python3
"""On-disk bitmaps and shapes on the simulated board.

BMP files are made at test time by ImageMagick's convert (an outside checker) from one small
picture of random colours; the board decodes each and its pixels are compared with ImageMagick's
own reading. Hostile files (cut short, oversized, compressed, pointing outside themselves) must be
refused with a clear error and never read outside the file. Scenes with on-disk bitmaps and shapes
on the 128 x 64 monochrome panel are compared with the reference renderer pixel for pixel.

usage: file_scenarios.py VELMORA SCENARIO
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "display"))
import reference  # noqa: E402
from display_scenarios import FONT_DUMP, SETUP, WORLD, read_font, read_png, read_text, show  # noqa: E402

CONVERT = "/usr/bin/convert"
W, H = 13, 7  # odd sizes, so that every row of every depth is padded

# name -> (convert arguments, the file whose ImageMagick reading is the expected picture)
FORMATS = {
    "t24": (["-type", "TrueColor", "BMP3:"], "t24"),
    "p8": (["-colors", "200", "-type", "Palette", "-compress", "None", "BMP3:"], "p8"),
    "p4": (["-colors", "12", "-compress", "None", "BMP3:"], "p4"),
    "m1": (["-monochrome", "BMP3:"], "m1"),
    "r565": (["-define", "bmp:subtype=RGB565", "BMP:"], "r565"),
    "r555": (["-define", "bmp:subtype=RGB555", "BMP:"], "r555"),
    # masks announced but not given, pixels right after a 40-byte header: the plain 5-5-5 layout
    # (ImageMagick cannot read this one back, so the masked 5-5-5 file is the expected picture)
    "s555": (["-define", "bmp:subtype=RGB555", "BMP3:"], "r555"),
    "a32": (["-alpha", "on", "-define", "bmp:subtype=ARGB8888", "BMP:"], "a32"),
    "c24": (["-flip", "-type", "TrueColor", "BMP2:"], "c24"),  # the old 12-byte header
}


def make_images(folder):
    rng = random.Random(3)
    pixels = bytes(rng.randrange(256) for _ in range(W * H * 3))
    src = os.path.join(folder, "src.ppm")
    with open(src, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (W, H) + pixels)
    for name, (args, _) in FORMATS.items():
        out = args[-1] + os.path.join(folder, name + ".bmp")
        subprocess.run([CONVERT, src] + args[:-1] + [out], check=True)
    # a picture for the panel: bands and a diagonal, in two colours and in many greys
    with open(os.path.join(folder, "scene.pgm"), "wb") as f:
        f.write(b"P5 24 16 255\n" + bytes((255 if (x + y) % 7 < 3 or x == y else (x * 11) % 256)
                                          for y in range(16) for x in range(24)))
    subprocess.run([CONVERT, os.path.join(folder, "scene.pgm"), "-monochrome", "BMP3:" +
                    os.path.join(folder, "mono.bmp")], check=True)
    subprocess.run([CONVERT, os.path.join(folder, "scene.pgm"), "-type", "TrueColor",
                    "BMP3:" + os.path.join(folder, "grey.bmp")], check=True)


def run_board(velmora, folder, program, sim=None):
    path = os.path.join(folder, "prog.py")
    with open(path, "w") as f:
        f.write(program)
    cmd = [velmora, "run"]
    if sim is not None:
        world = os.path.join(sim, "world.toml")
        with open(world, "w") as w:
            w.write(WORLD)
        cmd += ["--world", world, "--sim-dir", sim]
    p = subprocess.run(cmd + [path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode != 0:
        raise AssertionError(f"program failed ({p.returncode}):\n{out}")
    return out


DUMP = """
import displayio
def dump(name):
    b = displayio.OnDiskBitmap(name + ".bmp")
    s = b.pixel_shader
    pal = isinstance(s, displayio.Palette)
    print(name, b.width, b.height, type(s).__name__,
          " ".join("%06x" % (s[b[x, y]] if pal else b[x, y]) for y in range(b.height) for x in range(b.width)))
"""


def scenario_decode(velmora):
    with tempfile.TemporaryDirectory() as d:
        make_images(d)
        program = DUMP + "".join(f"dump({n!r})\n" for n in FORMATS) + """
# an open binary file works as well as a path
f = open("t24.bmp", "rb")
print("file", displayio.OnDiskBitmap(f).width)
"""
        out = run_board(velmora, d, program).splitlines()
        lines = {l.split()[0]: l.split()[1:] for l in out if l.split()}
        failures = []
        for name, (_, expected_name) in FORMATS.items():
            rows = reference.decode_image(os.path.join(d, expected_name + ".bmp"))
            want = [str(W), str(H), "Palette" if name[0] in "pm" else "ColorConverter"] + \
                   ["%06x" % c for row in rows for c in row]
            got = lines.get(name)
            if got != want:
                failures.append(f"{name}: board {got}\nwant {want}")
        assert lines.get("file") == [str(W)], out
        assert not failures, "\n".join(failures)


def bmp(width, height, bpp, *, header=40, compression=0, colors=0, data_offset=None, pixels=None,
        palette=b"", file_size=None):
    """A hand-made BMP file: the headers as given, whatever they claim."""
    stride = (width * bpp + 31) // 32 * 4 if width > 0 else 0
    if pixels is None:
        pixels = bytes(stride * min(abs(height), 64))
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bpp, compression, 0, 0, 0, colors, 0)
        info += bytes(header - 40)
    if data_offset is None:
        data_offset = 14 + len(info) + len(palette)
    body = info + palette + pixels
    head = b"BM" + struct.pack("<IHHI", file_size or 14 + len(body), 0, 0, data_offset)
    return head + body


NOT_BMP = "ValueError: Not a BMP file"
SHORT = "ValueError: BMP file is truncated or unreadable"
UNSUPPORTED = "ValueError: Only uncompressed BMP files of 1, 4, 8, 16, 24 or 32 bits are supported"
SIZE = "ValueError: BMP size out of range"

HOSTILE = [
    ("empty", b"", SHORT),
    ("signature", b"XM" + bmp(2, 2, 24)[2:], NOT_BMP),
    ("header_size", bmp(2, 2, 24)[:14] + struct.pack("<I", 99) + bmp(2, 2, 24)[18:], NOT_BMP),
    ("cut_header", bmp(2, 2, 24)[:30], SHORT),
    ("cut_pixels", bmp(4, 4, 24)[:-5], SIZE),
    ("zero_width", bmp(0, 4, 8), SIZE),
    ("zero_height", bmp(4, 0, 8), SIZE),
    ("huge_width", bmp(0x7FFFFFFF, 1, 32, pixels=b""), SIZE),
    ("huge_height", bmp(1, -0x80000000 + 1, 1, pixels=b""), SIZE),
    ("wide_side", bmp(32768, 1, 1, pixels=bytes(4096)), SIZE),
    # the rows' end lies past 4 GiB: the offset arithmetic must not wrap
    ("offset_wraps", bmp(4, 4, 24, data_offset=0xFFFFFFF0), SIZE),
    ("offset_in_header", bmp(4, 4, 24, data_offset=4), SIZE),
    ("rle8", bmp(4, 4, 8, compression=1), UNSUPPORTED),
    ("rle4", bmp(4, 4, 4, compression=2), UNSUPPORTED),
    ("masks_on_8_bits", bmp(4, 4, 8, compression=3), UNSUPPORTED),
    ("depth_7", bmp(4, 4, 7), UNSUPPORTED),
    # a claimed palette of 2^32 - 1 colours and one whose entries run past the pixel rows: read
    # only the whole entries that lie before the rows, the rest stay black
    ("many_colors", bmp(2, 1, 8, colors=0xFFFFFFFF, palette=b"\x01\x02\x03\x00", pixels=b"\x00\x01\x00\x00"),
     "ok 2 1 030201 000000"),
    ("file_size_lies", bmp(2, 1, 24, file_size=1 << 31, pixels=b"\xff\x00\x00\x00\xff\x00\x00\x00"),
     "ok 2 1 0000ff 00ff00"),
    ("top_down", bmp(1, -2, 24, pixels=b"\x00\x00\xff\x00\xff\x00\x00\x00"), "ok 1 2 ff0000 0000ff"),
    ("core_header", bmp(2, 1, 1, header=12, palette=b"\x00\x00\x00\xff\xff\xff", pixels=b"\x40\x00\x00\x00"),
     "ok 2 1 000000 ffffff"),
]


def scenario_hostile(velmora):
    with tempfile.TemporaryDirectory() as d:
        for name, data, _ in HOSTILE:
            with open(os.path.join(d, name + ".bmp"), "wb") as f:
                f.write(data)
        program = """
import displayio
def load(name):
    try:
        b = displayio.OnDiskBitmap(name + ".bmp")
    except Exception as e:
        print(name, type(e).__name__ + ": " + str(e))
        return
    s = b.pixel_shader
    pal = isinstance(s, displayio.Palette)
    print(name, "ok", b.width, b.height,
          " ".join("%06x" % (s[b[x, y]] if pal else b[x, y]) for y in range(b.height) for x in range(b.width)))
""" + "".join(f"load({name!r})\n" for name, _, _ in HOSTILE) + """
b = displayio.OnDiskBitmap("top_down.bmp")
for key in ((1, 0), (0, 2), (-1, 0)):
    try:
        b[key]
    except IndexError as e:
        print("index", key, e)
try:
    b[0, 0] = 1
except TypeError as e:
    print("write", e)
try:
    displayio.OnDiskBitmap("missing.bmp")
except OSError as e:
    print("missing", e.errno)
"""
        out = run_board(velmora, d, program)
    lines = {l.split()[0]: l.split(" ", 1)[1] for l in out.splitlines() if " " in l}
    failures = [f"{name}: got {lines.get(name)!r}, want {want!r}" for name, _, want in HOSTILE
                if lines.get(name) != want]
    assert not failures, "\n".join(failures) + "\n" + out
    assert "index (1, 0) x must be 0-0" in out and "index (0, 2) y must be 0-1" in out, out
    assert "index (-1, 0) x must be 0-0" in out and "write Read-only" in out and "missing 2" in out, out


SCENE = """
def scene(displayio, vectorio):
    root = displayio.Group()
    mono = displayio.OnDiskBitmap("mono.bmp")
    grey = displayio.OnDiskBitmap("grey.bmp")
    root.append(displayio.TileGrid(mono, pixel_shader=mono.pixel_shader, x=2, y=2))
    flipped = displayio.TileGrid(grey, pixel_shader=grey.pixel_shader, x=30, y=2)
    flipped.flip_x = True
    root.append(flipped)
    turned = displayio.TileGrid(mono, pixel_shader=mono.pixel_shader, x=60, y=2)
    turned.transpose_xy = True
    root.append(turned)
    big = displayio.Group(scale=2, x=2, y=24)
    # tiles cut from the file: the grid shows its halves swapped
    halves = displayio.TileGrid(grey, pixel_shader=grey.pixel_shader, width=2, height=1, tile_width=12, tile_height=16)
    halves[0] = 1
    halves[1] = 0
    big.append(halves)
    root.append(big)
    p = displayio.Palette(2)
    p[0] = 0x000000
    p[1] = 0xFFFFFF
    p.make_transparent(0)
    diamond = displayio.Shape(21, 15, mirror_x=True, mirror_y=True)
    for y in range(8):
        diamond.set_boundary(y, 10 - y, 10)
    root.append(displayio.TileGrid(diamond, pixel_shader=p, x=80, y=30))
    ring = displayio.Shape(9, 9)
    for y in range(9):
        ring.set_boundary(y, abs(4 - y), 8 - abs(4 - y))
    root.append(displayio.TileGrid(ring, pixel_shader=p, x=110, y=40))
    return root, diamond
"""


def scenario_scene(velmora):
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as sim:
        make_images(d)
        program = "ROTATION = 0\n" + SETUP + SCENE + """
root, diamond = scene(displayio, vectorio)
display.root_group = root
display.refresh()
"""
        run_board(velmora, d, program, sim)
        shown = read_png(os.path.join(sim, "oled.png"))
        # A changed shape redraws what changed: the diamond's top rows shrink to a point.
        program2 = program + """
bus.send(0xE3, b"")
for y in range(3):
    diamond.set_boundary(y, 10, 10)
display.refresh()
"""
        run_board(velmora, d, program2, sim)
        log = open(os.path.join(sim, "oled.log")).read().split("cmd e3\n")[-1]
        changed = read_png(os.path.join(sim, "oled.png"))
        cwd = os.getcwd()
        os.chdir(d)
        try:
            env = {}
            exec(SCENE, env)
            root, diamond = env["scene"](reference.displayio, reference.vectorio)
            expected = reference.render_mono(root, 128, 64, 0)
            for y in range(3):
                diamond.set_boundary(y, 10, 10)
            expected2 = reference.render_mono(root, 128, 64, 0)
        finally:
            os.chdir(cwd)
    for got, want, what in ((shown, expected, "scene"), (changed, expected2, "changed shape")):
        if got != want:
            diff = [(x, y) for y in range(64) for x in range(128) if got[y][x] != want[y][x]]
            raise AssertionError(f"{what}: {len(diff)} pixels differ, first {diff[:8]}\nshown:\n{show(got)}\n"
                                 f"expected:\n{show(want)}")
    # the diamond spans columns 80-100 and its rows 0-2 and mirrors 12-14 lie in pages 3 and 5
    pages = [line.split()[3:5] for line in log.splitlines() if line.split()[1:3] == ["cmd", "22"]]
    cols = [line.split()[3:5] for line in log.splitlines() if line.split()[1:3] == ["cmd", "21"]]
    assert pages and all(int(a, 16) >= 3 and int(b, 16) <= 5 for a, b in pages), log
    assert cols and all(int(a, 16) >= 80 and int(b, 16) <= 100 for a, b in cols), log


def scenario_runtime_display(velmora):
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as sim:
        program = "ROTATION = 0\n" + SETUP + FONT_DUMP + """
import supervisor
print("primary", supervisor.runtime.display is display)
supervisor.runtime.display = None
print("cleared", supervisor.runtime.display)
supervisor.runtime.display = display
print("again", supervisor.runtime.display is display)
for wrong in (5, displayio.Group()):
    try:
        supervisor.runtime.display = wrong
    except TypeError as e:
        print("refused", e)
print("kept", supervisor.runtime.display is display)
# a narrower, shorter console: 10 columns of 2 rows below the logo, nothing right of 60 pixels
supervisor.reset_terminal(60, 40)
print("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
display.refresh()
displayio.release_displays()
print("released", supervisor.runtime.display)
try:
    supervisor.runtime.display = display
except TypeError as e:
    print("refused", e)
"""
        out = run_board(velmora, d, program, sim)
        frame = read_png(os.path.join(sim, "oled.png"))
    assert read_text(frame, read_font(out), 0, 16, 10, 2) == ["UVWXYZ", ""], show(frame)
    assert not any(row[x] for row in frame for x in range(60, 128)), show(frame)
    want = ["primary True", "cleared None", "again True",
            "refused Display must be of type AnyDisplay or None, not int",
            "refused Display must be of type AnyDisplay or None, not Group",
            "kept True", "released None",
            # the released display's object is left empty
            "refused Display must be of type AnyDisplay or None, not NoneType"]
    lines = [l for l in out.splitlines() if l.split(" ")[0] in {w.split(" ")[0] for w in want}]
    assert lines == want, out


# The same controller driven in page addressing by a display set up for SH1107-type controllers:
# one page of 8 rows per strip, its column given as two nibble commands and its page as 0xB0 + page.
SH1107_SETUP = """
import board, displayio, i2cdisplaybus, busdisplay, vectorio
displayio.release_displays()
INIT = bytes([0xAE, 0, 0x20, 1, 0x02, 0xA1, 0, 0xC8, 0, 0xA6, 0, 0xAF, 0])
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
display = busdisplay.BusDisplay(bus, INIT, width=128, height=64, color_depth=1, grayscale=True,
                                pixels_in_byte_share_row=False, set_column_command=0x00,
                                set_row_command=0xB0, data_as_commands=True, SH1107_addressing=True,
                                auto_refresh=False)
"""


def scenario_sh1107_addressing(velmora):
    from display_scenarios import SCENES
    rotation, script = SCENES["tilegrid_flips"]
    script += SCENES["vector_shapes"][1].replace("def scene(", "def shapes(")
    script += """
def both(displayio, vectorio):
    root = scene(displayio, vectorio)
    root.append(shapes(displayio, vectorio))
    return root
"""
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as sim:
        program = SH1107_SETUP + script + "display.root_group = both(displayio, vectorio)\ndisplay.refresh()\n"
        run_board(velmora, d, program, sim)
        shown = read_png(os.path.join(sim, "oled.png"))
        log = open(os.path.join(sim, "oled.log")).read()
    env = {}
    exec(script, env)
    expected = reference.render_mono(env["both"](reference.displayio, reference.vectorio), 128, 64, 0)
    if shown != expected:
        diff = [(x, y) for y in range(64) for x in range(128) if shown[y][x] != expected[y][x]]
        raise AssertionError(f"{len(diff)} pixels differ, first {diff[:8]}\nshown:\n{show(shown)}\n"
                             f"expected:\n{show(expected)}")
    # every page of the full refresh is chosen with 0xB0 + page after the column nibbles
    for page in range(8):
        assert f"cmd 00\n" in log and f"cmd b{page}\n" in log, log[:2000]


def main():
    if shutil.which(CONVERT) is None:
        print("ImageMagick's convert is missing: run tools/deps.sh")
        sys.exit(1)
    velmora, name = sys.argv[1], sys.argv[2]
    globals()["scenario_" + name](os.path.abspath(velmora))
    print(name, "passed")


if __name__ == "__main__":
    main()
