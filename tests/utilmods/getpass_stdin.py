#!/usr/bin/env python3
"""getpass on `velmora run` with the console fed from a pipe: the typed text is returned, never
echoed, backspace edits it, and Ctrl-D on an empty line raises EOFError.

usage: getpass_stdin.py VELMORA
"""
import os
import subprocess
import sys
import tempfile

PROGRAM = b"""import getpass
pw = getpass.getpass()
print("got", repr(pw))
print("second", repr(getpass.getpass("PIN: ")))
try:
    getpass.getpass("more: ")
except EOFError:
    print("EOFError")
"""
WANT = "Password: \ngot 'hunter2'\nPIN: \nsecond '42'\nmore: \nEOFError\n"


def main():
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "pw.py")
        with open(path, "wb") as f:
            f.write(PROGRAM)
        p = subprocess.run([sys.argv[1], "run", path], input=b"hunterX\x7f2\n42\r\x04", stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60, env=dict(os.environ, VELMORA_LOG=os.devnull))
    out = p.stdout.decode("utf-8", "replace")
    if out != WANT or p.returncode != 0:
        print(f"status {p.returncode}, output:\n{out!r}\nwanted:\n{WANT!r}")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
