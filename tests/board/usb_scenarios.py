#!/usr/bin/env python3
"""Scenarios of the board with the simulated computer on its USB port.

usage: usb_scenarios.py VELMORA SCENARIO

Each scenario boots the board (tools/velmora_sim.py) and drives the computer through the control
channel ("usb ..." commands) or through the folder it keeps on the drive (--usb-folder); the drive
image is checked with the outside FAT tools.
"""
import os
import select
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from velmora_sim import Board  # noqa: E402

DONE = "\r\nCode done running.\r\n"
TIMEOUT = 30


def tool(*cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} exited {p.returncode}:\n{out}")
    return out


def mdir_names(image, path="/"):
    names = set()
    for line in tool("mdir", "-a", "-b", "-i", image, "::" + path).splitlines():
        name = line.rstrip("/").rsplit("/", 1)[-1]
        if name not in ("", ".", ".."):
            names.add(name)
    return names


def hexdata(data):
    return data.hex()


def unhex(reply):
    return bytes.fromhex(reply.replace(" ", ""))


def attached(b):
    """Waits until the computer has enumerated the board."""
    b.wait_until(lambda: b.command("usb device").startswith("ok "), TIMEOUT, "the computer to attach")


def boot(program, folder=None, image=None, world=""):
    return Board(VELMORA, program=program, mode="boot", image=image, timeout=TIMEOUT, world=world,
                 args=("--usb-folder", folder) if folder else ())


def fresh_image_with(files):
    """A starter drive image with extra files put on it (mtools), in a directory of its own."""
    d = tempfile.mkdtemp(prefix="velmora-usb-")
    with Board(VELMORA, program=None, mode="boot", timeout=TIMEOUT) as b:
        image = os.path.join(d, "drive.img")
        os.rename(b.image, image)
    for path, data in files.items():
        src = os.path.join(d, "put.tmp")
        with open(src, "wb") as f:
            f.write(data)
        tool("mcopy", "-o", "-i", image, src, "::" + path)
        os.unlink(src)
    return image


# ---- Scenarios ----------------------------------------------------------------------------------

def scenario_enumeration():
    """The device as the computer reads it, byte for byte; the drive it mounts is the one mdir sees."""
    with boot("print('up')\n") as b:
        b.expect("up\r\n")
        attached(b)
        assert b.ok("usb device") == "12 01 00 02 ef 02 01 40 09 12 0c 00 04 04 01 02 00 01"
        # configuration value, attributes (bus-powered), 2 mA units, language, speed
        assert b.ok("usb config") == "1 0x80 100 0x0409 high"
        assert b.ok("usb strings") == "NXP Semiconductors|FRDM-MCXN947"
        assert b.ok("usb functions") == "cdc_acm_0 msc_0"
        log = open(b.path("usb.log")).read()
        assert 'disk "Zephyr  " "FlashDisk       " "0.00"' in log, log
        assert "capacity 16377 sectors, mounted" in log, log
        listing = set(n.rstrip("/") for n in b.ok("usb ls /").split())
        b.expect("Press any key")
        image = b.image
        b.stop(keep=True)
        tool("fsck.fat", "-n", image)
        assert listing == mdir_names(image), (listing, mdir_names(image))
    # Sector 0 as the computer reads it is the made-up partition table.
    image = fresh_image_with({"/boot.py": b"import usb_cdc\nusb_cdc.enable(console=False, data=True)\n"})
    with boot("print('data only')\n", image=image) as b:
        attached(b)
        assert b.ok("usb functions") == "cdc_acm_1 msc_0"
        b.wait_until(lambda: os.path.islink(b.path("usb_data")), TIMEOUT, "the data port's pty")
        assert not os.path.exists(b.path("usb_console"))
    # A full-speed controller that sees the cable: the device starts when it is plugged in.
    with boot("print('up')\n", world="[usb]\nspeed = full\nvbus_detect = 1\nplugged = 0\n") as b:
        b.expect("Press any key")
        time.sleep(0.5)
        assert b.command("usb device") == "err not attached"
        b.ok("usb plug")
        attached(b)
        assert b.ok("usb config") == "1 0x80 100 0x0409 full"
        assert b.ok("usb functions") == "cdc_acm_0 msc_0"
        b.ok("usb unplug")
        assert b.command("usb device") == "err not attached"


