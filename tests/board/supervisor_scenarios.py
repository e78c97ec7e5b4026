#!/usr/bin/env python3
"""Scenarios of the supervisor on the simulated board: safe mode, the status LED in pins.log,
auto-reload after a computer's write to the drive, the supervisor module across runs, the status
line, and a console that always answers.

usage: supervisor_scenarios.py VELMORA SCENARIO
"""
import base64
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import traceback
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from velmora_sim import Board  # noqa: E402

PROMPT = "Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
DONE = "\r\nCode done running.\r\n"
AUTO_ON = "Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n"
RELOADING = "\r\nCode stopped by auto-reload. Reloading soon.\r\n"
SAFE_HEADER = "Running in safe mode! Not running saved code.\r\n\r\nYou are in safe mode because:\r\n"
CRASH = "Velmora core code crashed hard. Whoops!\r\n"
SAFE_END = "\r\nPress reset to exit safe mode.\r\n"
LED = "P0_10"


def b64(data):
    return base64.b64encode(data).decode()


def repl(board):
    board.send("\r")
    board.expect(">>> ")


def run_line(board, line):
    """Types one line at the REPL; the output before the next prompt, without the echo."""
    board.send(line + "\r")
    out = board.expect(">>> ")
    assert out.startswith(line + "\r\n"), repr(out)
    return out[len(line) + 2:]


def make_image(velmora, run, files):
    """A starter drive in `run`, with `files` (path: bytes) put on it."""
    with Board(velmora, program="", mode="boot") as b:
        b.expect(PROMPT)
        image = os.path.join(run, "drive.img")
        shutil.copy(b.image, image)
    for path, data in files.items():
        subprocess.run(["mcopy", "-o", "-i", image, "-", "::" + path], input=data, check=True)
    return image


def idle_cpu(board, what):
    """The board, waiting, uses under 5% of a core."""
    before = cpu_seconds(board.proc.pid)
    time.sleep(2)
    used = cpu_seconds(board.proc.pid) - before
    assert used < 0.1, f"{what} used {used:.2f} s of processor time in 2 s"


def window_end(board):
    """When the start-up window released the LED."""
    return [t for t, pin, what in board.pin_log() if pin == LED and what == "disconnected"][0]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def lit_spans(board, since=0):
    """(start_us, length_us) of every time the LED was lit (pin driven low) after `since`."""
    spans, start = [], None
    for t, v in board.pin_levels(LED):
        if t < since:
            continue
        if v == 0 and start is None:
            start = t
        elif v == 1 and start is not None:
            spans.append((start, t - start))
            start = None
    return spans


# ---- Safe mode ----------------------------------------------------------------------------------

