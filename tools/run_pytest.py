#!/usr/bin/env python3
"""Runs one Python test program on `velmora run` and compares its output with the .exp file.

The expected output sits beside the program as NAME.py.exp. A line `# status: N` among the first
three gives the exit status the run must end with (default 0), and `# options: ...` the options
given to `velmora run` instead of the corpus defaults. `--update` rewrites the .exp
from our own output (review the diff before committing); `--cpython` rewrites it from python3,
for programs whose behaviour is the same on both.
"""
import difflib
import os
import re
import subprocess
import sys


# The test corpus runs with a larger Python stack than the board's default, so that programs
# written for a desktop Python (deep recursion, long star-argument calls) fit.
DEFAULT_OPTIONS = ["--pystack", "64K"]


def header(src):
    """The exit status (`# status: N`) and run options (`# options: ...`) from the first lines."""
    status, options = 0, list(DEFAULT_OPTIONS)
    with open(src, encoding="utf-8") as f:
        for _ in range(3):
            line = f.readline()
            m = re.match(r"#\s*status:\s*(-?\d+)", line)
            if m:
                status = int(m.group(1))
            m = re.match(r"#\s*options:(.*)", line)
            if m:
                options = m.group(1).split()
    return status, options


def run(cmd, cwd):
    # The port's diagnostic log goes nowhere: tests read only the console.
    env = dict(os.environ, VELMORA_LOG=os.devnull)
    p = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=100)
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
    want_status, options = header(src)
    status, out = run([os.path.abspath(velmora), "run"] + options + [os.path.basename(src)], cwd)
    if update:
        with open(exp_path, "wb") as f:
            f.write(out)
        return 0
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
