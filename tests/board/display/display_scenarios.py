#!/usr/bin/env python3
"""Display scenarios on the simulated board: scenes drawn on the 128 x 64 monochrome panel model
and compared pixel for pixel with the reference renderer, and refreshes checked through the
panel's command log.

usage: display_scenarios.py VELMORA SCENARIO
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

WORLD = '[panel oled]\nmodel = "mono128x64"\nbus = "LPI2C2"\naddress = 0x3c\n'

# The panel's usual start-up: the glass upright (segment remap, reversed scan), horizontal addressing.
SETUP = """
import board, displayio, i2cdisplaybus, busdisplay, vectorio
displayio.release_displays()
INIT = bytes([0xAE, 0, 0xD5, 1, 0x80, 0xA8, 1, 0x3F, 0xD3, 1, 0x00, 0x40, 0, 0x8D, 1, 0x14,
              0x20, 1, 0x00, 0xA1, 0, 0xC8, 0, 0xDA, 1, 0x12, 0x81, 1, 0xCF, 0xA4, 0, 0xA6, 0, 0xAF, 0])
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
W, H = (128, 64) if ROTATION % 180 == 0 else (64, 128)
display = busdisplay.BusDisplay(bus, INIT, width=W, height=H, rotation=ROTATION, color_depth=1,
                                grayscale=True, pixels_in_byte_share_row=False, set_column_command=0x21,
                                set_row_command=0x22, data_as_commands=True, brightness_command=0x81,
                                single_byte_bounds=True, auto_refresh=False)
"""

SHEET = """
def sheet(displayio):
    # two 4 x 4 tiles, each with one corner lit and a bar, so that flips and turns show
    b = displayio.Bitmap(8, 4, 2)
    for i in range(4):
        b[i, 0] = 1
        b[4, i] = 1
    b[3, 3] = 1
    b[7, 3] = 1
    p = displayio.Palette(2)
    p[0] = 0x000000
    p[1] = 0xFFFFFF
    return b, p
"""

SCENES = {
    "tilegrid_flips": (0, SHEET + """
def scene(displayio, vectorio):
    b, p = sheet(displayio)
    root = displayio.Group()
    for n, (fx, fy, t) in enumerate([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0), (0, 0, 1), (1, 0, 1), (0, 1, 1), (1, 1, 1)]):
        g = displayio.TileGrid(b, pixel_shader=p, width=3, height=2, tile_width=4, tile_height=4, x=2 + 15 * n, y=3)
        g[0] = 1
        g[4] = 1
        g.flip_x, g.flip_y, g.transpose_xy = bool(fx), bool(fy), bool(t)
        root.append(g)
    return root
"""),
    "group_scales": (0, SHEET + """
def scene(displayio, vectorio):
    b, p = sheet(displayio)
    root = displayio.Group(scale=2, x=-3, y=1)
    inner = displayio.Group(scale=3, x=0, y=2)
    t = displayio.TileGrid(b, pixel_shader=p, width=2, height=1, tile_width=4, tile_height=4, x=0)
    t[1] = 1
    inner.append(t)
    root.append(inner)
    root.append(displayio.TileGrid(b, pixel_shader=p, tile_width=4, tile_height=4, x=45, y=20))
    return root
"""),
    "palette_transparency": (0, """
def scene(displayio, vectorio):
    p = displayio.Palette(3)
    p[0] = 0x000000
    p[1] = 0xFFFFFF
    p[2] = 0x0000FF
    p.make_transparent(0)
    back = displayio.Bitmap(40, 20, 2)
    back.fill(1)
    for x in range(0, 40, 3):
        back[x, 10] = 0
    front = displayio.Bitmap(20, 20, 3)
    for i in range(20):
        front[i, i] = 2      # pure blue: luma 54, shown dark
        front[i, 19 - i] = 1
    q = displayio.Palette(3)
    q[0] = 0
    q[1] = 0xFFFFFF
    q[2] = 0x0000FF
    root = displayio.Group()
    base = displayio.Palette(2)
    base[0] = 0
    base[1] = 0xFFFFFF
    root.append(displayio.TileGrid(back, pixel_shader=base, x=5, y=5))
    root.append(displayio.TileGrid(front, pixel_shader=p, x=15, y=10))
    return root