def scenario_safe_mode(velmora):
    """Each way into safe mode, with its explanation; the program does not run, the REPL does."""
    program = "print('program ran')\n"
    # The boot button (USER_SW3, P0_06) held down through the start-up window, from the world file.
    with Board(velmora, program=program, world="[pin P0_06]\nlevel = 0\n", mode="boot") as b:
        out = b.expect(PROMPT)
        assert "program ran" not in out and "code.py output" not in out, out
        assert "Auto-reload is off.\r\n" + SAFE_HEADER + "You pressed the button at start up.\r\n" + SAFE_END in out, out
        repl(b)
        assert run_line(b, "6 * 7") == "42\r\n"
        b.send("\x04")
        out = b.expect(PROMPT)
        assert "program ran" not in out, out
        # The LED blinks yellow three times per cycle in safe mode.
        t_prompt = b.pin_levels(LED)[-1][0]
        b.wait_until(lambda: len(lit_spans(b, t_prompt)) >= 3, timeout=10, what="three blinks")
        # A second fatal condition while in safe mode halts the board instead of resetting it.
        repl(b)
        b.send("import microcontroller; microcontroller.enable_interrupts()\r")
        b.wait_until(lambda: "Already in safe mode" in b.kernel_log(), what="the halt")
        log = b.kernel_log()
        assert "Reason: 5\n" in log and "Current safe mode: 17\n" in log, log
        b.send(b"\x1d")
        assert b.wait() == 0
        assert b.output.count("code.py output") == 0
    # A program asks for safe mode at the next reset.
    with Board(velmora, program="import microcontroller\nprint(microcontroller.on_next_reset("
               "microcontroller.RunMode.NORMAL))\n"
               "microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n"
               "microcontroller.reset()\n", mode="boot") as b:
        b.expect("code.py output:\r\nNone\r\n")
        out = b.expect(PROMPT)
        assert SAFE_HEADER + "The program asked for safe mode at the next reset.\r\n" + SAFE_END in out, out
        assert CRASH not in out
    # Interrupts enabled once more than disabled: the board resets into safe mode with a crash report.
    with Board(velmora, program="import microcontroller\nmicrocontroller.disable_interrupts()\n"
               "microcontroller.enable_interrupts()\nmicrocontroller.enable_interrupts()\n", mode="boot") as b:
        out = b.expect(PROMPT)
        want = (SAFE_HEADER + CRASH + "Interrupts were enabled more often than they were disabled.\r\n")
        assert want in out and "Please file an issue" in out and out.endswith(SAFE_END + "\r\n"), out
    # A blank flash with the button held: safe mode never formats the drive.
    run = tempfile.mkdtemp(prefix="velmora-sup-")
    try:
        image = os.path.join(run, "blank.img")
        with open(image, "wb") as f:
            f.write(b"\xff" * (8 * 1024 * 1024))
        with Board(velmora, world="[pin P0_06]\nlevel = 0\n", mode="boot", image=image) as b:
            out = b.expect(PROMPT)
            assert "The internal drive could not be mounted." in out, out
        with open(image, "rb") as f:
            assert f.read() == b"\xff" * (8 * 1024 * 1024), "the drive was written in safe mode"
    finally:
        shutil.rmtree(run, ignore_errors=True)


def scenario_interrupts_rebalanced(velmora):
    """A program that ends with interrupts masked leaves a board that still keeps time (the
    status pattern goes on) and answers."""
    with Board(velmora, program="import microcontroller\nmicrocontroller.disable_interrupts()\n"
               "microcontroller.disable_interrupts()\nprint('masked')\n", mode="boot") as b:
        b.expect("masked\r\n")
        b.expect(PROMPT)
        end_of_window = window_end(b)
        b.wait_until(lambda: len(lit_spans(b, end_of_window)) >= 2, timeout=15, what="two green cycles")
        repl(b)
        assert run_line(b, "6 * 7") == "42\r\n"


# ---- Status LED -------------------------------------------------------------------------------

