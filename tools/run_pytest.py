#!/usr/bin/env python3
"""Runs one Python test program on `velmora run` and compares its output with the .exp file.

The expected output sits beside the program as NAME.py.exp. A first line `# status: N` in the
program gives the exit status the run must end with (default 0). `--update` rewrites the .exp
from our own output (review the diff before committing); `--cpython` rewrites it from python3,
for programs whose behaviour is the same on both.
"""
import difflib
import os
import re
import subprocess
import sys


def expected_status(src):
    with open(src, encoding="utf-8") as f:
        first = f.readline()
    m = re.match(r"#\s*status:\s*(-?\d+)", first)
    return int(m.group(1)) if m else 0


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=100)
    return p.returncode, p.stdout


def main():
    args = sys.argv[1:]
    update = "--update" in args
    cpython = "--cpython" in args
    args = [a for a in args if not a.startswith("--")]
    velmora, src = args[0], os.path.abspath(args[1])
    exp_path = src + ".exp"
    cwd = os.path.dirname(src)
    if cpython:
        _, out = run(["python3", os.path.basename(src)], cwd)
        with open(exp_path, "wb") as f:
            f.write(out)
        return 0
    status, out = run([os.path.abspath(velmora), "run", os.path.basename(src)], cwd)
    if update:
        with open(exp_path, "wb") as f:
            f.write(out)
        return 0
    want_status = expected_status(src)
    try:
        with open(exp_path, "rb") as f:
            want = f.read()
    except FileNotFoundError:
        print(f"missing expected output {exp_path}")
        return 1
    ok = True
    if out != want:
        ok = False
        diff = difflib.unified_diff(want.decode("utf-8", "replace").splitlines(True),
                                    out.decode("utf-8", "replace").splitlines(True),
                                    "expected", "got")
        sys.stdout.writelines(diff)
    if status != want_status:
        ok = False
        print(f"exit status {status}, expected {want_status}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
