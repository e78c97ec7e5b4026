"""gifio against ImageMagick: files it makes, decoded on the board, compared frame by frame with
ImageMagick's own coalesced frames.

Usage: check_gif.py VELMORA

Tolerance: the board keeps RGB565, so each channel may sit below ImageMagick's value by what the
dropped low bits hold (up to 7 for red and blue, 3 for green) and never above it. Pixels ImageMagick
leaves transparent (a canvas not yet drawn, or cleared by a frame's disposal) show the background
colour on the board and are not compared.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CONVERT = "/usr/bin/convert"
IDENTIFY = "/usr/bin/identify"

# name -> ImageMagick arguments that make it
FILES = {
    "still.gif": ["-seed", "7", "-size", "120x90", "plasma:", "-colors", "250"],
    "inter.gif": ["-seed", "7", "-size", "120x90", "plasma:", "-colors", "250", "-interlace", "GIF"],
    "small.gif": ["-seed", "3", "-size", "9x7", "plasma:", "-colors", "5", "-interlace", "GIF"],
    "two.gif": ["-size", "17x9", "pattern:checkerboard"],
    "grey.gif": ["-size", "64x64", "gradient:black-white", "-rotate", "30", "-colors", "60"],
    "anim.gif": ["-size", "20x16", "-delay", "10", "xc:red",
                 "-dispose", "none", "-delay", "25", "-page", "+3+2", "-size", "8x6", "xc:blue",
                 "-dispose", "background", "-delay", "5", "-page", "+10+8", "-size", "6x5", "xc:lime",
                 "-dispose", "previous", "-delay", "50", "-page", "+1+1",
                 "(", "-size", "8x8", "xc:none", "-fill", "magenta", "-draw", "rectangle 2,2 5,5", ")",
                 "-dispose", "none", "-delay", "7", "-page", "+12+0", "-size", "4x4", "xc:white",
                 "-loop", "3"],
}


def reference(path):
    """ImageMagick's frames: (width, height, [(delay, rgba bytes)], times it plays)."""
    info = subprocess.run([CONVERT, path, "-coalesce", "-format", "%W %H %T\n", "info:"],
                          capture_output=True, text=True, check=True).stdout.split("\n")
    verbose = subprocess.run([IDENTIFY, "-verbose", path], capture_output=True, text=True, check=True).stdout
    plays = [line.split(":")[1] for line in verbose.split("\n") if line.strip().startswith("Iterations:")]
    rows = [r.split() for r in info if r.strip()]
    w, h = int(rows[0][0]), int(rows[0][1])
    raw = subprocess.run([CONVERT, path, "-coalesce", "-append", "rgba:-"], capture_output=True, check=True).stdout
    n = w * h * 4
    return w, h, [(int(r[2]), raw[i * n:(i + 1) * n]) for i, r in enumerate(rows)], int(plays[0]) if plays else 1


def close(ref_rgb, v):
    r, g, b = (v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3
    return all(0 <= want - got <= tol for want, got, tol in zip(ref_rgb, (r, g, b), (7, 3, 7)))


def main():
    velmora = sys.argv[1]
    if not os.path.exists(CONVERT):
        print("skipped: ImageMagick is not installed (tools/deps.sh)")
        return 77
    tmp = tempfile.mkdtemp(prefix="gifcheck")
    try:
        for name, args in FILES.items():
            subprocess.run([CONVERT] + args + [os.path.join(tmp, name)], check=True)
        with open(os.path.join(tmp, "files.txt"), "w") as f:
            f.write("\n".join(FILES))
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "gif_dump.py"), tmp)
        out = subprocess.run([velmora, "run", "--heap-max", "8M", os.path.join(tmp, "gif_dump.py")],
                             capture_output=True, text=True, timeout=600)
        if out.returncode != 0:
            print(out.stdout[-2000:], out.stderr)
            return 1
        lines = out.stdout.split("\n")
        bad = 0
        i = 0
        for name in FILES:
            w, h, frames, loop = reference(os.path.join(tmp, name))
            head = lines[i].split()
            i += 1
            delays = [d for d, _ in frames]
            want = ["gif", name, str(w), str(h), str(len(frames)), str(loop), str(sum(delays)),
                    str(min(delays)), str(max(delays))]
            if head != want:
                print("%s: header %s, expected %s" % (name, head, want))
                bad += 1
            for k in range(len(frames) + 1):
                delay, rgba = frames[k % len(frames)]
                got_delay = int(lines[i].split()[1])
                i += 1
                if got_delay != delay:
                    print("%s frame %d: delay %d, expected %d" % (name, k, got_delay, delay))
                    bad += 1
                wrong = 0
                for y in range(h):
                    row = lines[i]
                    i += 1
                    for x in range(w):
                        p = (y * w + x) * 4
                        if rgba[p + 3] == 255 and not close(rgba[p:p + 3], int(row[4 * x:4 * x + 4], 16)):
                            if wrong == 0:
                                print("%s frame %d: pixel %d,%d is %s, expected %s" % (
                                    name, k, x, y, row[4 * x:4 * x + 4], rgba[p:p + 3].hex()))
                            wrong += 1
                if wrong:
                    print("%s frame %d: %d pixels differ" % (name, k, wrong))
                    bad += 1
        print("ok" if bad == 0 else "%d differences" % bad)
        return 1 if bad else 0
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
