#!/usr/bin/env python3
"""Board scenarios of the utility modules that meet the console: getpass reads a line without
echoing it (backspace edits it, Ctrl-C interrupts it, a multi-byte character passes whole).

usage: utilmods_scenarios.py VELMORA SCENARIO
"""
import os
import shutil
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_session import Board, fresh_image, mcopy  # noqa: E402

GETPASS_PROGRAM = b"""import getpass
pw = getpass.getpass()
print("got", repr(pw), len(pw))
try:
    getpass.getpass("PIN: ")
except KeyboardInterrupt:
    print("interrupted")
print("third", repr(getpass.getpass(prompt="Again: ")))
"""


def scenario_getpass(velmora, run):
    image = fresh_image(velmora, run)
    mcopy(image, GETPASS_PROGRAM, "/code.py")
    with Board(velmora, run, image) as board:
        board.expect("Password: ")
        board.send("s3cr\x7fet\r")
        shown = board.expect("got 's3cet' 5\r\n")
        assert "s3c" not in shown and "et" not in shown, repr(shown)
        board.expect("PIN: ")
        board.send("\x03")
        board.expect("interrupted\r\n")
        board.expect("Again: ")
        board.send("\u00e9x\r")
        board.expect("third '\u00e9x'".encode().decode("latin-1"))


SCENARIOS = {"getpass": scenario_getpass}


def main():
    velmora, name = sys.argv[1], sys.argv[2]
    for t in ("mcopy", "mtype"):
        if shutil.which(t) is None:
            print(f"{t} not installed")
            sys.exit(77)
    run = tempfile.mkdtemp(prefix="board-")
    try:
        SCENARIOS[name](velmora, run)
    except AssertionError as e:
        print(f"FAIL {name}: {e}")
        traceback.print_exc(file=sys.stdout)
        print(f"(left in {run})")
        sys.exit(1)
    shutil.rmtree(run)
    print(f"ok {name}")


if __name__ == "__main__":
    main()
