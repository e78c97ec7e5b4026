#!/usr/bin/env python3
"""Scenarios a new user of the board walks through: the folder kept on the drive from a first
start through resets, and the messages of a start that cannot go ahead.

usage: tryout_scenarios.py VELMORA SCENARIO
"""
import os
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from velmora_sim import Board  # noqa: E402

TIMEOUT = 30
PROMPT = "Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
BOOT_PY = "import usb_cdc\nusb_cdc.enable(console=True, data=True)\nprint('boot ran')\n"


def read(path):
    with open(path) as f:
        return f.read()


def scenario_folder_across_reset():
    """A folder that does not exist yet is made and filled; after a reset the board's new
    boot_out.txt reaches the folder instead of the folder's old copy overwriting it (and
    reloading the program), and later edits still go on the drive."""
    folder = os.path.join(tempfile.mkdtemp(prefix="velmora-tryout-"), "usb")
    with Board(VELMORA, program="print('first')\n", mode="boot", timeout=TIMEOUT,
               args=("--usb-folder", folder)) as b:
        b.expect("first\r\n")
        b.expect(PROMPT)
        boot_out = os.path.join(folder, "boot_out.txt")
        b.wait_until(lambda: os.path.exists(boot_out), TIMEOUT, "the folder filled from the drive")
        assert "boot ran" not in read(boot_out)
        with open(os.path.join(folder, "boot.py"), "w") as f:
            f.write(BOOT_PY)
        b.wait_until(lambda: b.command("usb ls /").find("boot.py") >= 0, TIMEOUT, "boot.py on the drive")
        b.expect(PROMPT)  # the save reloaded code.py
        b.send("\r")
        b.expect(">>> ")
        b.send("import microcontroller; microcontroller.reset()\r")
        b.expect("boot ran\r\n")
        b.expect("first\r\n")
        b.expect(PROMPT)
        b.wait_until(lambda: "boot ran" in read(boot_out), TIMEOUT, "the new boot_out.txt in the folder")
        assert "boot ran" in bytes.fromhex(b.ok("usb cat /boot_out.txt").replace(" ", "")).decode()
        time.sleep(1.5)  # a spurious write would reload the program within this
        b._drain()
        after_reset = b.screen().rsplit("boot ran", 1)[1]
        assert "soft reboot" not in after_reset, after_reset
        with open(os.path.join(folder, "code.py"), "w") as f:
            f.write("print('edited')\n")
        b.expect("edited\r\n")


