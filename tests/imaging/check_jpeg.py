"""jpegio against ImageMagick: JPEG files it makes, decoded on the board at 1/1, 1/2, 1/4 and 1/8,
compared with ImageMagick's decoding of the same file (scaled by the mean of each square).

Usage: check_jpeg.py VELMORA

Tolerance: the board keeps RGB565; after dropping the low bits of ImageMagick's value (3 of red and
blue, 2 of green) each channel may differ by one step (8, 4, 8), from inverse-DCT and colour-
conversion rounding; the mean difference stays below a tenth of a step. Subsampled chroma is
compared with ImageMagick's plain (replicating) upsampling, which the board uses.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CONVERT = "/usr/bin/convert"

# name, how the board opens it, ImageMagick arguments
FILES = [
    ("c444.jpg", "path", ["-seed", "7", "-size", "67x45", "plasma:", "-quality", "85", "-sampling-factor", "1x1"]),
    ("c420.jpg", "buffer", ["-seed", "8", "-size", "67x45", "plasma:", "-quality", "70", "-sampling-factor", "2x2"]),
    ("c422r.jpg", "file", ["-seed", "9", "-size", "50x33", "plasma:", "-sampling-factor", "2x1",
                           "-define", "jpeg:restart-interval=3"]),
    ("grey.jpg", "path", ["-seed", "7", "-size", "37x21", "plasma:", "-colorspace", "gray"]),
    ("q100.jpg", "buffer", ["-size", "16x8", "gradient:red-blue", "-quality", "100"]),
    ("tiny.jpg", "path", ["-size", "1x1", "xc:orange"]),
]


def main():
    velmora = sys.argv[1]
    if not os.path.exists(CONVERT):
        print("skipped: ImageMagick is not installed (tools/deps.sh)")
        return 77
    tmp = tempfile.mkdtemp(prefix="jpegcheck")
    try:
        for name, _, args in FILES:
            subprocess.run([CONVERT] + args + [os.path.join(tmp, name)], check=True)
        with open(os.path.join(tmp, "files.txt"), "w") as f:
            f.write("".join("%s %s\n" % (name, how) for name, how, _ in FILES))
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "jpeg_dump.py"), tmp)
        out = subprocess.run([velmora, "run", "--heap-max", "8M", os.path.join(tmp, "jpeg_dump.py")],
                             capture_output=True, text=True, timeout=600)
        if out.returncode != 0:
            print(out.stdout[-2000:], out.stderr)
            return 1
        lines = iter(out.stdout.split("\n"))
        bad = 0
        for name, _, _ in FILES:
            path = os.path.join(tmp, name)
            w, h = map(int, subprocess.run(["/usr/bin/identify", "-format", "%w %h", path],
                                           capture_output=True, text=True, check=True).stdout.split())
            raw = subprocess.run([CONVERT, "-define", "jpeg:fancy-upsampling=off", path, "-depth", "8",
                                  "rgb:-"], capture_output=True, check=True).stdout
            head = next(lines).split()
            if head != ["jpeg", name, str(w), str(h)]:
                print("%s: header %s" % (name, head))
                bad += 1
                continue
            for scale in range(4):
                _, _, sw, sh = next(lines).split()
                sw, sh, s = int(sw), int(sh), 1 << scale
                total = worst = 0
                for oy in range(sh):
                    row = next(lines)
                    for ox in range(sw):
                        acc, n = [0, 0, 0], 0
                        for y in range(oy * s, min(oy * s + s, h)):
                            for x in range(ox * s, min(ox * s + s, w)):
                                p = (y * w + x) * 3
                                acc = [a + raw[p + c] for c, a in enumerate(acc)]
                                n += 1
                        want = [((a + n // 2) // n) & m for a, m in zip(acc, (0xf8, 0xfc, 0xf8))]
                        v = int(row[4 * ox:4 * ox + 4], 16)
                        got = [(v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3]
                        steps = [abs(a - b) // st for a, b, st in zip(got, want, (8, 4, 8))]
                        worst = max(worst, max(steps))
                        total += sum(steps)
                mean = total / (3.0 * sw * sh)
                if worst > 1 or mean > 0.1:
                    print("%s at 1/%d: off by up to %d steps, %.3f on average" % (name, s, worst, mean))
                    bad += 1
        print("ok" if bad == 0 else "%d differences" % bad)
        return 1 if bad else 0
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
