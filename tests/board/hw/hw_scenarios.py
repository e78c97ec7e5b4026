#!/usr/bin/env python3
"""Scenarios of the board's pins on the simulated board, wired and watched through its world.

usage: hw_scenarios.py VELMORA SCENARIO

Each scenario starts a board in a fresh directory with tools/velmora_sim.py (a world file, a sim
directory, the console on a pseudo-terminal), drives it over the control channel and checks the
console and the pin log. Times are checked only against generous bounds, so a loaded machine passes.
"""
import os
import shutil
import signal
import subprocess
import sys
import threading
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
from velmora_sim import Board  # noqa: E402

DONE = "\r\nCode done running.\r\n"


def scenario_button(velmora):
    """USER_SW2 held down in the world file reads as pressed; releasing it over the control
    channel is seen by the running code.py; the unwired USER_SW3 reads its pull-up."""
    world = "# USER_SW2 held down\n[pin P0_23]\nlevel = 0\n"
    program = (
        "import board, digitalio, time\n"
        "sw2 = digitalio.DigitalInOut(board.USER_SW2)\n"
        "sw2.switch_to_input(pull=digitalio.Pull.UP)\n"
        "sw3 = digitalio.DigitalInOut(board.USER_SW3)\n"
        "sw3.switch_to_input(pull=digitalio.Pull.UP)\n"
        "print('SW2', 'pressed' if not sw2.value else 'up', 'SW3', sw3.value)\n"
        "while not sw2.value:\n"
        "    time.sleep(0.01)\n"
        "print('SW2 released')\n"
    )
    with Board(velmora, program=program, world=world, mode="boot") as b:
        b.expect("code.py output:\r\n")
        assert b.expect("\r\n") == "SW2 pressed SW3 True", b.output
        assert b.ok("pin P0_23") == "0"
        assert b.ok("pin P0_23 mode") == "input pull-up"
        b.ok("pin P0_23 1")
        assert b.expect(DONE) == "SW2 released\r\n", b.output
        assert "kernel.log" in os.listdir(b.sim_dir)


def scenario_encoder_both_ways(velmora):
    """A knob on D9/D11 turned forwards and backwards over the control channel; the encoder counts
    whole detents, and a divisor of 1 counts every edge."""
    world = "[encoder knob]\na = P0_24\nb = P0_25\n"
    program = (
        "import board, rotaryio, sys\n"
        "enc = rotaryio.IncrementalEncoder(board.D9, board.D11)\n"
        "print('ready', enc.position)\n"
        "while True:\n"
        "    line = sys.stdin.readline().strip()\n"
        "    if line == 'div1':\n"
        "        enc.divisor = 1\n"
        "    if line == 'quit':\n"
        "        break\n"
        "    print('position', enc.position)\n"
    )
    with Board(velmora, program=program, world=world) as b:
        b.expect("ready 0\n")

        def position():
            b.send("p\n")
            return int(b.expect("\n").split()[-1])

        for steps, want in ((3, 3), (-5, -2), (1, -1), (0, -1), (40, 39), (-39, 0)):
            assert b.ok(f"encoder knob {steps}") == str(steps)
            assert position() == want, (steps, want, b.output)
        b.send("div1\n")
        b.expect("\n")
        b.ok("encoder knob 2")
        assert position() == 8, b.output
        b.ok("encoder knob -1")
        assert position() == 4, b.output
        b.send("quit\n")
        assert b.wait() == 0


