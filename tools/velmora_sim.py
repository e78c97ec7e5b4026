#!/usr/bin/env python3
"""Client of the simulated board's outside world: start a board with a world file, drive it over
its control channel, read what it shows in the sim directory.

Command line: send one command to a running board and print the reply line.

    tools/velmora_sim.py SIMDIR pin P0_10        ->  ok 1
    tools/velmora_sim.py SIMDIR encoder knob -3  ->  ok -3
    tools/velmora_sim.py SIMDIR                  ->  reads commands from stdin, one per line

The exit status is 0 when every reply is "ok ...", 1 when one is "err ...".

From Python (tests/board scenarios use this):

    from velmora_sim import Board
    world = "[pin P0_23]\\nlevel = 0\\n"
    with Board(VELMORA, program="import board\\n...", world=world) as b:   # `velmora run`
        b.expect("ready\\n")
        print(b.command("pin P0_10"))          # "ok 1"
        b.ok("encoder knob 2")                 # the value after "ok ", or AssertionError on "err"
        print(b.pin_levels("P0_10"))           # [(uptime_us, level), ...] from pins.log
        status = b.wait()                      # exit status of the program

    Board(VELMORA, program=..., world=..., mode="boot") boots the whole board instead, with the
    program as code.py on a fresh drive; its console is the same pseudo-terminal (expect/send).
"""
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty

PROMPT = "Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
# The board's status line is the terminal's title: a terminal shows it in its window bar, not among
# the text, so the console is matched without it (`text` keeps every byte).
TITLE = re.compile("\x1b\\]0;[^\x1b]*\x1b\\\\")


class Control:
    """A connection to the control socket of a running board. Reconnects when the board reboots."""

    def __init__(self, sock_path, timeout=20):
        self.path = sock_path
        self.timeout = timeout
        self.sock = None
        self.pending = b""

    def _connect(self):
        end = time.time() + self.timeout
        while True:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(self.path)
                s.settimeout(self.timeout)
                self.sock, self.pending = s, b""
                return
            except OSError:
                s.close()
                if time.time() > end:
                    raise AssertionError(f"no control socket at {self.path}")
                time.sleep(0.05)

    def command(self, line):
        """Sends one command line and returns the reply line ("ok ..." or "err ...")."""
        for attempt in (0, 1):
            if self.sock is None:
                self._connect()
            try:
                self.sock.sendall(line.encode() + b"\n")
                while b"\n" not in self.pending:
                    data = self.sock.recv(4096)
                    if not data:
                        raise ConnectionResetError("the board closed the control channel")
                    self.pending += data
                reply, self.pending = self.pending.split(b"\n", 1)
                return reply.decode()
            except (ConnectionError, BrokenPipeError):
                self.close()
                if attempt == 1:
                    raise
        raise AssertionError("unreachable")

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None


def read_pin_log(sim_dir):
    """The lines of pins.log as (uptime_us, pin, what): what is 0 or 1 for a level, else the mode text."""
    path = os.path.join(sim_dir, "pins.log")
    if not os.path.exists(path):
        return []
    events = []
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) < 3:
                continue  # a line being written
            what = parts[2]
            events.append((int(parts[0]), parts[1], int(what) if what in ("0", "1") else what))
    return events


