"""gifio.GifWriter against ImageMagick: GIFs written on the board are read by ImageMagick and by
the board's own player, and both must show the values the writer's fixed palette gives.

Usage: check_gif_write.py VELMORA

The colour palette has 8 levels of red and green and 4 of blue (level = round(c * (n-1) / 255) of
the 8-bit channel, shown as level * 255 / (n-1)); grey files keep their values exactly. Dithered
pictures may move each channel by one level, and their mean must stay within a tenth of a level.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CONVERT = "/usr/bin/convert"
W, H = 96, 80


def source(f, x, y):
    v = (((x * 7 + f * 5) % 32) << 11) | (((y * 3 + x * f) % 64) << 5) | ((x ^ y) % 32)
    return ((v >> 11) & 31) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3


def quantised(rgb):
    out = []
    for c, n in zip(rgb, (8, 8, 4)):
        level = min(max((c * (n - 1) + 127) // 255, 0), n - 1)
        out.append(level * 255 // (n - 1))
    return out


def frames(path):
    raw = subprocess.run([CONVERT, path, "-coalesce", "-append", "rgb:-"], capture_output=True, check=True).stdout
    return raw


def main():
    velmora = sys.argv[1]
    if not os.path.exists(CONVERT):
        print("skipped: ImageMagick is not installed (tools/deps.sh)")
        return 77
    tmp = tempfile.mkdtemp(prefix="gifwrite")
    bad = 0
    try:
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "gif_write.py"), tmp)
        out = subprocess.run([velmora, "run", "--heap-max", "8M", os.path.join(tmp, "gif_write.py")],
                             capture_output=True, text=True, timeout=600)
        if out.returncode != 0:
            print(out.stdout[-2000:], out.stderr)
            return 1
        lines = out.stdout.split("\n")
        delays = subprocess.run([CONVERT, os.path.join(tmp, "colour.gif"), "-format", "%T ", "info:"],
                                capture_output=True, text=True, check=True).stdout.split()
        if delays != ["5", "10", "15"]:
            print("colour.gif delays", delays)
            bad += 1
        raw = frames(os.path.join(tmp, "colour.gif"))
        played = [ln for ln in lines if ln.startswith("frame")]
        for f in range(3):
            board = played[f].split()[1:]
            for y in range(H):
                for x in range(W):
                    want = quantised(source(f, x, y))
                    p = ((f * H + y) * W + x) * 3
                    if list(raw[p:p + 3]) != want:
                        print("colour frame %d %d,%d: ImageMagick %s, expected %s" % (f, x, y, list(raw[p:p + 3]), want))
                        return 1
                    v = int(board[y * W + x], 16)
                    got = [((v >> 11) << 3), ((v >> 5) & 63) << 2, (v & 31) << 3]
                    if any(not 0 <= w - g <= t for w, g, t in zip(want, got, (7, 3, 7))):
                        print("colour frame %d %d,%d: board %s, expected %s" % (f, x, y, got, want))
                        return 1
        raw = frames(os.path.join(tmp, "dither.gif"))
        total = 0
        for y in range(H):
            for x in range(W):
                src = source(1, x, y)
                for c, (n, s) in enumerate(zip((8, 8, 4), src)):
                    step = 255 / (n - 1)
                    d = (raw[(y * W + x) * 3 + c] - s) / step
                    if abs(d) > 1.01:
                        print("dither %d,%d channel %d off by %.2f levels" % (x, y, c, d))
                        return 1
                    total += d
        if abs(total / (W * H * 3)) > 0.1:
            print("dither mean off by %.3f levels" % (total / (W * H * 3)))
            bad += 1
        raw = frames(os.path.join(tmp, "grey.gif"))
        want = bytes(((x * 8 + y) % 256) for y in range(7) for x in range(33) for _ in range(3))
        if raw != want:
            print("grey.gif differs")
            bad += 1
        heads = [ln for ln in lines if ln.startswith("played")]
        if heads != ["played colour.gif 96 80 3 0 30", "played dither.gif 96 80 1 1 10",
                     "played grey.gif 33 7 1 0 150"]:
            print("players", heads)
            bad += 1
        errors = [ln for ln in lines if ln.split(" ")[0] in ("size", "colourspace", "width")]
        if [e.split(" ")[1] for e in errors] != ["ValueError"] * 3:
            print("errors", errors)
            bad += 1
        print("ok" if bad == 0 else "%d differences" % bad)
        return 1 if bad else 0
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
