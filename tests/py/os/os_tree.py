# Tree operations through os on a FAT volume over a bytearray block device mounted at /sd.
import os
import storage


class RAMBlockDev:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)

    def readblocks(self, block, buf):
        start = block * 512
        buf[:] = self.data[start:start + len(buf)]

    def writeblocks(self, block, buf):
        start = block * 512
        self.data[start:start + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512


def errno_of(f, *args):
    try:
        f(*args)
    except OSError as e:
        return e.args[0]
    return "no error"


dev = RAMBlockDev(128)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/sd")
print(os.listdir("/sd"))

os.mkdir("/sd/lib")
os.mkdir("/sd/lib/deep/")
with open("/sd/lib/a.txt", "w") as f:
    f.write("alpha")
print(sorted(os.listdir("/sd/lib")))
print(sorted(os.listdir("/sd/lib/")))
st = os.stat("/sd/lib/a.txt")
print(st[0] == 0x8000, st[6], len(st))
print(os.stat("/sd/lib")[0] == 0x4000)
print(os.stat("/sd")[0] == 0x4000)

# Relative paths follow the current directory into the mounted volume.
os.chdir("/sd/lib")
print(os.getcwd())
print(sorted(os.listdir()))
print(os.stat("..")[0] == 0x4000, sorted(os.listdir("..")))
os.rename("a.txt", "b.txt")
print(sorted(os.listdir()))
with open("/sd/lib/b.txt") as f:
    print(f.read())
os.chdir("/")

# Renaming onto an existing file replaces it.
with open("/sd/c.txt", "w") as f:
    f.write("charlie")
os.rename("/sd/c.txt", "/sd/lib/b.txt")
with open("/sd/lib/b.txt") as f:
    print(f.read())
print(sorted(os.listdir("/sd")))

# Different volumes: EPERM, also when ".." would carry a path out of the volume or into it.
print("cross", errno_of(os.rename, "/sd/lib/b.txt", "/moved.txt"))
print("cross ..", errno_of(os.rename, "/sd/lib/b.txt", "/sd/../moved.txt"))
print("cross ..", errno_of(os.rename, "/sd/lib/../../os_tree.py", "/sd/x.py"))
os.chdir("/sd/lib")
print("cross relative", errno_of(os.rename, "b.txt", "../../moved.txt"))
os.chdir("/")
print(sorted(os.listdir("/sd/lib")))
# ".." inside the volume stays in it.
os.rename("/sd/lib/deep/../b.txt", "/sd/./lib/../top.txt")
print(sorted(os.listdir("/sd")))

# Directory rules.
print("mkdir mount point", errno_of(os.mkdir, "/sd"))
print("mkdir mount point/", errno_of(os.mkdir, "/sd/"))
print("mkdir exists", errno_of(os.mkdir, "/sd/lib"))
print("rmdir file", errno_of(os.rmdir, "/sd/top.txt"))
print("remove dir", errno_of(os.remove, "/sd/lib"))
print("remove missing", errno_of(os.remove, "/sd/none.txt"))
os.rmdir("/sd/lib/deep/")
os.rmdir("/sd/lib")
os.unlink("/sd/top.txt")
print(os.listdir("/sd"))

# Time stamps: the first time is written (FAT keeps even seconds).
with open("/sd/t.txt", "w") as f:
    f.write("t")
os.utime("/sd/t.txt", (1000000000, 1000000000))
print(os.stat("/sd/t.txt")[8])

# Volume status of the mounted volume, then of the root.
vfs = os.statvfs("/sd")
print(len(vfs), vfs[0], vfs[0] == vfs[1], vfs[2] > vfs[3] > 0, vfs[9])
print(len(os.statvfs("/")))
os.sync()
storage.umount("/sd")
print(os.listdir("/sd"))