def scenario_status_led(velmora):
    """The LED patterns in pins.log: the start-up window, one green blink after a normal end,
    two red blinks after an exception, white at the REPL; the pin is released between."""
    with Board(velmora, program="print('ok')\n", mode="boot") as b:
        b.expect(PROMPT)
        window = lit_spans(b)
        assert len(window) >= 4, window
        first4 = window[:4]
        # Yellow for the first 125 ms of every 250 ms of the one-second window.
        for start, length in first4:
            assert 80_000 <= length <= 200_000, first4
        periods = [b2[0] - a[0] for a, b2 in zip(first4, first4[1:])]
        assert all(200_000 <= p <= 320_000 for p in periods), periods
        log = b.pin_log()
        modes = [what for _, pin, what in log if pin == LED and what not in (0, 1)]
        assert modes[0] == "output push-pull" and "disconnected" in modes, modes
        t_end_window = window_end(b)
        # After the run: one blink of 100 ms, then a dark pause of five seconds.
        b.wait_until(lambda: len(lit_spans(b, t_end_window)) >= 2, timeout=15, what="two green cycles")
        spans = lit_spans(b, t_end_window)
        assert 60_000 <= spans[0][1] <= 200_000, spans
        assert 5_200_000 <= spans[1][0] - spans[0][0] <= 6_500_000, spans
        repl(b)
        levels = b.pin_levels(LED)
        assert levels[-1][1] == 0, "the LED is not lit at the REPL"
        b.send("\x04")
        b.expect(PROMPT)
    with Board(velmora, program="raise ValueError('no')\n", mode="boot") as b:
        b.expect(PROMPT)
        start = window_end(b)
        b.wait_until(lambda: len(lit_spans(b, start)) >= 2, timeout=10, what="red blinks")
        red = lit_spans(b, start)[:2]
        assert 300_000 <= red[1][0] - red[0][0] <= 500_000, red
    # Brightness 0 keeps the LED dark whatever the colour.
    with Board(velmora, program="import supervisor\nsupervisor.runtime.rgb_status_brightness = 0\n"
               "print(supervisor.runtime.rgb_status_brightness)\n", mode="boot") as b:
        b.expect("code.py output:\r\n0\r\n")
        b.expect(PROMPT)
        t_run = window_end(b)
        time.sleep(0.5)
        assert lit_spans(b, t_run + 1) == [] and all(v == 1 for t, v in b.pin_levels(LED) if t > t_run), \
            b.pin_levels(LED)


# ---- Auto-reload --------------------------------------------------------------------------------

def scenario_autoreload(velmora):
    """A computer's writes restart the program once, 750 ms after the last write; nothing restarts
    while the REPL runs or when auto-reload is off."""
    program = "import supervisor\nprint('run', supervisor.runtime.run_reason)\nwhile True:\n    pass\n"
    with Board(velmora, program=program, mode="boot") as b:
        b.expect("run supervisor.RunReason.STARTUP\r\n")
        assert b.ok("drive write /lib/a.txt " + b64(b"one")) == "3"
        b.expect(RELOADING)
        time.sleep(0.3)
        b.ok("drive write /lib/b.txt " + b64(b"two"))
        t_last = time.time()
        b.expect("soft reboot\r\n")
        assert time.time() - t_last >= 0.74, "the program restarted before the writes settled"
        b.expect("run supervisor.RunReason.AUTO_RELOAD\r\n")
        time.sleep(1.5)
        assert b.output.count("soft reboot") == 1, b.output
        assert b.ok("drive read /lib/b.txt") == b64(b"two")
        # At the REPL a write does not restart anything; Ctrl-D runs the new program.
        b.send("\x03")
        b.expect(PROMPT)
        repl(b)
        b.ok("drive write /code.py " + b64(b"import supervisor\nprint('new', supervisor.runtime.run_reason)\n"))
        time.sleep(1.5)
        assert run_line(b, "1 + 1") == "2\r\n"
        b.send("\x04")
        b.expect("new supervisor.RunReason.REPL_RELOAD\r\n")
        out = b.expect(PROMPT)
        assert AUTO_ON in out, out
        # Switched off by the program: the write neither stops it nor restarts it.
        b.ok("drive write /code.py " + b64(b"import supervisor\nsupervisor.runtime.autoreload = False\n"
                                              b"print(supervisor.runtime.autoreload)\n"))
        b.expect("False\r\n")
        out = b.expect(PROMPT)
        assert out.endswith("Auto-reload is off.\r\n\r\n"), out
        b.ok("drive write /lib/c.txt " + b64(b"three"))
        time.sleep(1.5)
        assert "soft reboot" not in b.output[b.seen:], b.output[b.seen:]


# ---- The supervisor module ------------------------------------------------------------------------