"""),
    "vector_shapes": (0, """
def scene(displayio, vectorio):
    p = displayio.Palette(3)
    p[0] = 0x000000
    p[1] = 0xFFFFFF
    p[2] = 0x808080
    p.make_transparent(0)
    root = displayio.Group()
    bg = displayio.Bitmap(30, 30, 2)
    bg.fill(1)
    white = displayio.Palette(2)
    white[1] = 0xFFFFFF
    root.append(displayio.TileGrid(bg, pixel_shader=white, x=80, y=20))
    root.append(vectorio.Circle(pixel_shader=p, radius=9, x=20, y=30, color_index=1))
    root.append(vectorio.Rectangle(pixel_shader=p, width=12, height=7, x=40, y=5, color_index=1))
    root.append(vectorio.Polygon(pixel_shader=p, points=[(0, 0), (25, 5), (5, 20), (20, 25)], x=60, y=30, color_index=1))
    # a shape drawn with the transparent entry leaves the layer below visible
    root.append(vectorio.Rectangle(pixel_shader=p, width=10, height=10, x=85, y=25, color_index=0))
    root.append(vectorio.Circle(pixel_shader=p, radius=4, x=100, y=35, color_index=2))
    g = displayio.Group(scale=2, x=2, y=2)
    g.append(vectorio.Circle(pixel_shader=p, radius=3, x=3, y=25, color_index=1))
    root.append(g)
    return root
"""),
    # scales far beyond the panel: one bitmap value covers everything, and products of nested
    # scales saturate instead of wrapping into the other direction
    "huge_scales": (0, """
def scene(displayio, vectorio):
    p = displayio.Palette(2)
    p[0] = 0
    p[1] = 0xFFFFFF
    b = displayio.Bitmap(2, 1, 2)
    b[0, 0] = 1
    outer = displayio.Group(scale=300)
    inner = displayio.Group(scale=32767)
    inner.append(displayio.TileGrid(b, pixel_shader=p))
    outer.append(inner)
    root = displayio.Group()
    root.append(outer)
    return root
"""),
}

ROTATED = """
def scene(displayio, vectorio):
    b, p = sheet(displayio)
    root = displayio.Group()
    t = displayio.TileGrid(b, pixel_shader=p, width=2, height=1, tile_width=4, tile_height=4, x=3, y=5)
    t[1] = 1
    root.append(t)
    root.append(vectorio.Rectangle(pixel_shader=p, width=6, height=3, x=20, y=2, color_index=1))
    root.append(vectorio.Circle(pixel_shader=p, radius=2, x=10, y=40, color_index=1))
    return root
