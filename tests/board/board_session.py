#!/usr/bin/env python3
"""Boots the simulated board (`velmora` with no arguments) on a terminal and checks one scenario.

usage: board_session.py VELMORA SCENARIO

The board's console is a pseudo-terminal (the board only prompts on a connected console); keys
are written to it and the console text is matched as it arrives. Each scenario runs in a fresh
directory and checks the drive image with the outside FAT tools (fsck.fat, mdir, mtype, mcopy).
The drive's volume starts at the image's first byte (the partition table is made up on the fly).
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import tty

# The status line is the terminal's title: a terminal shows it in its window bar, not among the text.
TITLE = re.compile("\x1b\\]0;[^\x1b]*\x1b\\\\")
PROMPT = "Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
DONE = "\r\nCode done running.\r\n"


def tool(*cmd, ok=(0,)):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode not in ok:
        raise AssertionError(f"{' '.join(cmd)} exited {p.returncode}:\n{out}")
    return out


def mdir_entries(image, path):
    """(long name, is directory) of each entry of a directory listing made by mdir."""
    out = tool("mdir", "-a", "-i", image, "::" + path)
    entries = []
    for line in out.splitlines():
        if not line or line.startswith(" ") or line.startswith("Directory for"):
            continue
        if line.split()[0] in (".", ".."):
            continue
        fields = line[12:].split(None, 3)
        is_dir = "<DIR>" in line[12:]
        if len(fields) == 4:
            name = fields[3]
        else:
            ext = line[9:12].strip()
            name = line[:8].strip() + ("." + ext if ext else "")
        entries.append((name, is_dir))
    return sorted(entries)


def mtype(image, path):
    return subprocess.run(["mtype", "-i", image, "::" + path], stdout=subprocess.PIPE, check=True).stdout


def mcopy(image, data, path):
    src = tempfile.NamedTemporaryFile(delete=False)
    try:
        src.write(data)
        src.close()
        tool("mcopy", "-o", "-i", image, src.name, "::" + path)
    finally:
        os.unlink(src.name)


class Board:
    """One boot of the board on a pseudo-terminal."""

    def __init__(self, velmora, cwd, image=None):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        env = dict(os.environ)
        env.pop("VELMORA_FLASH_IMAGE", None)
        if image is not None:
            env["VELMORA_FLASH_IMAGE"] = image
        env["VELMORA_LOG"] = os.path.join(cwd, "velmora.log")
        self.proc = subprocess.Popen([velmora], cwd=cwd, env=env, stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, close_fds=True)
        os.close(slave)
        self.text = ""
        self.raw = ""  # everything, the status line included
        self.seen = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def read_some(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:
            data = b""
        if not data:
            raise AssertionError("the board went away; console so far:\n" + self.text)
        self.raw += data.decode("latin-1")  # byte for byte: the raw modes send control bytes
        self.text = TITLE.sub("", self.raw)
        return True

    def expect(self, want, timeout=20):
        """Waits for `want` after what was matched before; returns the text in between."""
        end = time.time() + timeout
        while True:
            at = self.text.find(want, self.seen)
            if at >= 0:
                between = self.text[self.seen:at]
                self.seen = at + len(want)
                return between
            left = end - time.time()
            if left <= 0:
                raise AssertionError(f"no {want!r} on the console; after the last match:\n"
                                     f"{self.text[self.seen:]!r}")
            self.read_some(left)

    def send(self, keys):
        os.write(self.master, keys.encode())

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


STARTER = sorted([
    (".fseventsd", True), (".metadata_never_index", False), (".Trashes", False),
    (".Trash-1000", False), ("sd", True), ("settings.toml", False), ("code.py", False),
    ("lib", True),
])


def check_starter_drive(image, with_boot_out=True):
    tool("fsck.fat", "-n", image)
    want = STARTER + ([("boot_out.txt", False)] if with_boot_out else [])
    got = mdir_entries(image, "/")
    assert got == sorted(want), f"root entries {got}"
    assert mdir_entries(image, "/.fseventsd") == [("no_log", False)]
    assert mdir_entries(image, "/sd") == [("placeholder.txt", False)]
    assert mdir_entries(image, "/lib") == []
    assert mtype(image, "/code.py") == b'print("Hello World!")\n'
    assert mtype(image, "/sd/placeholder.txt") == b"SD cards mounted at /sd will hide this file from Python.\n"
    assert mtype(image, "/settings.toml") == b""
    for name in (".metadata_never_index", ".Trashes", ".Trash-1000", ".fseventsd/no_log"):
        assert mtype(image, "/" + name) == b"", name
    label = tool("mlabel", "-s", "-i", image, "::")
    assert "VELMORAFS" in label, label
    listing = tool("mdir", "-i", image, "::")
    assert "2016-09-01  16:43" in listing, listing


def check_boot_out(text):
    lines = text.split("\r\n")
    assert " on " in lines[0] and lines[0].endswith("; FRDM-MCXN947 with mcxn947"), lines[0]
    assert lines[1] == "Board ID:nxp_frdm_mcxn947", lines[1]
    assert lines[2].startswith("UID:") and len(lines[2]) == 4 + 64, lines[2]
    assert all(c in "0123456789ABCDEF" for c in lines[2][4:]), lines[2]
    return lines[3:]


# ---- Scenarios ------------------------------------------------------------------------------

def scenario_first_boot(velmora, run):
    """A blank flash gets the starter drive; the next boot mounts it and changes nothing."""
    image = os.path.join(run, "velmora-flash.img")
    with Board(velmora, run) as board:  # the default image in the current directory
        out = board.expect("code.py output:\r\n")
        assert "Board ID:" in out
        assert board.expect(DONE) == "Hello World!\r\n"
        board.expect(PROMPT)
    assert os.path.getsize(image) == 8 * 1024 * 1024
    check_starter_drive(image)
    rest = check_boot_out(mtype(image, "/boot_out.txt").decode())
    assert rest == [""], rest
    with open(image, "rb") as f:
        before = f.read()
    with Board(velmora, run, image) as board:
        board.expect("code.py output:\r\n")
        out = board.expect(DONE)
        assert out == "Hello World!\r\n", out
        board.expect(PROMPT)
    with open(image, "rb") as f:
        assert f.read() == before, "the second boot changed the drive"


def fresh_image(velmora, run):
    """The starter drive, made by one boot."""
    image = os.path.join(run, "drive.img")
    with Board(velmora, run, image) as board:
        board.expect(PROMPT)
    return image


def scenario_run_cycle(velmora, run):
    """The program's report, Ctrl-D reruns it, a key opens the REPL, Ctrl-D there soft-reboots."""
    image = fresh_image(velmora, run)
    mcopy(image, b"import sys\nprint('run', sys.path)\nx = 6 * 7\nprint(x)\n", "/code.py")
    with Board(velmora, run, image) as board:
        board.expect("code.py output:\r\n")
        assert board.expect(DONE) == "run ['', '/', '/lib']\r\n42\r\n"
        assert board.expect(PROMPT) == ("\x1b[2K\x1b[0GAuto-reload is on. Simply save files over USB to run them "
                                        "or enter REPL to disable.\r\n\r\n")
        board.send("\x04")
        board.expect("soft reboot\r\n")
        board.expect("code.py output:\r\n")
        assert board.expect(DONE) == "run ['', '/', '/lib']\r\n42\r\n"
        board.expect(PROMPT)
        board.send("x")  # any key: the REPL; the key itself is consumed
        board.expect("FRDM-MCXN947 with mcxn947\r\n>>> ")
        board.send("1 + 1\r")
        assert board.expect(">>> ") == "1 + 1\r\n2\r\n"
        board.send("y = 5\r")
        assert board.expect(">>> ") == "y = 5\r\n"
        board.send("x\r")  # a fresh instance: the program's names are gone
        out = board.expect(">>> ")
        assert "NameError" in out, out
        board.send("for i in range(2):\r")
        board.expect("... ")
        board.send("    print(i * y)\r")
        board.expect("... ")
        board.send("\r")
        assert board.expect(">>> ").endswith("0\r\n5\r\n")
        board.send("print((1,\r")
        board.expect("... ")
        board.send("2))\r")
        assert board.expect(">>> ").endswith("(1, 2)\r\n")
        board.send("\x04")
        board.expect("\r\nsoft reboot\r\n")
        board.expect("code.py output:\r\n")
        assert board.expect(DONE) == "run ['', '/', '/lib']\r\n42\r\n"
        board.expect(PROMPT)