def scenario_supervisor_module(velmora):
    """set_next_code_file and get_previous_traceback across runs, reload(), and the module's checks."""
    program = (
        "import supervisor\n"
        "print('tb', repr(supervisor.get_previous_traceback()))\n"
        "try:\n"
        "    supervisor.set_next_code_file('other.py')\n"
        "except ValueError as e:\n"
        "    print('root', e)\n"
        "supervisor.set_next_code_file('other.py', working_directory='/lib', reload_on_success=True)\n"
        "supervisor.reload()\n"
    )
    run = tempfile.mkdtemp(prefix="velmora-sup-")
    try:
        image = make_image(velmora, run, {
            "/code.py": program.encode(),
            "/lib/other.py": b"import os\nprint('other in', os.getcwd())\nraise KeyError('k')\n",
        })
        next_code_runs(velmora, image)
    finally:
        shutil.rmtree(run, ignore_errors=True)


def next_code_runs(velmora, image):
    with Board(velmora, program=None, mode="boot", image=image) as b:
        b.expect("tb None\r\n")
        b.expect("root File not found\r\n")
        out = b.expect(DONE)
        # The reload runs the request at once.
        b.expect("soft reboot\r\n")
        b.expect("other.py output:\r\nother in /lib\r\n")
        out = b.expect(DONE)
        assert "KeyError: k" in out, out
        # The status line after the failed run: line, file and type.
        assert "\x1b]0;\xf0\x9f\x90\x8d3@other.py KeyError | " in b.text, repr(b.text)
        b.expect(PROMPT)
        b.send("\x04")
        b.expect("code.py output:\r\n")
        out = b.expect("root File not found\r\n")
        assert "'Traceback (most recent call last):\\n  File \"other.py\", line 3" in out and "KeyError: k" in out, out
        b.expect("soft reboot\r\n")
        b.expect("other.py output:\r\n")
        b.expect(PROMPT)
        repl(b)
        checks = [
            ("import supervisor", ""),
            ("supervisor.set_next_code_file(3)",
             "TypeError: filename must be of type str or None, not int\r\n"),
            ("supervisor.set_next_code_file('code.py', working_directory='/nowhere')",
             "ValueError: Invalid working_directory\r\n"),
            ("supervisor.set_next_code_file('/lib/missing.py')", "ValueError: File not found\r\n"),
            ("supervisor.set_next_code_file(None)", ""),
            ("supervisor.runtime.rgb_status_brightness = 300",
             "ValueError: brightness must be 0-255\r\n"),
            ("print(supervisor.get_setting('NOPE', 5))", "5\r\n"),
            ("print(0x1FFE0000 < supervisor.ticks_ms() < 0x1FFFFFFF or supervisor.ticks_ms() < 0x10000)",
             "True\r\n"),
            ("print(supervisor.RunReason.SUPERVISOR_RELOAD, supervisor.SafeModeReason)",
             "supervisor.RunReason.SUPERVISOR_RELOAD None\r\n"),
            ("print(supervisor.status_bar.console, supervisor.runtime.usb_connected)", "True False\r\n"),
        ]
        for line, want in checks:
            got = run_line(b, line)
            assert got.endswith(want), (line, got)
        # The request for None cleared the earlier one: the next run is code.py again.
        b.ok("drive write /code.py " + b64(b"import supervisor\nprint('reason', supervisor.runtime.run_reason)\n"
                                              b"supervisor.reload()\nprint('not here')\n"))
        b.send("\x04")
        b.expect("reason supervisor.RunReason.REPL_RELOAD\r\n")
        out = b.expect("soft reboot\r\n")
        assert out.endswith(DONE) and "not here" not in out and "auto-reload" not in out, out
        b.expect("reason supervisor.RunReason.SUPERVISOR_RELOAD\r\n")


def scenario_next_code_sticky(velmora):
    """A request with sticky_on_success stays in force while its runs end normally and across
    an auto-reload, and is dropped when a run ends with an error."""
    program = ("import supervisor\nprint('code runs')\n"
               "supervisor.set_next_code_file('a.py', sticky_on_success=True)\nsupervisor.reload()\n")
    run = tempfile.mkdtemp(prefix="velmora-sup-")
    try:
        image = make_image(velmora, run, {"/code.py": program.encode(), "/a.py": b"print('a one')\n"})
        sticky_runs(velmora, image)
    finally:
        shutil.rmtree(run, ignore_errors=True)