"""
for _r in (90, 180, 270):
    SCENES[f"rotation_{_r}"] = (_r, SHEET + ROTATED)


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert crc == zlib.crc32(kind + body), "bad chunk CRC"
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    row = width * 3 + 1
    return [[raw[y * row + 1 + x * 3 + 2] > 0 for x in range(width)] for y in range(height)]


def run_board(velmora, program, sim):
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(program)
    world = os.path.join(sim, "world.toml")
    with open(world, "w") as w:
        w.write(WORLD)
    try:
        p = subprocess.run([velmora, "run", "--world", world, "--sim-dir", sim, f.name],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    finally:
        os.unlink(f.name)
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode != 0:
        raise AssertionError(f"program failed ({p.returncode}):\n{out}")
    return out


def show(frame):
    return "\n".join("".join("#" if v else "." for v in row) for row in frame)


def scenario_scenes(velmora):
    failures = []
    for name, (rotation, script) in SCENES.items():
        with tempfile.TemporaryDirectory() as sim:
            program = f"ROTATION = {rotation}\n" + SETUP + script + "display.root_group = scene(displayio, vectorio)\n" \
                      "display.refresh()\n"
            run_board(velmora, program, sim)
            shown = read_png(os.path.join(sim, "oled.png"))
        env = {}
        exec(script, env)
        w, h = (128, 64) if rotation % 180 == 0 else (64, 128)
        root = env["scene"](reference.displayio, reference.vectorio)
        expected = reference.render_mono(root, w, h, rotation)
        if shown != expected:
            diff = [(x, y) for y in range(64) for x in range(128) if shown[y][x] != expected[y][x]]
            failures.append(f"{name}: {len(diff)} pixels differ, first {diff[:8]}\nshown:\n{show(shown)}\n"
                            f"expected:\n{show(expected)}")
    assert not failures, "\n\n".join(failures)


def windows(log_text):
    """The (column window, page window, data bytes) of each strip in a command log; the bus sends
    long data runs in several transfers, which add up to one strip."""
    out, col, page, fresh = [], None, None, True
    for line in log_text.splitlines():
        words = line.split()[1:]
        if not words:
            continue
        if words[:2] == ["cmd", "21"]:
            col, fresh = (int(words[2], 16), int(words[3], 16)), True
        elif words[:2] == ["cmd", "22"]:
            page, fresh = (int(words[2], 16), int(words[3], 16)), True
        elif words[0] == "data":
            if fresh:
                out.append((col, page, int(words[1])))
            else:
                out[-1] = (col, page, out[-1][2] + int(words[1]))
            fresh = False
    return out


def scenario_dirty_areas(velmora):
    program = "ROTATION = 0\n" + SETUP + """
p = displayio.Palette(2)
p[1] = 0xFFFFFF
b = displayio.Bitmap(128, 64, 2)
root = displayio.Group()
t = displayio.TileGrid(b, pixel_shader=p)
root.append(t)
small = displayio.Bitmap(4, 4, 2)
small.fill(1)
sprite = displayio.TileGrid(small, pixel_shader=p, x=100, y=40)
root.append(sprite)
display.root_group = root
display.refresh()
print("mark")
b[10, 20] = 1
display.refresh()
print("mark")
sprite.x = 102
display.refresh()
print("mark")
display.refresh()
print("mark")
sprite.x = 4
sprite.y = 0
display.refresh()
"""
    with tempfile.TemporaryDirectory() as sim:
        out = run_board(velmora, program.replace('print("mark")', 'bus.send(0xE3, b"")'), sim)
        log = open(os.path.join(sim, "oled.log")).read()
        shown = read_png(os.path.join(sim, "oled.png"))
    # The no-operation command 0xE3 separates the refreshes in the log.
    parts = log.split("cmd e3\n")
    assert len(parts) == 5, f"{out}\n{log}"
    full, pixel, nudge, idle, jump = (windows(p) for p in parts)
    assert full == [((0, 127), (0, 3), 512), ((0, 127), (4, 7), 512)], full
    # one value changed: its column, in the page that holds row 20
    assert pixel == [((10, 10), (2, 2), 1)], pixel
    # a short move: the union of old and new rectangles, rows widened to whole pages
    assert nudge == [((100, 105), (5, 5), 6)], nudge
    assert idle == [], idle
    # a long move: the new and the old rectangle separately
    assert jump == [((4, 7), (0, 0), 4), ((102, 105), (5, 5), 4)], jump
    assert shown[20][10] and shown[0][4] and shown[3][7] and not shown[40][102]


# ---- Text on the panel ------------------------------------------------------------------------

FONT_DUMP = """
import terminalio
_f = terminalio.FONT
_b = _f.bitmap
for _n in range(95):
    print("G", _n, " ".join("".join(str(_b[_n * 6 + x, y]) for x in range(6)) for y in range(12)))