def scenario_boot_py(velmora, run):
    """boot.py runs once before the program, its output lands in /boot_out.txt (rewritten only
    when it changes), and it may write the drive that Python otherwise sees read-only."""
    image = fresh_image(velmora, run)
    mcopy(image, b"print('from boot')\nwith open('/made_by_boot.txt', 'w') as f:\n    f.write('ok')\n", "/boot.py")
    mcopy(image, b"try:\n    open('/nope.txt', 'w')\nexcept OSError as e:\n    print('write', e.errno)\n"
          b"print(open('/made_by_boot.txt').read())\n", "/code.py")
    with Board(velmora, run, image) as board:
        board.expect("boot.py output:\r\nfrom boot\r\n")
        board.expect("code.py output:\r\n")
        assert board.expect(DONE) == "write 30\r\nok\r\n"
        board.expect(PROMPT)
        board.send("\x04")
        board.expect("soft reboot\r\n")
        out = board.expect(DONE)
        assert "from boot" not in out, "boot.py ran again on a soft reboot"
        board.expect(PROMPT)
    rest = check_boot_out(mtype(image, "/boot_out.txt").decode())
    assert rest == ["boot.py output:", "from boot", ""], rest
    tool("fsck.fat", "-n", image)
    with open(image, "rb") as f:
        before = f.read()
    # Same boot.py output again: /boot_out.txt is not rewritten (the drive stays byte for byte).
    tool("mdel", "-i", image, "::/made_by_boot.txt")
    with open(image, "rb") as f:
        before = f.read()
    mcopy(image, b"print('from boot')\n", "/boot.py")
    with open(image, "rb") as f:
        before = f.read()
    with Board(velmora, run, image) as board:
        board.expect(PROMPT)
    with open(image, "rb") as f:
        assert f.read() == before, "an unchanged boot output was written again"


