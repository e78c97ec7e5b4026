#!/usr/bin/env python3
"""Compares `velmora dis FILE.py` with the checked-in listing FILE.dis (`--update` rewrites it)."""
import difflib
import os
import subprocess
import sys


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    velmora, src = os.path.abspath(args[0]), os.path.abspath(args[1])
    listing = os.path.splitext(src)[0] + ".dis"
    env = dict(os.environ, VELMORA_LOG=os.devnull)
    p = subprocess.run([velmora, "dis", src], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=env, timeout=50)
    if "--update" in sys.argv:
        with open(listing, "wb") as f:
            f.write(p.stdout)
        return 0
    with open(listing, "rb") as f:
        want = f.read()
    if p.returncode != 0 or p.stdout != want:
        sys.stdout.writelines(difflib.unified_diff(
            want.decode("utf-8", "replace").splitlines(True),
            p.stdout.decode("utf-8", "replace").splitlines(True), "expected", "got"))
        print(f"exit status {p.returncode}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
