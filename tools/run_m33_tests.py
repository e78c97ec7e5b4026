#!/usr/bin/env python3
"""Runs the Python test programs on the emulated Cortex-M33 (qemu-system-arm, machine mps2-an505)
and compares each program's output and exit status with the host build's.

usage: run_m33_tests.py VELMORA VELMORA_M33_ELF TESTS_DIR [--jobs N] [NAME...]

Each program runs with the options of its `# options:` header (else the corpus defaults), on a
drive that holds its directory: a FAT image made with mtools, one per directory and copied fresh
for every program, so programs that import or open files find them. Programs that use a module of
the board's peripherals are skipped. tests/m33/known_differences.txt lists programs whose output
may differ, one `area/name: reason` per line.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_pytest  # noqa: E402

# Modules with a hardware layer: not part of the emulated board's firmware.
HARDWARE_MODULES = {
    "board", "microcontroller", "digitalio", "rotaryio", "busio", "orlitz_bus_device", "sdcardio",
    "time", "supervisor", "usb_cdc", "displayio", "busdisplay", "fourwire", "i2cdisplaybus",
    "terminalio", "fontio", "vectorio", "tilepalettemapper", "audiocore", "audiomixer", "synthio",
    "audiodelays", "audiofilters", "audiofreeverb", "audiobusio", "audiomp3", "bitmaptools",
    "bitmapfilter", "gifio", "jpegio", "lvfontio", "framebufferio", "epaperdisplay",
    "sharpdisplay",
}
IMPORT_RE = re.compile(r"^\s*(?:import|from)\s+([A-Za-z_][\w]*)", re.M)
QEMU_TIMEOUT = 120


def needs_hardware(src):
    with open(src, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return any(m.group(1) in HARDWARE_MODULES for m in IMPORT_RE.finditer(text))


def make_image(directory, path):
    subprocess.run(["mkfs.fat", "-C", "-n", "M33TEST", path, "16384"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    entries = [os.path.join(directory, e) for e in sorted(os.listdir(directory))
               if e != "__pycache__"]
    if entries:
        subprocess.run(["mcopy", "-s", "-Q", "-i", path] + entries + ["::"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, MTOOLS_NO_VFAT="0"))


def run_host(velmora, src, options):
    p = subprocess.run([os.path.abspath(velmora), "run"] + options + [os.path.basename(src)],
                       cwd=os.path.dirname(src), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=dict(os.environ, VELMORA_LOG=os.devnull), timeout=QEMU_TIMEOUT)
    return p.returncode, p.stdout


def run_m33(elf, image, src, options):
    args = ["velmora-m33"] + options + ["--disk", image, os.path.basename(src)]
    config = "enable=on,target=native," + ",".join("arg=" + a for a in args)
    try:
        p = subprocess.run(["qemu-system-arm", "-M", "mps2-an505", "-nographic", "-monitor", "none",
                            "-serial", "none", "-kernel", elf, "-semihosting-config", config],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=QEMU_TIMEOUT,
                           stdin=subprocess.DEVNULL)
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired:
        return -1, b"(timed out)\n"


def one(velmora, elf, src, images, tmp):
    _, options = run_pytest.header(src)
    image = os.path.join(tmp, os.path.basename(src) + ".img")
    shutil.copyfile(images[os.path.dirname(src)], image)
    host = run_host(velmora, src, options)
    m33 = run_m33(elf, image, src, options)
    os.unlink(image)
    return src, host, m33


def main():
    args = sys.argv[1:]
    jobs = os.cpu_count() or 2
    if "--jobs" in args:
        i = args.index("--jobs")
        jobs = int(args[i + 1])
        del args[i:i + 2]
    velmora, elf, tests_dir = args[:3]
    only = set(args[3:])
    tests_dir = os.path.abspath(tests_dir)
    known = {}
    known_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "m33",
                              "known_differences.txt")
    if os.path.exists(known_path):
        with open(known_path) as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    name, _, reason = line.partition(":")
                    known[name.strip()] = reason.strip()
    programs = []
    for area in sorted(os.listdir(tests_dir)):
        d = os.path.join(tests_dir, area)
        if not os.path.isdir(d):
            continue
        for f in sorted(os.listdir(d)):
            if f.endswith(".py"):
                name = area + "/" + f[:-3]
                if only and name not in only:
                    continue
                programs.append(os.path.join(d, f))
    skipped = [p for p in programs if needs_hardware(p)]
    programs = [p for p in programs if p not in skipped]
    tmp = tempfile.mkdtemp(prefix="velmora-m33-")
    failed = []
    same = differ_known = 0
    try:
        images = {}
        for d in sorted({os.path.dirname(p) for p in programs}):
            images[d] = os.path.join(tmp, os.path.basename(d) + ".dir.img")
            make_image(d, images[d])
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            futures = [pool.submit(one, velmora, elf, p, images, tmp) for p in programs]
            for fut in concurrent.futures.as_completed(futures):
                src, host, m33 = fut.result()
                name = os.path.relpath(src, tests_dir)[:-3]
                if host == m33:
                    same += 1
                elif name in known:
                    differ_known += 1
                else:
                    failed.append((name, host, m33))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for name, host, m33 in sorted(failed):
        print(f"DIFFERS {name}: host status {host[0]}, m33 status {m33[0]}")
        hl, ml = host[1].decode("utf-8", "replace").splitlines(), m33[1].decode("utf-8", "replace").splitlines()
        for i in range(max(len(hl), len(ml))):
            a = hl[i] if i < len(hl) else "<end>"
            b = ml[i] if i < len(ml) else "<end>"
            if a != b:
                print(f"  line {i + 1}: host {a[:100]!r}\n           m33  {b[:100]!r}")
                break
    print(f"m33: {same} programs with the host's output, {differ_known} known differences, "
          f"{len(failed)} differing, {len(skipped)} skipped (board hardware)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