def scenario_led_blink(velmora):
    """code.py blinks board.LED every 0.5 s: the pin log shows P0_10 set up as an output, then
    alternating levels about half a second apart."""
    program = (
        "import board, digitalio, time\n"
        "led = digitalio.DigitalInOut(board.LED)\n"
        "led.direction = digitalio.Direction.OUTPUT\n"
        "for i in range(6):\n"
        "    led.value = not led.value\n"
        "    time.sleep(0.5)\n"
        "print('blinked')\n"
    )
    with Board(velmora, program=program, mode="boot") as b:
        b.expect("code.py output:\r\n")
        assert b.expect(DONE, timeout=60) == "blinked\r\n", b.output
        log = [(t, v) for t, p, v in b.pin_log() if p == "P0_10"]
        # The status LED may use the pin before code.py; code.py's DigitalInOut starts as an input.
        start = max(k for k, (t, v) in enumerate(log) if v == "input")
        assert log[start + 1][1] == "output push-pull", log
        levels = [(t, v) for t, v in log[start + 2:] if isinstance(v, int)]
        # Switching to output drives the line low (it may first show the latch's old level), then
        # six toggles starting high.
        low = next(k for k, (t, v) in enumerate(levels) if v == 0)
        toggles = levels[low + 1:low + 7]
        assert [v for t, v in toggles] == [1, 0, 1, 0, 1, 0], log
        gaps = [b2[0] - a[0] for a, b2 in zip(toggles, toggles[1:])]
        assert all(480_000 <= g < 5_000_000 for g in gaps), gaps
        assert set(b.pin_levels("P0_10")) >= set(toggles)


def scenario_sleep_interrupt(velmora):
    """Ctrl-C ends a long time.sleep at once: the interrupt signal in a program run, the Ctrl-C
    key on the booted board's console."""
    program = (
        "import time\n"
        "print('sleeping')\n"
        "try:\n"
        "    time.sleep(float('inf'))\n"
        "except KeyboardInterrupt:\n"
        "    print('woken')\n"
    )
    with Board(velmora, program=program, world="") as b:
        b.expect("sleeping\n")
        b.proc.send_signal(signal.SIGINT)
        b.expect("woken\n")
        assert b.wait() == 0
    boot_program = "import time\nprint('sleeping')\ntime.sleep(3600)\nprint('not reached')\n"
    with Board(velmora, program=boot_program, mode="boot") as b:
        b.expect("sleeping\r\n")
        b.send("\x03")
        out = b.expect(DONE)
        assert "KeyboardInterrupt" in out and "not reached" not in out, out