def scenario_folder_reload():
    """A save of code.py in the folder: one auto-reload, the new program's output, a clean drive."""
    folder = tempfile.mkdtemp(prefix="velmora-folder-")
    program = "import supervisor\nprint('run', supervisor.runtime.run_reason)\nwhile True:\n    pass\n"
    with boot(program, folder=folder) as b:
        b.expect("run supervisor.RunReason.STARTUP\r\n")
        attached(b)
        # The empty folder was filled from the drive.
        b.wait_until(lambda: os.path.exists(os.path.join(folder, "code.py")), TIMEOUT, "code.py in the folder")
        assert open(os.path.join(folder, "code.py")).read() == program
        assert os.path.exists(os.path.join(folder, "lib"))
        boot_out = b.ok("usb cat /boot_out.txt")
        with open(os.path.join(folder, "code.py"), "w") as f:
            f.write("import supervisor\nprint('edited', supervisor.runtime.run_reason)\n")
        b.expect("edited supervisor.RunReason.AUTO_RELOAD\r\n")
        assert b.ok("usb cat /boot_out.txt") == boot_out  # a reload does not run boot.py
        b.expect("Press any key")
        time.sleep(2)  # nothing more may come: one save, one reload
        b._drain()
        assert b.text.count("soft reboot") == 1, b.text
        # A new file in a new folder goes on the drive too, without a reload of code that is done.
        os.makedirs(os.path.join(folder, "lib", "pkg"))
        with open(os.path.join(folder, "lib", "pkg", "mod.py"), "w") as f:
            f.write("X = 1\n")
        b.wait_until(lambda: b.command("usb ls /lib/pkg") == "ok mod.py", TIMEOUT, "the new module on the drive")
        image = b.image
        b.stop(keep=True)
        tool("fsck.fat", "-n", image)
        assert subprocess.run(["mtype", "-i", image, "::/lib/pkg/mod.py"], stdout=subprocess.PIPE).stdout == b"X = 1\n"


def scenario_write_protection():
    """Python reads only while the computer writes; after remount the computer sees a protected medium."""
    probe = ("try:\n    open('/probe.txt', 'w')\nexcept OSError as e:\n    print('python', e.errno)\n"
             "else:\n    print('python wrote')\n")
    with boot(probe) as b:
        b.expect("python 30\r\n")
        attached(b)
        assert b.ok("usb wp") == "0"
        b.ok("usb put /from_host.txt " + hexdata(b"hello board\n"))
        assert unhex(b.ok("usb cat /from_host.txt")) == b"hello board\n"
    image = fresh_image_with({"/boot.py": b"import storage\nstorage.remount('/', readonly=False)\n"})
    program = probe + "with open('/made.txt', 'w') as f:\n    f.write('by python')\n"
    with boot(program, image=image) as b:
        b.expect("python wrote\r\n")
        attached(b)
        assert b.ok("usb wp") == "1"
        assert b.command("usb put /x.txt 00") == "err write-protected"
        # A computer that ignores the bit has its write refused, not silently dropped.
        reply = b.command("usb writesector 12000 " + hexdata(b"refused"))
        assert reply == "err DATA PROTECT at 12000", reply
        b.expect(DONE)
        out = tempfile.mkdtemp(prefix="velmora-out-")
        assert int(b.ok("usb copyout " + out)) >= 1
        assert open(os.path.join(out, "made.txt")).read() == "by python"
        image = b.image
        b.stop(keep=True)
        tool("fsck.fat", "-n", image)


def scenario_flash_fault():
    """A flash fault while the computer writes: MEDIUM ERROR for it, a clean volume after its retry."""
    with boot("print('idle')\n") as b:
        b.expect("Press any key")
        attached(b)
        data = (bytes(range(256)) * 2)[:400]  # fits a control line as hex
        # The drive's first page holds the boot sector and the FAT, which every file write changes:
        # its erase failing for as long as the fault lasts, and one program of the FAT failing.
        for n, fault in enumerate(("erase 0 -1", "program 0x200 1")):
            content = data[n:] + data[:n]
            b.ok("flash fault " + fault)
            reply = b.command("usb put /big.bin " + hexdata(content))
            assert reply.startswith("err MEDIUM ERROR"), (fault, reply)
            b.ok("flash clear")
            b.ok("usb put /big.bin " + hexdata(content))
            assert unhex(b.ok("usb cat /big.bin")) == content, fault
        image = b.image
        b.stop(keep=True)
        tool("fsck.fat", "-n", image)
        got = subprocess.run(["mtype", "-i", image, "::/big.bin"], stdout=subprocess.PIPE).stdout
        assert got == data[1:] + data[:1], len(got)


def scenario_damaged_drive():
    """Only a blank drive is formatted: a damaged or oversized volume is kept, and safe mode says why."""
    d = tempfile.mkdtemp(prefix="velmora-damaged-")
    whole = os.path.join(d, "whole.img")
    # A valid volume over the whole image: 8 sectors larger than the drive, whose last page is
    # the flash cache's scratch page.
    tool("mkfs.fat", "-C", whole, "8192")
    src = os.path.join(d, "keep.txt")
    with open(src, "w") as f:
        f.write("precious\n")
    tool("mcopy", "-i", whole, src, "::/keep.txt")
    bad = os.path.join(d, "bad.img")
    with open(whole, "rb") as f:
        content = bytearray(f.read())
    content[11] ^= 0x01  # bytes per sector 513
    with open(bad, "wb") as f:
        f.write(content)
    for image in (whole, bad):
        with open(image, "rb") as f:
            before = f.read()
        with boot(None, image=image) as b:
            out = b.expect("Press any key")
            assert "The drive holds a damaged file system." in out, out
            assert "Hello World!" not in out, out
            b.stop(keep=True)
        with open(image, "rb") as f:
            assert f.read() == before, image + " was changed"
    # A drive without a boot signature holds no volume: it gets the starter files.
    zeros = os.path.join(d, "zeros.img")
    with open(zeros, "wb") as f:
        f.write(bytes(8 * 1024 * 1024))
    with boot(None, image=zeros) as b:
        assert "Hello World!\r\n" in b.expect(DONE)
        b.stop(keep=True)
    tool("fsck.fat", "-n", zeros)


