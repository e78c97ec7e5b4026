#!/usr/bin/env python3
"""Compares a colour panel's PNG with the reference renderer's picture of the same scene.

usage: compare_color.py PNG SCENE.py   (exit 0 when every pixel matches)
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402


def read_rgb(path):
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    row = width * 3 + 1
    return [[tuple(raw[y * row + 1 + x * 3:y * row + 4 + x * 3]) for x in range(width)] for y in range(height)]


def main():
    shown = read_rgb(sys.argv[1])
    env = {}
    exec(open(sys.argv[2]).read(), env)
    root = env["scene"](reference.displayio, reference.vectorio)
    expected = reference.render_color(root, len(shown[0]), len(shown))
    diff = [(x, y, shown[y][x], expected[y][x]) for y in range(len(shown)) for x in range(len(shown[0]))
            if shown[y][x] != expected[y][x]]
    lit = sum(1 for row in expected for px in row if px != (0, 0, 0))
    if diff or lit < 1000:
        print(f"{len(diff)} pixels differ ({lit} lit), first: {diff[:6]}")
        return 1
    print("match")
    return 0


if __name__ == "__main__":
    sys.exit(main())