def scenario_program_names(velmora, run):
    """The order of the program names, the two-extension warning, errors and sys.exit()."""
    image = fresh_image(velmora, run)
    mcopy(image, b"print('txt wins')\n", "/code.txt")
    with Board(velmora, run, image) as board:
        board.expect("code.txt output:\r\n")
        assert board.expect(DONE) == "txt wins\r\n"
        board.expect(PROMPT)
    tool("mdel", "-i", image, "::/code.txt", "::/code.py")
    mcopy(image, b"print('two')\n", "/code.py.txt")
    with Board(velmora, run, image) as board:
        board.expect("code.py.txt output:\r\n")
        assert board.expect(DONE) == "two\r\nWARNING: Your code filename has two extensions\r\n"
        board.expect(PROMPT)
    tool("mdel", "-i", image, "::/code.py.txt")
    with Board(velmora, run, image) as board:
        out = board.expect(DONE)
        assert "output:" not in out, out
        board.expect(PROMPT)
    mcopy(image, b"def f():\n    raise ValueError('bad')\nf()\n", "/main.py")
    with Board(velmora, run, image) as board:
        board.expect("main.py output:\r\n")
        out = board.expect(DONE)
        assert out.startswith("Traceback (most recent call last):\r\n"), out
        assert 'File "main.py", line 3' in out and out.endswith("ValueError: bad\r\n"), out
        board.expect(PROMPT)
    mcopy(image, b"import sys\nprint('leaving')\nsys.exit(3)\nprint('not here')\n", "/main.py")
    with Board(velmora, run, image) as board:
        board.expect("main.py output:\r\n")
        assert board.expect(DONE) == "leaving\r\n"
        # Straight to the REPL, no prompt for a key.
        out = board.expect(">>> ")
        assert PROMPT not in out and "FRDM-MCXN947" in out, out


def scenario_settings_sizes(velmora, run):
    """Heap and Python stack sizes come from settings.toml; unusable values fall back."""
    image = fresh_image(velmora, run)
    mcopy(image, b"VELMORAFS_HEAP_START_SIZE = 65536\nVELMORAFS_PYSTACK_SIZE = 0\n", "/settings.toml")
    mcopy(image, b"import gc\nprint(gc.mem_free() + gc.mem_alloc() >= 60000)\n"
          b"def deep(n):\n    return 0 if n == 0 else 1 + deep(n - 1)\nprint(deep(20))\n", "/code.py")
    with Board(velmora, run, image) as board:
        board.expect("code.py output:\r\n")
        assert board.expect(DONE) == "True\r\n20\r\n"
        board.expect(PROMPT)


