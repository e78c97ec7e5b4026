#!/usr/bin/env python3
"""Framebuffer display scenarios on the simulated board: programs draw through
framebufferio.FramebufferDisplay on a framebuffer device of the world file, and the device's PNG
is read back.

usage: framebuffer_scenarios.py VELMORA SCENARIO
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DISPLAY = os.path.join(HERE, "..", "display")
sys.path.insert(0, DISPLAY)
from compare_color import read_rgb  # noqa: E402

WORLD = "[framebuffer screen]\nwidth = 64\nheight = 48\n"

SETUP = """
import displayio, framebufferio
fb = framebufferio.Framebuffer("screen")
def block(w, h, colour, x, y):
    b = displayio.Bitmap(w, h, 2)
    b.fill(1)
    p = displayio.Palette(2)
    p[1] = colour
    return displayio.TileGrid(b, pixel_shader=p, x=x, y=y)
"""


def run_board(velmora, program, sim, world=WORLD, expect_ok=True):
    path = os.path.join(sim, "program.py")
    with open(path, "w") as f:
        f.write(program)
    world_path = os.path.join(sim, "world.toml")
    with open(world_path, "w") as w:
        w.write(world)
    p = subprocess.run([velmora, "run", "--world", world_path, "--sim-dir", sim, path],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    out = p.stdout.decode("utf-8", "replace")
    if expect_ok and p.returncode != 0:
        raise AssertionError(f"program failed ({p.returncode}):\n{out}")
    return p.returncode, out


def scenario_colour_scene(velmora):
    # the colour scene of the display tests, drawn on a 320 x 240 framebuffer, against the reference
    with tempfile.TemporaryDirectory() as sim:
        scene = open(os.path.join(DISPLAY, "color_scene.py")).read()
        program = scene + """
import displayio, vectorio, framebufferio
d = framebufferio.FramebufferDisplay(framebufferio.Framebuffer("big"), auto_refresh=False)
d.root_group = scene(displayio, vectorio)
d.refresh()
"""
        run_board(velmora, program, sim, world="[framebuffer big]\nwidth = 320\nheight = 240\ndepth = 16\n")
        p = subprocess.run([sys.executable, os.path.join(DISPLAY, "compare_color.py"),
                            os.path.join(sim, "big.png"), os.path.join(DISPLAY, "color_scene.py")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        assert p.returncode == 0, p.stdout.decode()


# rotation -> where the block at logical (2, 3), 4 wide and 2 high, lands on the 64 x 48 glass:
# (x1, y1, x2, y2) exclusive, and the display's reported size
ROTATIONS = {
    0: ((2, 3, 6, 5), (64, 48)),
    90: ((59, 2, 61, 6), (48, 64)),
    180: ((58, 43, 62, 45), (64, 48)),
    270: ((3, 42, 5, 46), (48, 64)),
}


def scenario_rotations(velmora):
    for rotation, (box, size) in ROTATIONS.items():
        with tempfile.TemporaryDirectory() as sim:
            program = SETUP + f"""
d = framebufferio.FramebufferDisplay(fb, rotation={rotation}, auto_refresh=False)
print(d.width, d.height, d.rotation)
g = displayio.Group()
g.append(block(4, 2, 0x00FF00, 2, 3))
d.root_group = g
d.refresh()
"""
            _, out = run_board(velmora, program, sim)
            assert out.split() == [str(size[0]), str(size[1]), str(rotation)], (rotation, out)
            shown = read_rgb(os.path.join(sim, "screen.png"))
            lit = {(x, y) for y in range(48) for x in range(64) if shown[y][x] != (0, 0, 0)}
            x1, y1, x2, y2 = box
            want = {(x, y) for y in range(y1, y2) for x in range(x1, x2)}
            assert lit == want, (rotation, sorted(lit)[:8])
            assert shown[y1][x1] == (0, 255, 0), shown[y1][x1]


def scenario_partial_refresh(velmora):
    # a second refresh rewrites only what changed: memory outside the changed rectangle keeps what
    # the program wrote there by hand, and a refresh with nothing changed writes nothing
    with tempfile.TemporaryDirectory() as sim:
        program = SETUP + """
d = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
g = displayio.Group()
t = block(4, 4, 0xFF0000, 10, 10)
g.append(t)
d.root_group = g
d.refresh()
m = memoryview(fb)
m[0] = 0x1F                       # pixel (0, 0): blue, drawn outside the scene's changes
d.refresh()
print("untouched" if m[0] == 0x1F else "rewritten")
t.x = 20                          # changes (10..24, 10..14) only
d.refresh()
print(m[0], m[(10 * 64 + 10) * 2 + 1], m[(10 * 64 + 20) * 2 + 1])
"""
        _, out = run_board(velmora, program, sim)
        assert out.split() == ["untouched", "31", "0", "248"], out
        shown = read_rgb(os.path.join(sim, "screen.png"))
        assert shown[0][0] == (0, 0, 255), shown[0][0]
        assert shown[10][20] == (255, 0, 0) and shown[10][10] == (0, 0, 0)


ERRORS = [
    # program, expected last line of output
    ("framebufferio.Framebuffer('missing')", "ValueError: Invalid name"),
    ("framebufferio.FramebufferDisplay(bytearray(100))",
     "TypeError: 'bytearray' object does not support 'protocol_framebuffer'"),
    ("framebufferio.FramebufferDisplay(fb, rotation=45)",
     "ValueError: Display rotation must be in 90 degree increments"),
    ("d = framebufferio.FramebufferDisplay(fb)\nframebufferio.FramebufferDisplay(fb)",
     "RuntimeError: Too many displays"),
    ("d = framebufferio.FramebufferDisplay(fb)\nd.root_group = 5",
     "TypeError: root_group must be of type Group or None, not int"),
]


def scenario_errors(velmora):
    for body, want in ERRORS:
        with tempfile.TemporaryDirectory() as sim:
            program = SETUP + "displayio.release_displays()\ntry:\n" + "".join(
                "    " + line + "\n" for line in body.splitlines()) + \
                "except Exception as e:\n    print(type(e).__name__ + ': ' + str(e))\n"
            _, out = run_board(velmora, program, sim)
            assert out.strip().splitlines()[-1] == want, (body, out)
    # a refused framebuffer leaves the display slot free, and a released display frees it too
    with tempfile.TemporaryDirectory() as sim:
        program = SETUP + """
try:
    framebufferio.FramebufferDisplay(bytearray(4))
except TypeError:
    pass
d = framebufferio.FramebufferDisplay(fb)
displayio.release_displays()
d = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
print(d.refresh())
"""
        _, out = run_board(velmora, program, sim)
        assert out.strip() == "True", out


WORLD_ERRORS = [
    ("[framebuffer screen]\nwidth = 64\nheight = 48\ndepth = 8\n", "depth must be 16"),
    ("[framebuffer screen]\nwidth = 64\n", "a framebuffer needs width and height"),
    ("[framebuffer screen]\nwidth = 0\nheight = 48\n", "width and height must be 1-1024"),
    ("[framebuffer screen]\nwidth = 64\nheight = 48\ncolour = 1\n", "unknown key 'colour'"),
    ("[framebuffer a]\nwidth = 8\nheight = 8\n[framebuffer a]\nwidth = 8\nheight = 8\n", "wired twice"),
]


def scenario_world_errors(velmora):
    for world, want in WORLD_ERRORS:
        with tempfile.TemporaryDirectory() as sim:
            rc, out = run_board(velmora, "print('ran')\n", sim, world=world, expect_ok=False)
            assert rc != 0 and want in out and "ran" not in out, (world, rc, out)


def scenario_auto_refresh(velmora):
    # with auto refresh the background task draws the scene without a refresh call
    with tempfile.TemporaryDirectory() as sim:
        program = SETUP + """
import time
d = framebufferio.FramebufferDisplay(fb)
g = displayio.Group()
g.append(block(5, 5, 0xFFFFFF, 30, 20))
d.root_group = g
m = memoryview(fb)
deadline = time.monotonic() + 20
while m[(20 * 64 + 30) * 2] != 0xFF and time.monotonic() < deadline:
    time.sleep(0.01)
print(m[(20 * 64 + 30) * 2], m[(20 * 64 + 30) * 2 + 1])
"""
        _, out = run_board(velmora, program, sim)
        assert out.split() == ["255", "255"], out


def main():
    velmora, name = sys.argv[1], sys.argv[2]
    globals()["scenario_" + name](velmora)
    print("ok", name)


if __name__ == "__main__":
    main()