"""


def read_font(out):
    """Glyph images (12 rows of 6 bits each) dumped by FONT_DUMP, mapped to their characters."""
    glyphs = {}
    # the board's status line may share the first line (it is written without a line end)
    for m in re.finditer(r"G (\d+)((?: [01]{6}){12})", out):
        glyphs[tuple(m.group(2).split())] = chr(32 + int(m.group(1)))
    assert len(glyphs) == 95, "every glyph must look different"
    return glyphs


def read_text(frame, glyphs, x0, y0, columns, rows):
    """The characters shown in a grid of 6 x 12 cells at (x0, y0); '?' for a cell no glyph matches."""
    lines = []
    for r in range(rows):
        line = ""
        for c in range(columns):
            cell = tuple("".join("1" if frame[y0 + r * 12 + y][x0 + c * 6 + x] else "0" for x in range(6))
                         for y in range(12))
            line += glyphs.get(cell, "?")
        lines.append(line.rstrip())
    return lines


TERMINAL = """
p = displayio.Palette(2)
p[1] = 0xFFFFFF
f = terminalio.FONT
area = displayio.TileGrid(f.bitmap, pixel_shader=p, width=21, height=4, tile_width=6, tile_height=12, x=1, y=15)
bar = displayio.TileGrid(f.bitmap, pixel_shader=p, width=19, height=1, tile_width=6, tile_height=12, x=13, y=1)
bar[0] = bar[1] = 1
root = displayio.Group()
root.append(area)
root.append(bar)
t = terminalio.Terminal(area, f, status_bar=bar)
print("consumed", t.write(TEXT))
display.root_group = root
display.refresh()
"""

# (text written, the four screen rows of the scroll area, the status bar)
TERMINAL_CASES = [
    (b"a\nb", ["", "", "a", "b"], ""),
    (b"xyz\x1b[2Jx", ["x", "", "", ""], ""),
    (b"\x1b[3;5Hq", ["", "", "    q", ""], ""),
    (b"hello\x1b[2D\x1b[K!", ["", "", "", "hel!"], ""),
    (b"\x1b[31mred\x1b[?25l", ["", "", "", "red[?25l"], ""),
    (b"abcdefghijklmnopqrs\tZ", ["", "", "abcdefghijklmnopqrs", "  Z"], ""),
    (b"L0\nL1\nL2\nL3\nL4\nL5", ["L2", "L3", "L4", "L5"], ""),
    (b"0123456789012345678901234", ["", "", "012345678901234567890", "1234"], ""),
    (b"\x1b]0;Hello\x1b\\ok", ["", "", "", "ok"], "Hello"),
    (b"\x1b]0;First\x1b\\\x1b]0;Hi\x1b\\\x1b]2;x\x1b\\", ["", "", "", ""], "Hi"),
    (b"caf\xc3\xa9!\x01", ["", "", "", "caf!"], ""),
    (b"cut\x1b[3", ["", "", "", "cut"], ""),
]


def scenario_terminal(velmora):
    failures = []
    glyphs = None
    for text, rows, status in TERMINAL_CASES:
        program = "ROTATION = 0\n" + SETUP + "import terminalio\n" + (FONT_DUMP if glyphs is None else "") + \
            f"TEXT = {text!r}\n" + TERMINAL
        with tempfile.TemporaryDirectory() as sim:
            out = run_board(velmora, program, sim)
            frame = read_png(os.path.join(sim, "oled.png"))
        if glyphs is None:
            glyphs = read_font(out)
        shown = read_text(frame, glyphs, 1, 15, 21, 4)
        bar = read_text(frame, glyphs, 13, 1, 19, 1)[0]
        if shown != rows or bar != status:
            failures.append(f"{text!r}: shown {shown} status {bar!r}, want {rows} status {status!r}")
    assert not failures, "\n".join(failures)


CONSOLE_CODE = SETUP.replace("auto_refresh=False", "auto_refresh=True") + FONT_DUMP + """
g = displayio.Group()
p = displayio.Palette(2)
p[1] = 0xFFFFFF
g.append(vectorio.Rectangle(pixel_shader=p, width=128, height=64, color_index=1))
display.root_group = g
print("hello from code")
"""


def check_console(velmora, settings=None):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
    from velmora_sim import Board
    first = None
    image = None
    if settings is not None:
        # a first boot makes the drive; the settings file goes on it before the board starts again
        first = Board(velmora, program="ROTATION = 0\n" + CONSOLE_CODE, world=WORLD, mode="boot", timeout=60)
        first.expect("Code done running.", timeout=60)
        first.stop(keep=True)
        first.put_file("/settings.toml", settings.encode())
        image = first.image
    try:
        program = None if first is not None else "ROTATION = 0\n" + CONSOLE_CODE
        with Board(velmora, program=program, image=image, world=WORLD, mode="boot", timeout=60) as b:
            b.expect("Code done running.", timeout=60)
            glyphs = read_font(b.text.replace("\r", ""))

            def console_text():
                frame = read_png(b.ok("panel oled png"))
                return read_text(frame, glyphs, 2, 16, 21, 4)

            # After the program the console group replaces the program's scene, and the console's
            # text goes on there: the wait loop's prompt is the last thing written.
            want = ["Press any key to ente", "r the REPL. Use CTRL-", "D to reload.", ""]
            seen = []

            def shows_prompt():
                seen[:] = console_text()
                return seen == want

            try:
                b.wait_until(shows_prompt, timeout=60, what="the console on the panel")
            except AssertionError:
                raise AssertionError(f"the console shows {seen}, not {want}")
            frame = read_png(b.path("oled.png"))
            assert not frame[63][0] and not frame[14][127], "the program's all-white scene is gone"
    finally:
        if first is not None:
            first.stop()


def scenario_console(velmora):
    check_console(velmora)


def scenario_console_scale_refused(velmora):
    # a terminal scale of 0 (or less) is refused: the console keeps its own scale of 1
    check_console(velmora, "VELMORAFS_TERMINAL_SCALE = 0\n")


def scenario_auto_refresh(velmora):
    """With auto-refresh on, the background tick draws the scene while the program computes."""
    program = "ROTATION = 0\n" + SETUP.replace("auto_refresh=False", "auto_refresh=True") + """
