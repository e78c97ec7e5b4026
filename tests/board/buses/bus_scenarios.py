#!/usr/bin/env python3
"""Scenarios of the board's buses against device models wired in the world file, driven and read
over the control channel.

usage: bus_scenarios.py VELMORA SCENARIO
"""
import os
import sys
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from velmora_sim import PROMPT, Board  # noqa: E402

SENSOR_WORLD = """
[i2c sensor]           # the temperature/humidity sensor on the Arduino header's I2C
bus = "LPI2C2"
address = 0x44
model = "sht"
temperature = 23.5
humidity = 40.25

[i2c eeprom]           # a register file on the mikroBUS I2C, preloaded
bus = "MIKROBUS_I2C"
address = 0x50
preload = "de ad be ef"
preload_at = 0x10
"""

SENSOR_PROGRAM = """
import board
import struct
from array import array
from orlitz_bus_device.i2c_device import I2CDevice

def scan(bus):
    while not bus.try_lock():
        pass
    try:
        return [hex(a) for a in bus.scan()]
    finally:
        bus.unlock()

print("LPI2C2", scan(board.I2C()), "LPI2C3", scan(board.MIKROBUS_I2C()), "LPI2C7", scan(board.DVP_20PIN_I2C()))
sensor = I2CDevice(board.I2C(), 0x44)

def reading():
    regs = bytearray(6)
    with sensor as dev:
        dev.write_then_readinto(bytes([0x00]), regs)
    t, h = struct.unpack(">hH", regs[2:6])
    return "id=%02x ready=%d t=%.2f h=%.2f" % (regs[0], regs[1] & 1, t / 100, h / 100)

print(reading())
input()
print(reading())
eeprom = I2CDevice(board.MIKROBUS_I2C(), 0x50)
with eeprom as dev:
    got = bytearray(4)
    dev.write_then_readinto(b"\\x10", got)
    print("eeprom", got.hex())
    dev.write(b"\\x20hello")
    dev.write(array("H", [0x2010, 0x3360, 0x5544, 0x7766]), start=1, end=3)  # bytes 2 to 5
    dev.write(b"0123456789", start=-3)                                   # the last three bytes
    dev.write(b"\\x40abcdef", end=-2)                                    # all but the last two
print("written")
input()
try:
    I2CDevice(board.I2C(), 0x44)
except ValueError as e:
    print("ValueError:", e)
"""


def scenario_i2c_sensor(velmora):
    with Board(velmora, program=SENSOR_PROGRAM, world=SENSOR_WORLD) as b:
        b.expect("LPI2C2 ['0x44'] LPI2C3 ['0x50'] LPI2C7 []\n")
        b.expect("id=5a ready=1 t=23.50 h=40.25\n")
        assert b.ok("i2c sensor get temperature") == "23.50"
        b.ok("i2c sensor set temperature -5.25")
        b.ok("i2c sensor set humidity 101")        # clamped to the sensor's range
        assert b.ok("i2c sensor read 2 4") == "fd f3 27 10"
        b.send("\r")
        b.expect("id=5a ready=1 t=-5.25 h=100.00\n")
        b.expect("eeprom deadbeef\n")
        b.expect("written\n")
        assert b.ok("i2c eeprom read 0x20 5") == "68 65 6c 6c 6f"
        assert b.ok("i2c eeprom read 0x60 3") == "33 44 55"   # pointer 0x60 from the array slice
        assert b.ok("i2c eeprom read 0x37 3") == "38 39 00"
        assert b.ok("i2c eeprom read 0x40 6") == "61 62 63 64 00 00"
        b.ok("i2c sensor write 0 0x11 0x22")       # the control channel writes any register
        assert b.ok("i2c sensor read 0 2") == "11 22"
        for bad in ("i2c nobody read 0", "i2c sensor read 300", "i2c sensor set pressure 1",
                    "i2c eeprom set temperature 3", "i2c sensor write 0 256"):
            assert b.command(bad).startswith("err "), bad
        b.ok("i2c sensor nack on")
        b.send("\r")
        b.expect("ValueError: No I2C device at address: 0x44\n")
        assert b.wait() == 0


def scenario_world_errors(velmora):
    """A world file the bus models refuse stops the board before the program runs."""
    cases = [
        ("[i2c a]\nbus = \"LPI2C9\"\naddress = 0x44\n", "unknown I2C bus"),
        ("[i2c a]\naddress = 0x44\nmodel = \"thermo\"\n", "unknown model"),
        ("[i2c a]\naddress = 0x05\n", "outside 0x08-0x77"),
        ("[i2c a]\naddress = 0x44\n[i2c b]\naddress = 0x44\n", "taken"),
        ("[i2c a]\naddress = 0x44\ncolour = 3\n", "unknown key"),
        ("[uart u]\nport = \"LPUART7\"\n", "unknown UART"),
        ("[sdcard c]\nimage = \"missing.img\"\n", "cannot attach"),
    ]
    for world, why in cases:
        with Board(velmora, program="print('ran')\n", world=world) as b:
            status = b.wait()
            err = open(os.path.join(b.dir, "stderr.txt")).read()
            assert status != 0 and "ran" not in b.output, (world, status, b.output)
            assert why in err, (world, err)


def scenario_uart_pty(velmora):
    """A UART wired as a pty: the link in the sim directory leads to a terminal whose bytes the
    board receives."""
    world = "[uart serial]\nport = \"LPUART2\"\nmode = \"pty\"\n"
    with Board(velmora, program="print('ready')\ninput()\n", world=world) as b:
        b.expect("ready\n")
        link = b.path("uart-LPUART2")
        assert os.path.islink(link), os.listdir(b.sim_dir)
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        try:
            os.write(fd, b"hello\x03")
            b.wait_until(lambda: b.ok("uart LPUART2 pending") == "6", what="the bytes on the UART")
        finally:
            os.close(fd)
        b.send("\r")
        assert b.wait() == 0


RELOAD_PROGRAM = """
import board
i2c = board.I2C()
print("bus", id(i2c) == id(board.ARDUINO_I2C()), hex(id(i2c)), "lock", i2c.try_lock())
"""


def scenario_bus_survives_reload(velmora):
    """The board's bus objects live in static memory: a soft reload finds the same object, and the
    next program can lock it although the last one ended holding the lock."""
    with Board(velmora, program=RELOAD_PROGRAM, world="[i2c s]\naddress = 0x44\nmodel = \"sht\"\n",
               mode="boot", timeout=60) as b:
        b.expect("bus True ")
        addr = b.expect(" lock True")
        b.expect(PROMPT)
        b.send("\x04")
        b.expect("soft reboot")
        b.expect("bus True ")
        again = b.expect(" lock True")
        assert again == addr, (addr, again)
        b.expect(PROMPT)


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


def main(argv):
    if len(argv) != 3 or argv[2] not in SCENARIOS:
        print(__doc__, "scenarios:", " ".join(SCENARIOS), file=sys.stderr)
        return 2
    try:
        SCENARIOS[argv[2]](argv[1])
    except AssertionError:
        traceback.print_exc()
        return 1
    print("ok", argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
