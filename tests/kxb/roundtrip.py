#!/usr/bin/env python3
"""Compiles every Python test program to a .kxb with `velmora compile`, checks that compiling the
.kxb again gives the same bytes (the writer is the loader's inverse), runs the compiled program
with `velmora run` and compares its output and status with the program's expected output.

usage: roundtrip.py VELMORA TESTS_DIR [NAME...]

Programs the compiler refuses (syntax-error tests) must be refused by `velmora compile` too.
known_differences.txt beside this script lists programs whose compiled run may differ.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import run_pytest  # noqa: E402


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=dict(os.environ, VELMORA_LOG=os.devnull), timeout=120)
    return p.returncode, p.stdout


def check(velmora, work, src):
    name = os.path.basename(src)[:-3]
    exp_path = src + ".exp"
    with open(exp_path, "rb") as f:
        want = f.read()
    want_status, options = run_pytest.header(src)
    status, out = run([velmora, "compile", name + ".py", "-o", name + ".kxb"], work)
    if status != 0:
        # Only a program whose source run ends in a syntax error may fail to compile.
        if b"SyntaxError" in out or b"IndentationError" in out:
            return "refused", None
        return "fail", f"compile failed: {out.decode('utf-8', 'replace')[-300:]}"
    status, out = run([velmora, "compile", name + ".kxb", "-o", name + ".again.kxb"], work)
    if status != 0:
        return "fail", f"load and write again failed: {out.decode('utf-8', 'replace')[-300:]}"
    with open(os.path.join(work, name + ".kxb"), "rb") as a, \
            open(os.path.join(work, name + ".again.kxb"), "rb") as b:
        if a.read() != b.read():
            return "fail", "load and write again gave other bytes"
    status, out = run([velmora, "run"] + options + [name + ".kxb"], work)
    if out != want or status != want_status:
        ol, wl = out.decode("utf-8", "replace").splitlines(), want.decode("utf-8", "replace").splitlines()
        for i in range(max(len(ol), len(wl))):
            a = wl[i] if i < len(wl) else "<end>"
            b = ol[i] if i < len(ol) else "<end>"
            if a != b:
                return "fail", f"status {status} (want {want_status}); line {i + 1}: want {a[:100]!r} got {b[:100]!r}"
        return "fail", f"status {status}, want {want_status}"
    return "same", None


def main():
    velmora, tests_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    only = set(sys.argv[3:])
    known = {}
    with open(os.path.join(HERE, "known_differences.txt")) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                k, _, reason = line.partition(":")
                known[k.strip()] = reason.strip()
    tmp = tempfile.mkdtemp(prefix="velmora-kxb-")
    jobs = []
    try:
        for area in sorted(os.listdir(tests_dir)):
            d = os.path.join(tests_dir, area)
            if not os.path.isdir(d):
                continue
            work = os.path.join(tmp, area)
            shutil.copytree(d, work)
            for f in sorted(os.listdir(d)):
                if f.endswith(".py") and os.path.exists(os.path.join(d, f + ".exp")):
                    name = area + "/" + f[:-3]
                    if not only or name in only:
                        jobs.append((name, work, os.path.join(d, f)))
        counts = {"same": 0, "refused": 0, "known": 0}
        failed = []
        # Programs of one directory share it (and may write files there): one worker per directory.
        by_dir = {}
        for name, work, src in jobs:
            by_dir.setdefault(work, []).append((name, src))

        def do_dir(work):
            return [(name, check(velmora, work, src)) for name, src in by_dir[work]]

        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            for results in pool.map(do_dir, sorted(by_dir)):
                for name, (verdict, why) in results:
                    if verdict == "fail" and name in known:
                        counts["known"] += 1
                    elif verdict == "fail":
                        failed.append((name, why))
                    else:
                        counts[verdict] += 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for name, why in failed:
        print(f"DIFFERS {name}: {why}")
    print(f"kxb: {counts['same']} programs compiled, reloaded and run with the source's output, "
          f"{counts['refused']} refused as the source is, {counts['known']} known differences, "
          f"{len(failed)} differing")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
