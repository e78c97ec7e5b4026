#!/usr/bin/env python3
"""Runs one program of tests/vfs/progs on `velmora run` in a fresh directory and checks it.

usage: run_case.py VELMORA CASE

Each case may prepare the directory (images made with mkfs.fat and mcopy, links pointing out of
it), compares the console output with progs/CASE.py.exp and may check what the program left
behind with the outside tools (fsck.fat, mdir, mtype). `--update` rewrites the .exp.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGS = os.path.join(HERE, "progs")
OPTIONS = ["--heap", "4M", "--pystack", "64K"]


def tool(*cmd, ok=(0,)):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode not in ok:
        raise AssertionError(f"{' '.join(cmd)} exited {p.returncode}:\n{out}")
    return out


def mdir_names(image, path):
    """Long names (or short ones when there is none) of a directory listing made by mdir."""
    out = tool("mdir", "-a", "-i", image, "::" + path)
    names = []
    for line in out.splitlines():
        if not line or line.startswith(" ") or line.startswith("Directory for"):
            continue
        parts = line.split()
        if parts[0] in (".", ".."):
            continue
        # "SHORTNAM EXT  size|<DIR> date time [long name]": the short name fills the first 12
        # columns; a long name, when there is one, follows the time.
        fields = line[12:].split(None, 3)
        if len(fields) == 4:
            names.append(fields[3])
        else:
            ext = line[9:12].strip()
            names.append(line[:8].strip() + ("." + ext if ext else ""))
    return sorted(names)


# ---- Cases ----------------------------------------------------------------------------------

def check_export(run):
    image = os.path.join(run, "disk.img")
    with open(image, "rb") as f:
        head = f.read(512)
    # The Python device is formatted without a partition table: the volume starts at sector 0.
    assert head[510:512] == b"\x55\xaa" and head[0] in (0xEB, 0xE9), "no boot sector at 0"
    assert head[3:11] != b"\0" * 8
    tool("fsck.fat", "-n", image)
    want = {
        "/": ["A rather long file name.text", "Sub Directory", "empty", "renamed.txt"],
        "/Sub Directory": ["inner.bin"],
        "/empty": [],
    }
    for path, names in want.items():
        got = mdir_names(image, path)
        assert [n.lower() for n in got] == [n.lower() for n in names], (path, got)
        got_exact = [n for n in got if n in names]
        assert len(got_exact) == len(names), ("case of long names", path, got)
    text = tool("mtype", "-i", image, "::/renamed.txt")
    assert text == "short file\nappended\n", repr(text)
    text = tool("mtype", "-i", image, "::/A rather long file name.text")
    assert text == "long name\n" * 100, repr(text[:50])
    copy = os.path.join(run, "inner.bin")
    tool("mcopy", "-i", image, "::/Sub Directory/inner.bin", copy)
    with open(copy, "rb") as f:
        assert f.read() == bytes(range(256)) * 40


def prepare_import(run):
    src = os.path.join(run, "src")
    os.mkdir(src)
    files = {
        "lines of text.txt": b"one\ntwo\nthree",
        "u.txt": "caf\u00e9 \u20ac".encode(),
        "A long name with spaces and more than 13 chars.dat": b"x" * 3000,
        "exactly8.txt": b"eight",
    }
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    image = os.path.join(run, "seed.img")
    tool("mkfs.fat", "-C", "-n", "SEED", image, "512")
    env_image = ["-i", image]
    tool("mmd", *env_image, "::/Nested Folder Name")
    tool("mmd", *env_image, "::/Nested Folder Name/deeper level")
    tool("mcopy", *env_image, os.path.join(src, "lines of text.txt"), "::/lines of text.txt")
    tool("mcopy", *env_image, os.path.join(src, "u.txt"), "::/\u00dcn\u00efc\u00f6d\u00e9 name.txt")
    tool("mcopy", *env_image, os.path.join(src, "exactly8.txt"), "::/Nested Folder Name/deeper level/")
    tool("mcopy", *env_image, os.path.join(src, "A long name with spaces and more than 13 chars.dat"),
         "::/Nested Folder Name/")
    shutil.rmtree(src)


def check_import(run):
    tool("fsck.fat", "-n", os.path.join(run, "seed.img"))


def prepare_contain(run):
    outside = os.path.join(os.path.dirname(run), "outside")
    os.mkdir(outside)
    with open(os.path.join(outside, "secret.txt"), "w") as f:
        f.write("secret")
    os.symlink(outside, os.path.join(run, "link_dir"))
    os.symlink(os.path.join(outside, "secret.txt"), os.path.join(run, "link_file"))
    os.symlink(os.path.join(outside, "new.txt"), os.path.join(run, "dangling"))


def check_contain(run):
    outside = os.path.join(os.path.dirname(run), "outside")
    assert sorted(os.listdir(outside)) == ["secret.txt"], os.listdir(outside)
    with open(os.path.join(outside, "secret.txt")) as f:
        assert f.read() == "secret"
    left = sorted(os.listdir(run))
    assert left == ["dangling", "host_contain.py", "link_dir", "link_file"], left


def check_clean(prog):
    """Nothing left behind but the program itself."""
    def check(run_dir):
        left = sorted(n for n in os.listdir(run_dir) if n not in ("ramdisk.py", prog, "__pycache__"))
        assert left == [], left
    return check


CASES = {
    # name: (prepare, check)
    "fat_export": (None, check_export),
    "fat_import": (prepare_import, check_import),
    "fat_errors": (None, check_clean("fat_errors.py")),
    "rel_mounts": (None, check_clean("rel_mounts.py")),
    "host_contain": (prepare_contain, check_contain),
}


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    update = "--update" in sys.argv
    velmora, case = os.path.abspath(args[0]), args[1]
    prepare, check = CASES[case]
    missing = [t for t in ("fsck.fat", "mkfs.fat", "mdir", "mcopy", "mtype", "mmd") if shutil.which(t) is None]
    if missing and case.startswith("fat_"):
        print("skipped: missing", " ".join(missing))
        return 77
    with tempfile.TemporaryDirectory(prefix="vfs-") as top:
        run = os.path.join(top, "run")
        os.mkdir(run)
        prog = case + ".py"
        shutil.copy(os.path.join(PROGS, prog), run)
        if case.startswith("fat_") or case == "rel_mounts":
            shutil.copy(os.path.join(PROGS, "ramdisk.py"), run)
        if prepare:
            prepare(run)
        env = dict(os.environ, VELMORA_LOG=os.devnull)
        p = subprocess.run([velmora, "run"] + OPTIONS + [prog], cwd=run, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=100)
        exp_path = os.path.join(PROGS, prog + ".exp")
        if update:
            with open(exp_path, "wb") as f:
                f.write(p.stdout)
        with open(exp_path, "rb") as f:
            want = f.read()
        failed = False
        if p.stdout != want or p.returncode != 0:
            sys.stdout.write(f"exit status {p.returncode}\n--- expected\n{want.decode('utf-8', 'replace')}"
                             f"--- got\n{p.stdout.decode('utf-8', 'replace')}")
            failed = True
        if check:
            try:
                check(run)
            except AssertionError as e:
                print("check failed:", e)
                failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