class Board:
    """One simulated board in a fresh directory, with a world file and a sim directory.

    mode "run" runs `program` with `velmora run`; mode "boot" boots the board with `program` as
    code.py on a fresh drive (or on the drive image `image`, left as it is when program is None).
    The console (stdin and stdout) is a pseudo-terminal; stderr goes to `stderr.txt` in the directory.
    """

    def __init__(self, velmora, program=None, world="", mode="run", image=None, args=(), timeout=20):
        self.velmora = os.path.abspath(velmora)
        self.dir = tempfile.mkdtemp(prefix="velmora-sim-")
        self.sim_dir = os.path.join(self.dir, "sim")
        self.timeout = timeout
        self.text = ""  # every console byte so far (latin-1)
        self.seen = 0   # how far expect() has matched in screen()
        self.proc = None
        self.master = None
        self.world_path = os.path.join(self.dir, "world.toml")
        with open(self.world_path, "w") as f:
            f.write(world)
        cmd = [self.velmora]
        env = dict(os.environ)
        env.pop("VELMORA_LOG", None)
        env.pop("VELMORA_SIM_DIR", None)
        if mode == "run":
            path = os.path.join(self.dir, "code.py")
            with open(path, "w") as f:
                f.write(program or "")
            cmd += ["run", "--world", self.world_path, "--sim-dir", self.sim_dir, *args, path]
        elif mode == "boot":
            self.image = image or self.fresh_image()
            if program is not None:
                self.put_file("/code.py", program.encode())
            env["VELMORA_FLASH_IMAGE"] = self.image
            cmd += ["--world", self.world_path, "--sim-dir", self.sim_dir, *args]
        else:
            raise ValueError(f"mode must be 'run' or 'boot', not {mode!r}")
        self._start(cmd, env)
        self.control = Control(os.path.join(self.sim_dir, "control.sock"), timeout)

    def _start(self, cmd, env):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self.proc = subprocess.Popen(cmd, cwd=self.dir, env=env, stdin=slave, stdout=slave,
                                     stderr=self.stderr, close_fds=True)
        os.close(slave)

    def fresh_image(self):
        """A starter drive image, made by one boot of the board in this directory."""
        image = os.path.join(self.dir, "drive.img")
        env = dict(os.environ, VELMORA_FLASH_IMAGE=image, VELMORA_LOG=os.devnull)
        env.pop("VELMORA_SIM_DIR", None)
        self._start([self.velmora, "--sim-dir", os.path.join(self.dir, "sim-first-boot")], env)
        try:
            self.expect(PROMPT, timeout=self.timeout)
        finally:
            self._stop_process()
            self.text, self.seen = "", 0
        return image

    def put_file(self, path, data):
        """Writes a file onto the drive image (mtools) while the board is not running."""
        src = os.path.join(self.dir, "put.tmp")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run(["mcopy", "-o", "-i", self.image, src, "::" + path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        os.unlink(src)

    # ---- Control channel ----
    def command(self, line):
        """One control command; returns its reply line ("ok ..." or "err ...")."""
        return self.control.command(line)

    def ok(self, line):
        """One control command that must succeed; returns the reply after "ok" ("" when bare)."""
        reply = self.command(line)
        if reply != "ok" and not reply.startswith("ok "):
            raise AssertionError(f"{line!r} -> {reply!r}")
        return reply[3:]

    # ---- Sim directory ----
    def path(self, name):
        return os.path.join(self.sim_dir, name)

    def pin_log(self):
        """Every line of pins.log as (uptime_us, pin, level or mode text)."""
        return read_pin_log(self.sim_dir)

    def pin_levels(self, pin):
        """The levels an output pin took, in order, as (uptime_us, level)."""
        return [(t, v) for t, p, v in self.pin_log() if p == pin and v in (0, 1)]

    def kernel_log(self):
        path = self.path("kernel.log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def wait_until(self, condition, timeout=None, what="the condition"):
        """Polls `condition()` until it is true; returns its value."""
        end = time.time() + (timeout or self.timeout)
        while True:
            value = condition()
            if value:
                return value
            if time.time() > end:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.02)

    # ---- Console ----
    def _read_some(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:
            data = b""
        if not data:
            raise EOFError("the board went away; console so far:\n" + self.text)
        self.text += data.decode("latin-1")  # byte for byte: the raw modes send control bytes
        return True

    def screen(self):
        """The console as a terminal shows it: every byte but the status line."""
        return TITLE.sub("", self.text)

    def expect(self, want, timeout=None):
        """Waits for `want` on the console after the last match; returns the text in between."""
        end = time.time() + (timeout or self.timeout)
        while True:
            screen = self.screen()
            at = screen.find(want, self.seen)
            if at >= 0:
                between = screen[self.seen:at]
                self.seen = at + len(want)
                return between
            left = end - time.time()
            if left <= 0:
                raise AssertionError(f"no {want!r} on the console; after the last match:\n"
                                     f"{screen[self.seen:]!r}")
            try:
                self._read_some(left)
            except EOFError as e:
                raise AssertionError(str(e)) from None

    def send(self, keys):
        os.write(self.master, keys.encode() if isinstance(keys, str) else keys)

    def wait(self, timeout=None):
        """Waits for the board to exit, collecting its console; returns the exit status."""
        end = time.time() + (timeout or self.timeout)
        while self.proc.poll() is None or self._drain():
            if time.time() > end:
                raise AssertionError("the board did not exit; console:\n" + self.text)
            try:
                self._read_some(0.05)
            except EOFError:
                pass
        return self.proc.wait()

    def _drain(self):
        try:
            return self._read_some(0)
        except EOFError:
            return False

    @property
    def output(self):
        """The console so far, without the status line."""
        return self.screen()

    def _stop_process(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self.stderr.close()

    def stop(self, keep=False):
        """Stops the board and removes its directory (kept when `keep`, for a failure report)."""
        if hasattr(self, "control"):
            self.control.close()
        self._stop_process()
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *rest):
        if exc_type is not None:
            print(f"(board directory left in {self.dir})", file=sys.stderr)
        self.stop(keep=exc_type is not None)
        return False


def main(argv):
    if len(argv) < 1 or argv[0] in ("-h", "--help"):
        print(__doc__.split("\n\n")[1])
        return 2
    control = Control(os.path.join(argv[0], "control.sock"), timeout=5)
    lines = [" ".join(argv[1:])] if len(argv) > 1 else (l.strip() for l in sys.stdin)
    status = 0
    for line in lines:
        if not line:
            continue
        reply = control.command(line)
        print(reply, flush=True)
        if reply != "ok" and not reply.startswith("ok "):
            status = 1
    control.close()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
