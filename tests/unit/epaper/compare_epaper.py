#!/usr/bin/env python3
"""Compares the e-paper panel's PNG with the reference renderer's picture of the same scene.

usage: compare_epaper.py PNG SCENE.py ROTATION   (exit 0 when every pixel matches)
Pure red shows red; any other colour is white at a luma of 128 or more and black below.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "board", "display"))
import compare_color  # noqa: E402
import reference  # noqa: E402

RED = 0xFF0000


def main():
    shown = compare_color.read_rgb(sys.argv[1])
    rotation = int(sys.argv[3])
    env = {}
    exec(open(sys.argv[2]).read(), env)
    root = env["scene"](reference.displayio, reference.vectorio)
    nh, nw = len(shown), len(shown[0])
    width, height = (nw, nh) if rotation % 180 == 0 else (nh, nw)
    light = reference.render_mono(root, width, height, rotation)
    # the red plane: the same walk, with "lit" meaning pure red
    saved = reference.luma
    reference.luma = lambda rgb: 255 if rgb == RED else 0
    try:
        red = reference.render_mono(root, width, height, rotation)
    finally:
        reference.luma = saved
    expected = [[(255, 0, 0) if red[y][x] else (255, 255, 255) if light[y][x] else (0, 0, 0)
                 for x in range(nw)] for y in range(nh)]
    diff = [(x, y, shown[y][x], expected[y][x]) for y in range(nh) for x in range(nw)
            if shown[y][x] != expected[y][x]]
    kinds = {px for row in expected for px in row}
    if diff or len(kinds) != 3:
        print(f"{len(diff)} pixels differ ({len(kinds)} colours), first: {diff[:6]}")
        return 1
    print("match")
    return 0


if __name__ == "__main__":
    sys.exit(main())