p = displayio.Palette(2)
p[1] = 0xFFFFFF
g = displayio.Group()
box = vectorio.Rectangle(pixel_shader=p, width=30, height=20, x=40, y=20, color_index=1)
g.append(box)
display.root_group = g
print(display.auto_refresh)
n = 0
for i in range(300000):
    n += i
"""
    with tempfile.TemporaryDirectory() as sim:
        out = run_board(velmora, program, sim)
        frame = read_png(os.path.join(sim, "oled.png"))
        log = open(os.path.join(sim, "oled.log")).read()
    assert out.strip() == "True", out
    # no refresh() call: what reached the panel came from the background tick
    assert windows(log), log
    assert frame[25][50] and frame[39][69] and not frame[19][40] and not frame[25][70]


def scenario_backlight(velmora):
    """A backlight pin is lit exactly above 0.99 brightness and is freed by release_displays()."""
    program = """
import board, displayio, i2cdisplaybus, busdisplay
def make(**kw):
    displayio.release_displays()
    bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
    return busdisplay.BusDisplay(bus, b"", width=128, height=64, color_depth=1, grayscale=True,
                                 pixels_in_byte_share_row=False, auto_refresh=False, **kw)
d = make(backlight_pin=board.D13, brightness=0.5)
print(d.brightness)
d.brightness = 1
print(d.brightness)
d = make(backlight_pin=board.D13, backlight_on_high=False, brightness=0)
print(d.brightness)
d = make()
for f in (lambda: d.brightness, lambda: setattr(d, "brightness", 0.5), lambda: setattr(d, "brightness", 2)):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e)
displayio.release_displays()
"""
    with tempfile.TemporaryDirectory() as sim:
        out = run_board(velmora, program, sim)
        pins = [line.split()[1:3] for line in open(os.path.join(sim, "pins.log"))]
    assert out.splitlines() == ["0.5", "1.0", "1.0", "RuntimeError Brightness not adjustable",
                                "RuntimeError Brightness not adjustable", "ValueError brightness must be 0-1"], out
    line = [v for p, v in pins if p == "P4_01"]
    # dark at 0.5, lit at 1, released with the display; then inverted: brightness 0 lights it
    assert line[:5] == ["input", "output", "0", "1", "input"] and line[5] == "output" and line[-1] == "1", pins


def scenario_i2c_bus(velmora):
    """I2CDisplayBus: commands as control-byte pairs, the reset line, a missing display, the slot."""
    program = """