def scenario_serial_ports():
    """The REPL over the console pty; the data port carries every byte value both ways, 0x03 too."""
    boot_py = b"import usb_cdc\nusb_cdc.enable(console=True, data=True)\n"
    program = ("import usb_cdc\n"
               "d = usb_cdc.data\n"
               "print(type(d).__name__, d.connected, d.timeout, d.in_waiting, d.out_waiting)\n"
               "d.timeout = 0.00001\n"
               "d.write_timeout = 2\n"
               "print(d.timeout, d.write_timeout)\n"
               "for bad in (-1, 'x'):\n"
               "    try:\n"
               "        d.timeout = bad\n"
               "    except (ValueError, TypeError) as e:\n"
               "        print(type(e).__name__)\n"
               "d.write_timeout = None\n"
               "print(d.write_timeout)\n"
               "d.timeout = 0.25\n"
               "print(d.timeout, d.read(4))\n"
               "d.write(b'ready\\n')\n"
               "line = d.readline()\n"
               "print('line', line)\n"
               "while d.in_waiting < 3:\n"
               "    pass\n"
               "d.reset_input_buffer()\n"
               "print('reset', d.in_waiting)\n"
               "d.write(b'flood\\n')\n"
               "while d.in_waiting < 128:\n"
               "    pass\n"
               "for i in range(20000):\n"
               "    pass\n"
               "print('flooded', d.in_waiting, len(d.read(300)))\n"
               "d.write(b'go\\n')\n"
               "while True:\n"
               "    b = d.read(32)\n"
               "    if b == b'end':\n"
               "        break\n"
               "    d.write(b)\n"
               "print('echo done')\n")
    image = fresh_image_with({"/boot.py": boot_py})
    with boot(program, image=image) as b:
        b.expect("Serial True None 0 0\r\n")
        # Ticks of 100 us, rounded up.
        b.expect("0.0001 2.0\r\nValueError\r\nTypeError\r\nNone\r\n")
        b.expect("0.25 b''\r\n")
        attached(b)
        b.wait_until(lambda: os.path.islink(b.path("usb_data")), TIMEOUT, "the data port's pty")
        data = os.open(b.path("usb_data"), os.O_RDWR | os.O_NOCTTY)
        console = os.open(b.path("usb_console"), os.O_RDWR | os.O_NOCTTY)
        got = bytearray()

        def read_until(fd, want, buf):
            end = time.time() + TIMEOUT
            while want not in buf:
                r, _, _ = select.select([fd], [], [], max(0.0, end - time.time()))
                if not r:
                    raise AssertionError(f"no {want!r}; got {bytes(buf)!r}")
                buf += os.read(fd, 4096)
            at = buf.index(want) + len(want)
            head = bytes(buf[:at])
            del buf[:at]
            return head

        read_until(data, b"ready\n", got)
        os.write(data, b"first line\n")
        b.expect("line b'first line\\n'\r\n")
        os.write(data, b"xyz")
        b.expect("reset 0\r\n")
        # Bytes beyond the 128 the receive queue holds are dropped while the program does not read.
        read_until(data, b"flood\n", got)
        os.write(data, bytes(200))
        b.expect("flooded 128 128\r\n")
        read_until(data, b"go\n", got)
        payload = bytes(range(256))
        echoed = b""
        for at in range(0, len(payload), 32):
            chunk = payload[at:at + 32]
            os.write(data, chunk)
            want = bytearray()
            end = time.time() + TIMEOUT
            while len(want) < len(chunk) and time.time() < end:
                r, _, _ = select.select([data], [], [], 1)
                if r:
                    want += os.read(data, 4096)
            echoed += bytes(want)
        assert echoed == payload, echoed
        os.write(data, b"end")
        b.expect("echo done\r\n")
        # The console pty is the REPL's console too.
        con = bytearray()
        read_until(console, b"Press any key to enter the REPL", con)
        os.write(console, b"\r")
        read_until(console, b">>> ", con)
        os.write(console, b"print(6 * 7)\r")
        read_until(console, b"42\r\n", con)
        # Ctrl-C on the console port interrupts running code.
        os.write(console, b"while True: pass\r\r")
        time.sleep(0.3)
        os.write(console, b"\x03")
        read_until(console, b"KeyboardInterrupt", con)
        read_until(console, b">>> ", con)
        os.close(data)
        os.close(console)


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
