#!/usr/bin/env python3
"""Our zlib.compress output must be what a standard decoder accepts: a program on `velmora run`
compresses test data at every level in each framing and prints the streams as hex; python3's zlib
decompresses each one (with the window size the stream declares) and compares it with the data.

usage: zlib_interop.py VELMORA
"""
import os
import subprocess
import sys
import tempfile
import zlib

PROGRAM = r'''
import zlib
DATA = (b"", b"x", bytes(range(256)) * 20, b"sensor,21.5,40\n" * 300,
        bytes((i * 7919) % 251 for i in range(5000)), b"ab" * 4000 + b"tail")
for level in range(-1, 10):
    for wbits in (9, 12, 15, -9, -15, 25, 31):
        for i, d in enumerate(DATA):
            print(level, wbits, i, zlib.compress(d, level, wbits).hex())
'''

DATA = (b"", b"x", bytes(range(256)) * 20, b"sensor,21.5,40\n" * 300,
        bytes((i * 7919) % 251 for i in range(5000)), b"ab" * 4000 + b"tail")


def main():
    velmora = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "make_streams.py")
        with open(path, "w") as f:
            f.write(PROGRAM)
        out = subprocess.run([velmora, "run", "--heap", "256K", "--heap-max", "16M", path],
                             stdout=subprocess.PIPE, check=True, timeout=120,
                             env=dict(os.environ, VELMORA_LOG=os.devnull)).stdout.decode()
    checked = 0
    failures = []
    for line in out.splitlines():
        level, wbits, i, hexdata = line.split(" ")
        level, wbits, i = int(level), int(wbits), int(i)
        stream = bytes.fromhex(hexdata)
        try:
            back = zlib.decompress(stream, wbits)
        except zlib.error as e:
            failures.append(f"level {level} wbits {wbits} data {i}: {e}")
            continue
        if back != DATA[i]:
            failures.append(f"level {level} wbits {wbits} data {i}: decodes to other data")
        checked += 1
    if failures or checked != 11 * 7 * len(DATA):
        print("\n".join(failures[:20]) or f"only {checked} streams checked")
        return 1
    print(f"ok: {checked} streams decode with python3's zlib")
    return 0


if __name__ == "__main__":
    sys.exit(main())