import board, displayio, i2cdisplaybus
displayio.release_displays()
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C, reset=board.D12)
bus.reset()
try:
    i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
except RuntimeError as e:
    print(e)
displayio.release_displays()
try:
    i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3D, reset=board.D12)
except ValueError as e:
    print(e)
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
try:
    bus.reset()
except RuntimeError as e:
    print(e)
bus.send(0xA7, b"")
bus.send(0x81, b"\\x10")
for bad in (256, -1):
    try:
        bus.send(bad, b"")
    except ValueError as e:
        print(e)
displayio.release_displays()
"""
    with tempfile.TemporaryDirectory() as sim:
        out = run_board(velmora, program, sim)
        log = [line.split(None, 1)[1].strip() for line in open(os.path.join(sim, "oled.log"))]
        pins = [line.split()[1:3] for line in open(os.path.join(sim, "pins.log"))]
    assert out.splitlines() == ["Too many display busses; forgot displayio.release_displays() ?",
                                "Unable to find I2C Display at 3d", "No reset pin",
                                "command must be 0-255", "command must be 0-255"], out
    assert log == ["cmd a7", "cmd 81 10"], log
    line = [v for p, v in pins if p == "P4_00"]
    # made an output, pulsed at construction and by reset(); freed when the bus could not be made
    assert line[:2] == ["input", "output"] and line[2:6] == ["0", "1", "0", "1"] and "input" in line[6:], pins


def scenario_rotation_changes(velmora):
    """Changing the rotation swaps the size only between turned and unturned, and redraws."""
    program = "ROTATION = 0\n" + SETUP + """
print(display.width, display.height, display.rotation)
for r in (90, 270, 180, -90, 360):
    display.rotation = r
    print(display.width, display.height, display.rotation)
try:
    display.rotation = 45
except ValueError as e:
    print(e)
print(display.root_group is displayio.VELMORA_TERMINAL)
p = displayio.Palette(2)
p[1] = 0xFFFFFF
g = displayio.Group()
g.append(vectorio.Rectangle(pixel_shader=p, width=5, height=3, color_index=1))
display.root_group = g
display.rotation = 90
display.refresh()
"""
    with tempfile.TemporaryDirectory() as sim:
        out = run_board(velmora, program, sim)
        frame = read_png(os.path.join(sim, "oled.png"))
    assert out.splitlines() == ["128 64 0", "64 128 90", "64 128 270", "128 64 180", "64 128 270", "128 64 0",
                                "Display rotation must be in 90 degree increments", "True"], out
    # turned a quarter: the program's top-left corner is at the panel's right edge
    lit = [(x, y) for y in range(64) for x in range(128) if frame[y][x]]
    assert lit == [(x, y) for y in range(5) for x in range(125, 128)], lit


SCENARIOS = {
    "rotation_changes": scenario_rotation_changes,
    "i2c_bus": scenario_i2c_bus,
    "backlight": scenario_backlight,
    "auto_refresh": scenario_auto_refresh,
    "scenes": scenario_scenes,
    "dirty_areas": scenario_dirty_areas,
    "terminal": scenario_terminal,
    "console": scenario_console,
    "console_scale_refused": scenario_console_scale_refused,
}


def main():
    velmora, name = sys.argv[1], sys.argv[2]
    SCENARIOS[name](os.path.abspath(velmora))
    print(f"{name}: passed")


if __name__ == "__main__":
    main()