def scenario_python_writes(velmora, run):
    """After storage.remount("/", readonly=False) in boot.py the program may write the drive;
    its files carry the board's fixed date and reach the flash without a clean shutdown."""
    image = fresh_image(velmora, run)
    mcopy(image, b"import storage\nstorage.remount('/', readonly=False)\n", "/boot.py")
    mcopy(image, b"import os\nwith open('/lib/made.txt', 'w') as f:\n    f.write('made by code.py\\n')\n"
          b"print(os.listdir('/lib'))\nwhile True:\n    pass\n", "/code.py")
    with Board(velmora, run, image) as board:
        board.expect("code.py output:\r\n")
        board.expect("['made.txt']\r\n")
        # Still running: the delayed write-back puts the file on the flash about a second later.
        end = time.time() + 5
        while True:
            try:
                if mtype(image, "/lib/made.txt") == b"made by code.py\n":
                    break
            except subprocess.CalledProcessError:
                pass
            assert time.time() < end, "the file did not reach the flash"
            time.sleep(0.2)
    tool("fsck.fat", "-n", image)
    listing = tool("mdir", "-i", image, "::/lib")
    assert "made     txt        16 2016-09-01  16:43" in listing, listing


def scenario_repl_modes(velmora, run):
    """Friendly REPL details, paste mode, the raw REPL with raw-paste, and raw mode surviving a
    soft reboot without running the program."""
    image = fresh_image(velmora, run)
    with Board(velmora, run, image) as board:
        board.expect(PROMPT)
        board.send("\r")
        board.expect(">>> ")
        board.send('print("(")\r')
        assert board.expect(">>> ") == 'print("(")\r\n(\r\n'
        board.send("1 + \\\r")
        board.expect("... ")
        board.send("2\r")
        assert board.expect(">>> ").endswith("3\r\n")
        board.send("abc\x03")  # Ctrl-C drops the typed text
        assert board.expect(">>> ") == "abc\r\n"
        board.send("abc\x04")  # Ctrl-D after typed text does nothing
        board.send("\x7f\x7f\x7f7\r")
        assert board.expect(">>> ").endswith("7\r\n")
        board.send("1/0\r")
        out = board.expect(">>> ")
        assert 'File "<stdin>", line 1' in out and "ZeroDivisionError" in out, out
        board.send("\x05")
        board.expect("paste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ")
        board.send("def f():\r    return 'pasted'\rprint(f())\r\x04")
        assert board.expect(">>> ").endswith("\r\npasted\r\n")
        board.send("\x01")  # raw REPL
        board.expect("raw REPL; CTRL-B to exit\r\n>")
        board.send("print(1)\x04")
        assert board.expect(">") == "OK1\r\n\x04\x04"
        board.send("1/\x04")
        out = board.expect("\x04>")
        assert out.startswith("OK\x04Traceback") and "SyntaxError" in out, repr(out)
        board.send("\x05A\x01")
        board.expect("R\x01\x80\x00\x01")
        board.send("print('raw' + 'paste')\x04")
        assert board.expect(">") == "\x04rawpaste\r\n\x04\x04"
        board.send("\x04")  # soft reboot; the raw REPL stays and the program is not run
        board.expect("OK\r\nsoft reboot\r\n")
        out = board.expect("raw REPL; CTRL-B to exit\r\n>")
        assert "Hello World!" not in out, out
        board.send("\x02")
        board.expect("FRDM-MCXN947 with mcxn947\r\n>>> ")
        board.send("import sys\r")
        board.expect(">>> ")
        board.send("sys.exit()\r")
        board.expect("soft reboot\r\n")
        assert board.expect(DONE).endswith("Hello World!\r\n")


def scenario_interrupt(velmora, run):
    """Ctrl-C (byte 0x03 on the console) stops a running program with KeyboardInterrupt."""
    image = fresh_image(velmora, run)
    mcopy(image, b"print('looping')\nwhile True:\n    pass\n", "/code.py")
    with Board(velmora, run, image) as board:
        board.expect("looping\r\n")
        time.sleep(0.2)
        board.send("\x03")
        out = board.expect(DONE)
        assert out.startswith("Traceback (most recent call last):\r\n") and "KeyboardInterrupt" in out, out
        board.expect(PROMPT)
        board.send("\r")
        board.expect(">>> ")
        board.send("while True: pass\r")
        board.expect("... ")
        board.send("\r")
        time.sleep(0.2)
        board.send("\x03")
        out = board.expect(">>> ")
        assert "KeyboardInterrupt" in out, out


