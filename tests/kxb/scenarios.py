#!/usr/bin/env python3
"""Compiled modules on `velmora run`: the import order of a .kxb next to a .py, tracebacks from
compiled code, the header checks, and damaged files (every truncation, and bit flips) that must end
in the loader's ValueError or a normal run, never a crash.

usage: scenarios.py VELMORA
"""
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

VELMORA = os.path.abspath(sys.argv[1])
failures = []


def run(args, cwd, timeout=30):
    p = subprocess.run([VELMORA] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=dict(os.environ, VELMORA_LOG=os.devnull), timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def compile_to(d, src_name, text, out_name):
    """Compiles text (saved as src_name) to out_name, then removes the source."""
    write(os.path.join(d, src_name), text)
    status, out = run(["compile", src_name, "-o", out_name], d)
    assert status == 0, out
    os.unlink(os.path.join(d, src_name))


def expect(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def import_order(d):
    compile_to(d, "mod.py", "print('compiled')\nwho = 'kxb'\n", "mod.kxb")
    write(os.path.join(d, "mod.py"), "print('source')\nwho = 'py'\n")
    write(os.path.join(d, "main.py"), "import mod\nprint(mod.who, mod.__file__)\n")
    expect("source wins over compiled", run(["run", "main.py"], d), (0, "source\npy mod.py\n"))
    os.unlink(os.path.join(d, "mod.py"))
    expect("compiled without source", run(["run", "main.py"], d), (0, "compiled\nkxb mod.kxb\n"))
    os.mkdir(os.path.join(d, "pkg"))
    compile_to(os.path.join(d, "pkg"), "__init__.py", "from . import sub\nname = 'pkg:' + sub.x\n",
               "__init__.kxb")
    compile_to(os.path.join(d, "pkg"), "sub.py", "x = 'sub'\n", "sub.kxb")
    write(os.path.join(d, "main.py"), "import pkg\nprint(pkg.name, pkg.__file__)\n")
    expect("compiled package", run(["run", "main.py"], d), (0, "pkg:sub pkg/__init__.kxb\n"))


def rewrite_needs_output(d):
    compile_to(d, "m.py", "x = 1\n", "m.kxb")
    status, out = run(["compile", "m.kxb"], d)
    expect("reloading a .kxb without -o", (status, os.path.exists(os.path.join(d, "m.kxb.kxb"))), (2, False))


def tracebacks(d):
    src = "def f(x):\n    y = x + 1\n    return g(y)\n\ndef g(y):\n    raise ValueError(y)\n"
    write(os.path.join(d, "tb.py"), src)
    write(os.path.join(d, "main.py"), "import tb\ntb.f(41)\n")
    from_source = run(["run", "main.py"], d)
    status, out = run(["compile", "tb.py"], d)
    assert status == 0, out
    os.unlink(os.path.join(d, "tb.py"))
    expect("traceback through compiled code", run(["run", "main.py"], d), from_source)
    expect("traceback lines", "line 3, in f" in from_source[1] and "line 6, in g" in from_source[1], True)


def headers(d):
    compile_to(d, "good.py", "print('good')\n", "good.kxb")
    with open(os.path.join(d, "good.kxb"), "rb") as f:
        good = f.read()
    cases = [
        (b"K" + good[1:], "ValueError: Kestrix .kxb file; use Velmora kxb-cross"),
        (good[:1] + b"\x05" + good[2:], "ValueError: incompatible .kxb file"),
        (good[:2] + bytes([3 | (2 << 2)]) + good[3:], "ValueError: native code in .kxb unsupported"),
        (good[:2] + bytes([1 | (2 << 2)]) + good[3:], "ValueError: incompatible .kxb file"),
        (good[:2] + b"\x40" + good[3:], "ValueError: incompatible .kxb file"),
        (good[:3] + b"\x20" + good[4:], "ValueError: incompatible .kxb file"),
        (b"", "ValueError: incompatible .kxb file"),
    ]
    write(os.path.join(d, "main.py"),
          "try:\n    import bad\nexcept ValueError as e:\n    print('ValueError:', e)\n")
    for i, (data, want) in enumerate(cases):
        with open(os.path.join(d, "bad.kxb"), "wb") as f:
            f.write(data)
        expect(f"header case {i}", run(["run", "main.py"], d), (0, want + "\n"))
    # A function-table constant has no meaning in a bytecode file.
    compile_to(d, "c.py", "x = 1.5\n", "c.kxb")
    with open(os.path.join(d, "c.kxb"), "rb") as f:
        data = bytearray(f.read())
    at = data.index(b"\x08\x03" + b"1.5")  # the FLOAT constant's type byte
    data[at] = 0
    with open(os.path.join(d, "bad.kxb"), "wb") as f:
        f.write(data)
    expect("function table constant", run(["run", "main.py"], d), (0, "ValueError: incompatible .kxb file\n"))


SAMPLE = """\
import sys
class Counter:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        for i in range(self.n):
            yield i * 2
def total(xs, *, scale=1.5):
    try:
        return sum(xs) * scale
    finally:
        pass
with open("out.txt", "w") as f:
    f.write("x")
for i in Counter(3):
    if i > 2:
        break
print(total(Counter(4)), (1, 2.5, "s", b"b", None, 10**20), {"k": [i for i in range(3)]})
"""


def damaged(d):
    compile_to(d, "sample.py", SAMPLE, "sample.kxb")
    with open(os.path.join(d, "sample.kxb"), "rb") as f:
        good = f.read()
    status, out = run(["run", "sample.kxb"], d)
    expect("sample runs", status, 0)

    def one(args):
        kind, data, idx = args
        sub = os.path.join(d, f"{kind}{idx}")
        os.mkdir(sub)
        with open(os.path.join(sub, "p.kxb"), "wb") as f:
            f.write(data)
        try:
            status, out = run(["run", "p.kxb"], sub, timeout=10)
        except subprocess.TimeoutExpired:
            return kind, idx, None, "timeout"  # a valid program may loop for ever
        finally:
            shutil.rmtree(sub, ignore_errors=True)
        return kind, idx, status, out

    jobs = [("cut", good[:n], n) for n in range(len(good))]
    rng = random.Random(6)
    for i in range(1500):
        b = bytearray(good)
        pos = rng.randrange(4, len(b))
        b[pos] ^= 1 << rng.randrange(8)
        jobs.append(("flip", bytes(b), i))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for kind, idx, status, out in pool.map(one, jobs):
            if kind == "cut":
                if (status, out.splitlines()[-1:]) != (1, ["ValueError: incompatible .kxb file"]):
                    failures.append(f"truncated at {idx}: status {status}, {out[-200:]!r}")
            elif status is not None and (status < 0 or status > 1):
                failures.append(f"bit flip {idx}: status {status}, {out[-200:]!r}")


def main():
    for scenario in (import_order, rewrite_needs_output, tracebacks, headers, damaged):
        d = tempfile.mkdtemp(prefix="velmora-kxb-")
        try:
            scenario(d)
        except Exception as e:  # noqa: BLE001 - a scenario that breaks is a failure to report
            failures.append(f"{scenario.__name__}: {type(e).__name__}: {e}")
        finally:
            shutil.rmtree(d, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print(f"kxb scenarios: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
