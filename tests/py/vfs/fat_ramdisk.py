# A FAT volume on a Python block device over a bytearray: format, files, listing, renames.
import storage


class RAMBlockDev:
    def __init__(self, blocks, block_size=512):
        self.block_size = block_size
        self.data = bytearray(blocks * 512)
        self.fail_reads = False

    def readblocks(self, block, buf):
        if self.fail_reads:
            return False
        start = block * 512
        buf[:] = self.data[start:start + len(buf)]

    def writeblocks(self, block, buf):
        start = block * 512
        self.data[start:start + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return self.block_size


dev = RAMBlockDev(256)
storage.VfsFat.mkfs(dev)
vfs = storage.VfsFat(dev)
vfs.mount(False, False)
print(vfs.stat("/"))
with vfs.open("/a.txt", "w") as f:
    f.write("alpha")
with vfs.open("/b.txt", "w") as f:
    f.write("bravo!")
vfs.mkdir("/dir")
print(sorted(vfs.ilistdir("/")))
print(vfs.stat("/a.txt")[0], vfs.stat("/a.txt")[6])

# Renaming an entry onto itself keeps it.
vfs.rename("/a.txt", "/A.TXT")
vfs.rename("/A.TXT", "/dir/../A.TXT")
with vfs.open("/a.txt", "r") as f:
    print(f.read())
# Onto another file: replaced.
vfs.rename("/b.txt", "/a.txt")
with vfs.open("/a.txt", "r") as f:
    print(f.read())
print(sorted(e[0] for e in vfs.ilistdir("/")))
# Onto a directory: EISDIR.
try:
    vfs.rename("/a.txt", "/dir")
except OSError as e:
    print("OSError", e.errno)
try:
    vfs.remove("/dir")
except OSError as e:
    print("OSError", e.errno)
try:
    vfs.rmdir("/a.txt")
except OSError as e:
    print("OSError", e.errno)
vfs.rmdir("/dir")

with vfs.open("/big.bin", "wb") as f:
    for i in range(20):
        f.write(bytes([i]) * 100)
with vfs.open("/big.bin", "rb") as f:
    print(f.seek(1550), f.read(2), f.tell())
    try:
        f.seek(-2000, 1)
    except OSError as e:
        print("OSError", e.errno)
    print(f.tell())
for bad in ("rw", "bb", "rz"):
    try:
        vfs.open("/a.txt", bad)
    except ValueError:
        print("ValueError", bad)

vfs.label = "RAMDISK"
print(vfs.label, vfs.readonly)
st = vfs.statvfs("/")
print(st[0] % 512, st[2] > 0, st[9])

# A device that fails its reads: a disk error.
vfs2 = storage.VfsFat(dev)
dev.fail_reads = True
try:
    vfs2.stat("/a.txt")
except OSError as e:
    print("OSError", e.errno)
dev.fail_reads = False

# Blocks of another size are refused.
try:
    storage.VfsFat(RAMBlockDev(64, 4096))
except OSError as e:
    print("OSError", e.errno)