def scenario_boot_truncated(velmora, run):
    """boot.py output beyond the capture limit: /boot_out.txt is 512 bytes with a closing marker,
    while the console still shows everything."""
    image = fresh_image(velmora, run)
    mcopy(image, b"for i in range(40):\n    print('line', i, '-' * 10)\n", "/boot.py")
    with Board(velmora, run, image) as board:
        board.expect("boot.py output:\r\n")
        board.expect("line 39 ----------\r\n")
        board.expect(PROMPT)
    data = mtype(image, "/boot_out.txt")
    assert len(data) == 512, len(data)
    assert data.endswith(b"[truncated due to length]\n"), data[-40:]


def scenario_line_editor(velmora, run):
    """The REPL's line editor: editing in the middle, backspace rules, UTF-8, history, Home with
    a long move, automatic indentation and tab completion, as the bytes the console receives."""
    image = fresh_image(velmora, run)
    with Board(velmora, run, image) as board:
        board.expect(PROMPT)
        board.send("\r")
        board.expect(">>> ")
        # Backspace on an empty line sends nothing; then 'abc', Left twice, 'X'.
        board.send("\x7f'abc'")
        assert board.expect("'abc'") == ""
        board.send("\x1b[D\x1b[D\x1b[DX")
        assert board.expect("Xbc'\b\b\b") == "\b\b\b"
        board.send("\r")
        assert board.expect(">>> ") == "\r\n'aXbc'\r\n"
        # Up recalls it; Home moves back 7 columns with one sequence; Down gives an empty line.
        board.send("\x1b[A")
        assert board.expect("'aXbc'") == ""
        board.send("\x1b[H")
        board.expect("\x1b[6D")
        board.send("\x1b[B")
        board.expect("\x1b[K")
        board.send("\x03")
        board.expect(">>> ")
        # A two-byte character appears only when whole; one backspace removes it.
        board.send("'\u00e9")
        board.expect("'\u00e9".encode().decode("latin-1"))
        board.send("\x7f")
        board.expect("\b\x1b[K")
        board.send("\u00fc'\r")
        assert board.expect(">>> ").endswith("'\u00fc'\r\n".encode().decode("latin-1"))
        # Automatic indentation after a colon, two levels inside, and the end of the block.
        board.send("if True:\r")
        board.expect("... ")
        board.expect("    ")
        board.send("if 1:\r")
        board.expect("... ")
        board.expect("        ")
        board.send("print('in')\r")
        board.expect("... ")
        board.send("\x7f\x7f")  # back to no indentation: the empty line ends the block
        board.send("\r")
        assert board.expect(">>> ").endswith("in\r\n")
        # Tab completion: a keyword start, then a name of __main__.
        board.send("impo\t")
        board.expect("rt ")
        board.send("\x03")
        board.expect(">>> ")
        board.send("unusual_name = 3\r")
        board.expect(">>> ")
        board.send("unusual_n\t")
        board.expect("ame")
        board.send("\r")
        assert board.expect(">>> ").endswith("\r\n3\r\n")


SCENARIOS = {
    "line_editor": scenario_line_editor,
    "boot_truncated": scenario_boot_truncated,
    "interrupt": scenario_interrupt,
    "repl_modes": scenario_repl_modes,
    "python_writes": scenario_python_writes,
    "first_boot": scenario_first_boot,
    "run_cycle": scenario_run_cycle,
    "boot_py": scenario_boot_py,
    "program_names": scenario_program_names,
    "settings_sizes": scenario_settings_sizes,
}


def main():
    velmora, name = sys.argv[1], sys.argv[2]
    for t in ("fsck.fat", "mdir", "mtype", "mcopy", "mdel", "mlabel"):
        if shutil.which(t) is None:
            print(f"{t} not installed")
            sys.exit(77)
    run = tempfile.mkdtemp(prefix="board-")
    try:
        SCENARIOS[name](velmora, run)
    except AssertionError as e:
        print(f"FAIL {name}: {e}")
        traceback.print_exc(file=sys.stdout)
        log = os.path.join(run, "velmora.log")
        print(f"(left in {run})")
        if os.path.exists(log):
            print(open(log).read()[-3000:])
        sys.exit(1)
    shutil.rmtree(run)
    print(f"ok {name}")


if __name__ == "__main__":
    main()