def sticky_runs(velmora, image):
    with Board(velmora, program=None, mode="boot", image=image) as b:
        b.expect("code runs\r\n")
        b.expect("soft reboot\r\n")
        b.expect("a.py output:\r\na one\r\n")
        b.expect(PROMPT)
        b.send("\x04")
        b.expect("a.py output:\r\na one\r\n")
        b.expect(PROMPT)
        b.ok("drive write /a.py " + b64(b"print('a two')\nraise ValueError('end')\n"))
        b.expect("a.py output:\r\na two\r\n")
        b.expect("ValueError: end\r\n")
        b.expect(PROMPT)
        b.send("\x04")
        out = b.expect("code runs\r\n")
        assert "a.py output" not in out, out


# ---- The console ----------------------------------------------------------------------------------

def scenario_console_keys(velmora):
    """Every key reaches the board as its byte: 0x03 interrupts a running program and a REPL
    line; Ctrl-\\ and Ctrl-Z do nothing to the board; Ctrl-C in the raw REPL is harmless; 0xFF
    is an ordinary byte; the REPL's wait uses no processor time."""
    # A program run on a raw console: 0x03 interrupts it as on the board.
    with Board(velmora, program="import time\nprint('sleeping')\ntry:\n    time.sleep(100)\n"
               "except KeyboardInterrupt:\n    print('woken')\n") as b:
        b.expect("sleeping\n")
        time.sleep(0.2)
        b.send(b"\x03")
        b.expect("woken\n")
        assert b.wait() == 0
    with Board(velmora, program="print('looping')\nwhile True:\n    pass\n", mode="boot") as b:
        b.expect("looping\r\n")
        time.sleep(0.3)
        b.send(b"\x03")
        out = b.expect(DONE)
        assert "KeyboardInterrupt" in out, out
        b.expect(PROMPT)
        idle_cpu(b, "the wait for a key")
        repl(b)
        b.send("while True: pass\r")
        b.expect("... ")
        b.send("\r")
        time.sleep(0.3)
        b.send(b"\x03")
        out = b.expect(">>> ")
        assert "KeyboardInterrupt" in out, out
        b.send(b"\x1c\x1a")
        assert run_line(b, "6 * 7") == "42\r\n"
        assert b.proc.poll() is None
        b.send(b"1\xff")
        b.expect("1\xff")
        b.send(b"\x7f+1\r")
        assert b.expect(">>> ").endswith("2\r\n")
        b.send(b"\x01")
        b.expect("raw REPL; CTRL-B to exit\r\n>")
        b.send(b"\x03print(5)\x04")
        assert b.expect(">") == "OK5\r\n\x04\x04"
        b.send(b"\x02")
        b.expect(">>> ")
        idle_cpu(b, "the REPL's wait")
        # The line editor moves over whole characters.
        b.send("'\u00e9\u00e9'".encode())
        b.send(b"\x1b[D\x1b[DX\r")
        assert b.expect(">>> ").endswith("'\u00e9X\u00e9'\r\n".encode().decode("latin-1"))