def scenario_world_refused(velmora):
    """A bad world file stops the board before it starts, naming the file and line."""
    d = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"velmora-refused-{os.getpid()}")
    os.makedirs(d, exist_ok=True)
    try:
        world = os.path.join(d, "w.toml")
        with open(world, "w") as f:
            f.write("[pin P0_23]\nlevel = 0\n\n[pin P0_99]\nlevel = 1\n")
        prog = os.path.join(d, "p.py")
        with open(prog, "w") as f:
            f.write("print('ran')\n")
        for cmd in ([velmora, "--world", world, "--sim-dir", d + "/sim"],
                    [velmora, "run", "--world", world, prog]):
            p = subprocess.run(cmd, cwd=d, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            assert p.returncode == 2, (cmd, p.returncode, p.stdout, p.stderr)
            assert p.stdout == "", p.stdout
            want = f"velmora: {world}:4: a pin section is named by its pin, as in [pin P0_23]\n"
            assert p.stderr == want, p.stderr
        p = subprocess.run([velmora, "run", "--world", d + "/missing.toml", prog], cwd=d, capture_output=True,
                           text=True, timeout=60)
        assert p.returncode == 2 and "can't open the world file" in p.stderr, p.stderr
        assert not os.path.exists(os.path.join(d, "velmora-flash.img"))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def scenario_control_tool(velmora):
    """The command-line client reads and drives a running board; its status follows the reply.
    The kernel log lands in the sim directory."""
    tool = os.path.join(HERE, "..", "..", "..", "tools", "velmora_sim.py")
    program = (
        "import board, digitalio, microcontroller, sys\n"
        "uid = microcontroller.cpu.uid\n"
        "led = digitalio.DigitalInOut(board.GREEN_LED)\n"
        "led.switch_to_output(True)\n"
        "print('lit')\n"
        "sys.stdin.readline()\n"
    )
    with Board(velmora, program=program, world="[pin P4_00]\npull = down\n") as b:
        b.expect("lit\n")

        def cli(*words, stdin=None):
            p = subprocess.run([sys.executable, tool, b.sim_dir, *words], input=stdin, capture_output=True,
                               text=True, timeout=60)
            return p.returncode, p.stdout

        assert cli("pin", "P0_27") == (0, "ok 1\n")
        assert cli("pin", "P0_27", "mode") == (0, "ok output push-pull\n")
        assert cli("pin", "P4_00") == (0, "ok 0\n")
        assert cli("pin", "P7_00") == (1, "err no pin 'P7_00' (pins are P0_00 to P5_31)\n")
        assert cli(stdin="pin P4_00 1\npin P4_00\n\npin P4_00 release\npin P4_00\n") == (
            0, "ok\nok 1\nok\nok 0\n")
        b.send("\n")
        assert b.wait() == 0
        # The identifier source gives 16 of the 32 bytes: the kernel log says so.
        assert "UID shorter 16 than defined length 32\n" in b.kernel_log(), b.kernel_log()
        # Outputs stay in the sim directory; the socket goes when the run ends.
        assert sorted(os.listdir(b.sim_dir)) == ["kernel.log", "pins.log"], os.listdir(b.sim_dir)


def scenario_interrupt_masking(velmora):
    """While Python code holds interrupts disabled (nested twice, released once), the encoder's
    edges wait: the control command turning it does not complete, and the count stays. The last
    enable lets them in."""
    world = "[encoder knob]\na = P0_24\nb = P0_25\n"
    program = (
        "import board, microcontroller as mc, os, rotaryio, time\n"
        "enc = rotaryio.IncrementalEncoder(board.D9, board.D11)\n"
        "mc.disable_interrupts()\n"
        "mc.disable_interrupts()\n"
        "mc.enable_interrupts()\n"
        "print('masked')\n"
        "while 'go' not in os.listdir():\n"
        "    pass\n"
        "before = enc.position\n"
        "mc.enable_interrupts()\n"
        "time.sleep(0.2)\n"
        "print('before', before, 'after', enc.position)\n"
    )
    with Board(velmora, program=program, world=world) as b:
        b.expect("masked\n")
        replies = []
        turner = threading.Thread(target=lambda: replies.append(b.command("encoder knob 1")))
        turner.start()
        turner.join(0.5)
        assert turner.is_alive() and replies == [], replies
        open(os.path.join(b.dir, "go"), "w").close()
        turner.join(60)
        assert replies == ["ok 1"], replies
        assert b.expect("\n") == "before 0 after 1", b.output
        assert b.wait() == 0


def scenario_safe_mode(velmora):
    """microcontroller's two ways into safe mode: asking for it at the next reset and resetting,
    and enabling interrupts more often than disabling them. Nested masking is fine."""
    asked = (
        "import microcontroller as mc\n"
        "mc.disable_interrupts(); mc.disable_interrupts(); mc.enable_interrupts(); mc.enable_interrupts()\n"
        "print('balanced')\n"
        "mc.on_next_reset(mc.RunMode.NORMAL)\n"
        "mc.on_next_reset(mc.RunMode.SAFE_MODE)\n"
        "print('resetting')\n"
        "mc.reset()\n"
        "print('not reached')\n"
    )
    unbalanced = "import microcontroller as mc\nprint('unbalanced')\nmc.enable_interrupts()\nprint('not reached')\n"
    for program, reason in ((asked, "The program asked for safe mode at the next reset.\r\n"),
                            (unbalanced, "Interrupts were enabled more often than they were disabled.\r\n")):
        with Board(velmora, program=program, mode="boot") as b:
            b.expect("code.py output:\r\n")
            b.expect("You are in safe mode because:\r\n", timeout=60)
            b.expect(reason)
            assert "not reached" not in b.output, b.output
            # The board came back with its world: the control channel answers again.
            assert b.ok("pin P0_10 mode") in ("input", "output push-pull", "disconnected")


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


def main():
    velmora, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    if name in ("button", "led_blink", "sleep_interrupt") and shutil.which("mcopy") is None:
        print("mtools not installed")
        sys.exit(77)
    try:
        SCENARIOS[name](velmora)
    except AssertionError as e:
        print(f"FAIL {name}: {e}")
        traceback.print_exc(file=sys.stdout)
        sys.exit(1)
    print(f"ok {name}")


if __name__ == "__main__":
    main()
