# Failures of FAT volumes reached through the mount table: errno numbers and exception types.
import os
import storage
from ramdisk import RAMBlockDev


def attempt(label, fn, *args):
    try:
        r = fn(*args)
        if hasattr(r, "close"):
            r.close()
            r = "opened"
        print(label, "ok", r)
    except OSError as e:
        print(label, "OSError", e.errno)
    except Exception as e:
        print(label, type(e).__name__, e)


dev = RAMBlockDev(blocks=256)
storage.VfsFat.mkfs(dev)
os.mkdir("rw")
os.mkdir("ro")
storage.mount(storage.VfsFat(dev), "/rw")
with open("/rw/file.txt", "w") as f:
    f.write("data")
os.mkdir("/rw/dir")
with open("/rw/dir/inner", "w") as f:
    f.write("x")

# Missing entries, existing entries and kinds that do not fit.
for label, fn, args in [
    ("open missing", open, ("/rw/missing.txt",)),
    ("open missing rb", open, ("/rw/missing.txt", "rb")),
    ("open in missing dir", open, ("/rw/nodir/new.txt", "w")),
    ("stat missing", os.stat, ("/rw/missing.txt",)),
    ("listdir missing", os.listdir, ("/rw/missing",)),
    ("remove missing", os.remove, ("/rw/missing.txt",)),
    ("rmdir missing", os.rmdir, ("/rw/missing",)),
    ("rename missing", os.rename, ("/rw/missing.txt", "/rw/other.txt")),
    ("chdir missing", os.chdir, ("/rw/missing",)),
    ("open x existing", open, ("/rw/file.txt", "x")),
    ("mkdir existing", os.mkdir, ("/rw/dir",)),
    ("mkdir over file", os.mkdir, ("/rw/file.txt",)),
    ("remove dir", os.remove, ("/rw/dir",)),
    ("rmdir file", os.rmdir, ("/rw/file.txt",)),
    ("rmdir non-empty", os.rmdir, ("/rw/dir",)),
    ("rename onto dir", os.rename, ("/rw/file.txt", "/rw/dir")),
    ("open dir", open, ("/rw/dir",)),
    ("open dir w", open, ("/rw/dir", "w")),
    ("open dir a", open, ("/rw/dir", "a")),
    ("open dir x", open, ("/rw/dir", "x")),
    ("open bad name", open, ("/rw/bad*name", "w")),
    ("open int path", open, (5,)),
    ("open bytes path", open, (b"/rw/file.txt",)),
    ("open int mode", open, ("/rw/file.txt", 1)),
    ("utime list", os.utime, ("/rw/file.txt", [1, 2])),
]:
    attempt(label, fn, *args)

# Modes: exactly one of r/w/x/a, at most one "+", at most one of b/t, nothing else.
for mode in ["rw", "wa", "rx", "rbb", "rtb", "r++", "rU", "", "R", " r", "w+b", "bw", "ta", "x+t"]:
    try:
        f = open("/rw/mode.tmp", mode)
        print(repr(mode), type(f).__name__)
        f.close()
        os.remove("/rw/mode.tmp")
    except ValueError as e:
        print(repr(mode), "ValueError", e)

# Renaming onto itself (other case, or a path through "..") keeps the entry.
os.rename("/rw/file.txt", "/rw/FILE.TXT")
os.rename("/rw/FILE.TXT", "/rw/dir/../FILE.TXT")
with open("/rw/file.txt") as f:
    print("after self-renames", sorted(os.listdir("/rw")), f.read())

# A read-only mount: reading works, every change is EROFS.
storage.umount("/rw")
ro = storage.VfsFat(dev)
storage.mount(ro, "/ro", readonly=True)
print("readonly", ro.readonly)
with open("/ro/FILE.TXT") as f:
    print("read", f.read())
for label, fn, args in [
    ("open w", open, ("/ro/new.txt", "w")),
    ("open a", open, ("/ro/FILE.TXT", "a")),
    ("open r+", open, ("/ro/FILE.TXT", "r+")),
    ("open x", open, ("/ro/new.txt", "x")),
    ("open wb missing dir", open, ("/ro/nodir/x", "wb")),
    ("mkdir", os.mkdir, ("/ro/newdir",)),
    ("remove", os.remove, ("/ro/FILE.TXT",)),
    ("rmdir", os.rmdir, ("/ro/dir",)),
    ("rename", os.rename, ("/ro/FILE.TXT", "/ro/b.txt")),
    ("utime", os.utime, ("/ro/FILE.TXT", (0, 0))),
]:
    attempt(label, fn, *args)
try:
    ro.label = "NEW"
except OSError as e:
    print("label OSError", e.errno)
print(sorted(os.listdir("/ro")))
storage.umount("/ro")

# Devices: no file system, failing or raising reads, other block sizes, missing methods.
blank = RAMBlockDev(blocks=64)
attempt("mount blank", storage.mount, storage.VfsFat(blank), "/rw")
attempt("mkfs 1024-byte blocks", storage.VfsFat.mkfs, RAMBlockDev(blocks=64, block_size=1024))


class Raising(RAMBlockDev):
    def readblocks(self, block, buf):
        raise KeyError(block)


class NoRead:
    def ioctl(self, op, arg):
        return 0


attempt("raising device", storage.VfsFat, Raising(dev.data))
attempt("no readblocks", storage.VfsFat, NoRead())
print("blank untouched", blank.writes)

# A full volume: the short write is ENOSPC.
small = RAMBlockDev(blocks=128)
storage.VfsFat.mkfs(small)
storage.mount(storage.VfsFat(small), "/rw")
f = open("/rw/fill.bin", "wb")
try:
    for i in range(200):
        f.write(bytes(1024))
except OSError as e:
    print("fill OSError", e.errno, i > 20)
f.close()
storage.umount("/rw")
os.rmdir("rw")
os.rmdir("ro")