def scenario_console_end(velmora):
    """End of console input powers the board off cleanly, drive flushed; so do Ctrl-] and SIGTERM."""
    run = tempfile.mkdtemp(prefix="velmora-sup-")
    try:
        image = make_image(velmora, run, {"/code.py": b"import time\nfor i in range(3):\n    print('tick', i)\n"
                                                      b"    time.sleep(0.3)\n"})
        env = dict(os.environ, VELMORA_FLASH_IMAGE=image, VELMORA_SIM_DIR=os.path.join(run, "sim"))
        env.pop("VELMORA_LOG", None)
        # A pipe run dry: the program runs on to its end, then the board powers off at the wait for
        # a key.
        p = subprocess.run([velmora], cwd=run, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        out = p.stdout.decode("latin-1")
        assert p.returncode == 0, (p.returncode, out, p.stderr)
        assert out.count("code.py output:") == 1 and "soft reboot" not in out, out
        assert "tick 2\r\n" in out and out.endswith(DONE), out
        # Input that ends at the REPL.
        p = subprocess.run([velmora], cwd=run, env=env, input=b"\r6*7\r", stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        out = p.stdout.decode("latin-1")
        assert p.returncode == 0 and "6*7\r\n42\r\n>>> " in out and "soft reboot" not in out, out
        # A program that writes the drive, stopped from outside before the delayed write-back.
        subprocess.run(["mcopy", "-o", "-i", image, "-", "::/boot.py"], input=b"import storage\n"
                       b"storage.remount('/', readonly=False)\n", check=True)
        subprocess.run(["mcopy", "-o", "-i", image, "-", "::/code.py"], input=b"with open('/w.txt', 'w') as f:\n"
                       b"    f.write('kept')\nprint('written')\nwhile True:\n    pass\n", check=True)
        for stop in ("sigterm", "sigint", "quit key"):
            master, slave = pty.openpty()
            tty.setraw(slave)
            proc = subprocess.Popen([velmora], cwd=run, env=env, stdin=slave, stdout=slave,
                                    stderr=subprocess.DEVNULL, close_fds=True)
            os.close(slave)
            text = b""
            end = time.time() + 30
            while b"written" not in text and time.time() < end:
                if select.select([master], [], [], 1)[0]:
                    text += os.read(master, 4096)
            assert b"written" in text, text
            if stop == "sigterm":
                proc.send_signal(signal.SIGTERM)
            elif stop == "sigint":
                proc.send_signal(signal.SIGINT)
            else:
                os.write(master, b"\x1d")
            assert proc.wait(20) == 0, stop
            os.close(master)
            got = subprocess.run(["mtype", "-i", image, "::/w.txt"], stdout=subprocess.PIPE, check=True).stdout
            assert got == b"kept", (stop, got)
            subprocess.run(["mdel", "-i", image, "::/w.txt"], check=True)
            subprocess.run(["fsck.fat", "-n", image], check=True, stdout=subprocess.DEVNULL)
        # An image that cannot be used: the board refuses to start.
        p = subprocess.run([velmora], cwd=run, env=dict(env, VELMORA_FLASH_IMAGE=run), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        assert p.returncode == 1 and b"can't use flash image" in p.stderr and p.stdout == b"", p
    finally:
        shutil.rmtree(run, ignore_errors=True)


def scenario_terminal(velmora):
    """On a terminal left as the user's shell has it (echo, line editing and signal keys on), the
    board puts it in raw mode: Ctrl-C, Ctrl-\\ and Ctrl-Z reach the board as bytes; Ctrl-] powers
    off and gives the terminal back as it was."""
    run = tempfile.mkdtemp(prefix="velmora-sup-")
    try:
        image = make_image(velmora, run, {"/code.py": b"print('looping')\nwhile True:\n    pass\n"})
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        assert before[3] & termios.ISIG and before[3] & termios.ICANON
        env = dict(os.environ, VELMORA_FLASH_IMAGE=image, VELMORA_SIM_DIR=os.path.join(run, "sim"))
        proc = subprocess.Popen([velmora], cwd=run, env=env, stdin=slave, stdout=slave,
                                stderr=subprocess.DEVNULL, close_fds=True)
        text = b""

        def expect(want):
            nonlocal text
            end = time.time() + 30
            while want not in text:
                assert time.time() < end, (want, text)
                if select.select([master], [], [], 1)[0]:
                    text += os.read(master, 4096)
            at = text.index(want) + len(want)
            between, text = text[:at], text[at:]
            return between

        expect(b"looping\r\n")
        time.sleep(0.3)
        os.write(master, b"\x03")
        assert b"KeyboardInterrupt" in expect(PROMPT.encode())
        os.write(master, b"\x1c")  # a key in the wait loop: the REPL
        expect(b">>> ")
        os.write(master, b"\x1a\r")
        assert expect(b">>> ") == b"\r\n>>> "
        os.write(master, b"6*7\r")
        got = expect(b">>> ")
        assert got == b"6*7\r\n42\r\n>>> ", got
        assert proc.poll() is None
        os.write(master, b"\x1d")
        assert proc.wait(20) == 0
        after = termios.tcgetattr(slave)
        assert after[3] == before[3] and after[0] == before[0], "the terminal was not given back"
        os.close(slave)
        os.close(master)
    finally:
        shutil.rmtree(run, ignore_errors=True)


def scenario_raw_paste_flood(velmora):
    """A host that sends a long raw paste without waiting for the window loses no byte; a
    SystemExit value cannot pose as the reload flag; a flood of keys does not hold up Ctrl-C."""
    with Board(velmora, program="import sys\nprint('exiting')\nsys.exit(0x800 | 3)\n", mode="boot") as b:
        b.expect("exiting\r\n")
        out = b.expect(">>> ")
        assert "soft reboot" not in out and PROMPT not in out, out
        b.send(b"\x01")
        b.expect("raw REPL; CTRL-B to exit\r\n>")
        b.send(b"\x05A\x01")
        b.expect("R\x01\x80\x00\x01")
        lines = [f"v{i} = {i} * 3\n" for i in range(400)]
        source = "".join(lines) + "print(sum([" + ", ".join(f"v{i}" for i in range(0, 400, 7)) + "]))\n"
        assert len(source) > 4000
        b.send(source.encode() + b"\x04")
        out = b.expect("\x04>", timeout=60)
        want = sum(i * 3 for i in range(0, 400, 7))
        assert f"{want}\r\n" in out and "Error" not in out, repr(out[-300:])
    # Typed at a program that never reads, the keys fill the queue; Ctrl-C still gets through.
    with Board(velmora, program="print('looping')\nwhile True:\n    pass\n", mode="boot") as b:
        b.expect("looping\r\n")
        b.send(b"x" * 3000)
        time.sleep(0.5)
        b.send(b"\x03")
        out = b.expect(DONE)
        assert "KeyboardInterrupt" in out, out
        assert "dropping input" in b.kernel_log()


def scenario_board_ram(velmora):
    """A heap size beyond the board's RAM in settings.toml falls back to the default heap."""
    run = tempfile.mkdtemp(prefix="velmora-sup-")
    try:
        image = make_image(velmora, run, {
            "/settings.toml": b"VELMORAFS_HEAP_START_SIZE = 2000000000\n",
            "/code.py": b"import gc\nprint('heap', gc.mem_free() + gc.mem_alloc() < 400000)\n",
        })
        with Board(velmora, program=None, mode="boot", image=image) as b:
            b.expect("heap True\r\n")
            b.expect(PROMPT)
    finally:
        shutil.rmtree(run, ignore_errors=True)


SCENARIOS = {
    "safe_mode": scenario_safe_mode,
    "interrupts_rebalanced": scenario_interrupts_rebalanced,
    "status_led": scenario_status_led,
    "autoreload": scenario_autoreload,
    "supervisor_module": scenario_supervisor_module,
    "next_code_sticky": scenario_next_code_sticky,
    "console_keys": scenario_console_keys,
    "console_end": scenario_console_end,
    "board_ram": scenario_board_ram,
    "terminal": scenario_terminal,
    "raw_paste_flood": scenario_raw_paste_flood,
}


def main():
    velmora, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    for t in ("fsck.fat", "mtype", "mcopy", "mdel"):
        if shutil.which(t) is None:
            print(f"{t} not installed")
            sys.exit(77)
    try:
        SCENARIOS[name](velmora)
    except AssertionError as e:
        print(f"FAIL {name}: {e}")
        traceback.print_exc(file=sys.stdout)
        sys.exit(1)


if __name__ == "__main__":
    main()