def scenario_start_refusals():
    """A start (or a tool) that cannot go ahead names the reason and stops with status 2."""
    d = tempfile.mkdtemp(prefix="velmora-tryout-")
    not_dir = os.path.join(d, "file")
    open(not_dir, "w").close()
    cases = [
        (["--usb-folder", not_dir], "can't use folder '%s': Not a directory" % not_dir),
        (["--usb-folder", os.path.join(not_dir, "inside")], "can't use folder"),
    ]
    env = dict(os.environ, VELMORA_FLASH_IMAGE=os.path.join(d, "drive.img"))
    env.pop("VELMORA_SIM_DIR", None)
    for args, want in cases:
        p = subprocess.run([VELMORA, "--sim-dir", os.path.join(d, "sim"), *args], cwd=d, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
        err = p.stderr.decode()
        assert p.returncode == 2 and want in err, (args, p.returncode, err)
    # A program or module that is not a readable file: refused with the reason, nothing written.
    out = os.path.join(d, "folder.kxb")
    for args in (["run", d], ["compile", d, "-o", out], ["dis", d], ["run", os.path.join(d, "none.py")]):
        p = subprocess.run([VELMORA, *args], cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=TIMEOUT)
        err = p.stderr.decode()
        reason = "No such file or directory" if args[1].endswith("none.py") else "Is a directory"
        assert (p.returncode, err) == (2, f"velmora: can't open file '{args[1]}': {reason}\n"), (args, p.returncode, err)
    assert not os.path.exists(out)
    # A compiled module that cannot be written says why.
    src = os.path.join(d, "mod.py")
    with open(src, "w") as f:
        f.write("X = 1\n")
    p = subprocess.run([VELMORA, "compile", src, "-o", os.path.join(not_dir, "mod.kxb")], cwd=d,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    err = p.stderr.decode()
    assert p.returncode == 2 and "mod.kxb': Not a directory" in err, (p.returncode, err)
    # The control client with no board on the sim directory: one line and status 2, no traceback.
    client = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "velmora_sim.py")
    p = subprocess.run([sys.executable, client, os.path.join(d, "sim"), "time"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    err = p.stderr.decode()
    assert p.returncode == 2 and "no running board at" in err and "Traceback" not in err, (p.returncode, err)


LINES_PROGRAM = """
import sys
try:
    while True:
        print("got", repr(input("? ")))
except EOFError:
    print("end")
    sys.exit(3)
"""


def scenario_run_reads_host_lines():
    """`velmora run` takes a host's lines: a lone LF ends a line as Enter does, CR LF counts once,
    and the end of the input raises EOFError in the program instead of ending the run with 0."""
    d = tempfile.mkdtemp(prefix="velmora-tryout-")
    path = os.path.join(d, "lines.py")
    with open(path, "w") as f:
        f.write(LINES_PROGRAM)
    cases = [
        (b"bob\n", ["bob"]),
        (b"a\r\nb\n\nc\rd\n", ["a", "b", "", "c", "d"]),
        (b"", []),
    ]
    for data, lines in cases:
        p = subprocess.run([VELMORA, "run", path], cwd=d, input=data, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=TIMEOUT)
        # The line editor echoes each line it reads, ended as a terminal's line is.
        want = "".join(f"? {line}\r\ngot {line!r}\n" for line in lines) + "? end\n"
        assert (p.returncode, p.stdout.decode()) == (3, want), (data, p.returncode, p.stdout)
    # On a terminal the keys are the board's: typed, edited and echoed once by the line editor.
    with Board(VELMORA, program=LINES_PROGRAM, timeout=TIMEOUT) as b:
        b.expect("? ")
        b.send("boxb\x7f\x7fb\r")
        b.expect("got 'bob'\n")
        b.send("\x04")
        b.expect("end\n")
        assert b.wait() == 3


def scenario_run_imports_from_lib():
    """`velmora run` searches the program's folder as the board searches its drive: the folder
    itself, then its lib/ (a module beside the program wins)."""
    d = tempfile.mkdtemp(prefix="velmora-tryout-")
    os.makedirs(os.path.join(d, "lib", "pkg"))
    files = {
        "lib/helper.py": "NAME = 'lib helper'\n",
        "lib/pkg/__init__.py": "NAME = 'lib pkg'\n",
        "lib/both.py": "NAME = 'lib both'\n",
        "both.py": "NAME = 'top both'\n",
        "main.py": "import sys, helper, pkg, both\nprint(sys.path)\nprint(helper.NAME, pkg.NAME, both.NAME)\n",
    }
    for name, text in files.items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text)
    p = subprocess.run([VELMORA, "run", os.path.join(d, "main.py")], cwd="/", stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    want = "['', '/', '/lib']\nlib helper lib pkg top both\n"
    assert (p.returncode, p.stdout.decode()) == (0, want), (p.returncode, p.stdout)


def scenario_run_takes_board_world():
    """The booted board's world file serves `velmora run` too: its [usb] section is checked, the
    program runs, and there is no computer on the port."""
    world = "[usb]\nspeed = full\n[pin P0_23]\nlevel = 0\n"
    program = "import board, digitalio\nprint('button', digitalio.DigitalInOut(board.USER_SW2).value)\ninput()\n"
    with Board(VELMORA, program=program, world=world, timeout=TIMEOUT) as b:
        b.expect("button False\n")
        assert b.command("usb device") == "err not attached"
        b.send("\r")
        assert b.wait() == 0
    d = tempfile.mkdtemp(prefix="velmora-tryout-")
    with open(os.path.join(d, "w.toml"), "w") as f:
        f.write("[pin P0_23]\nlevel = 0\n[usb]\nspeed = slow\n")
    with open(os.path.join(d, "p.py"), "w") as f:
        f.write("print('never')\n")
    p = subprocess.run([VELMORA, "run", "--world", "w.toml", "p.py"], cwd=d, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    assert p.returncode == 2 and p.stdout == b"" and p.stderr.decode().startswith("velmora: w.toml:3: usb: "), \
        (p.returncode, p.stdout, p.stderr)


def scenario_boot_reads_piped_lines():
    """The booted board fed from a pipe: its lines (LF or CR LF) reach the REPL as Enter does,
    and the board powers off with status 0 when they run out."""
    d = tempfile.mkdtemp(prefix="velmora-tryout-")
    env = dict(os.environ, VELMORA_FLASH_IMAGE=os.path.join(d, "drive.img"), VELMORA_LOG=os.devnull)
    env.pop("VELMORA_SIM_DIR", None)
    p = subprocess.run([VELMORA, "--sim-dir", os.path.join(d, "sim")], cwd=d, env=env,
                       input=b"\nprint(6*7)\nx = 5\r\nprint(x + 1)\n", stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    out = p.stdout.decode("latin-1")
    assert p.returncode == 0, (p.returncode, out, p.stderr)
    assert ">>> print(6*7)\r\n42\r\n>>> x = 5\r\n>>> print(x + 1)\r\n6\r\n>>> " in out, out
    assert "soft reboot" not in out, out


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


def main():
    global VELMORA
    VELMORA = os.path.abspath(sys.argv[1])
    name = sys.argv[2]
    try:
        SCENARIOS[name]()
    except Exception:
        print(f"FAIL {name}:")
        traceback.print_exc()
        return 1
    print(f"PASS {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
