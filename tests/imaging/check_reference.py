"""Checks that the expected output of each drawing program is what the python3 reference draws.

Usage: check_reference.py PROGRAM.py...  (each beside its PROGRAM.py.exp)
"""
import os
import subprocess
import sys

REF = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ref")


def main():
    bad = 0
    for prog in sys.argv[1:]:
        env = dict(os.environ, PYTHONPATH=REF)
        got = subprocess.run([sys.executable, prog], env=env, capture_output=True, text=True, timeout=120)
        with open(prog + ".exp") as f:
            want = f.read()
        if got.returncode != 0 or got.stdout != want:
            print("%s: the reference draws something else (status %d)\n%s" % (prog, got.returncode, got.stderr))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
