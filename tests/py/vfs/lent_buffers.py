# A Python block device is lent the file system's buffers for one call only: it may fill them in
# place, but resizing one fails, and a buffer it keeps holds nothing once the call has ended.
# Paths holding a NUL byte never reach the volume.
import storage


class RAMBlockDev:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
        self.kept = []
        self.misbehave = None

    def readblocks(self, block, buf):
        self.kept.append(buf)
        start = block * 512
        buf[:] = self.data[start:start + len(buf)]
        if self.misbehave is not None:
            self.misbehave(buf)

    def writeblocks(self, block, buf):
        self.kept.append(buf)
        start = block * 512
        self.data[start:start + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512


dev = RAMBlockDev(128)
storage.VfsFat.mkfs(dev)
vfs = storage.VfsFat(dev)
vfs.mount(False, False)
with vfs.open("/victim.txt", "w") as f:
    f.write("keep me")

# Every buffer the device kept is empty and still cannot grow.
print(len(dev.kept) > 0, set(len(b) for b in dev.kept), type(dev.kept[0]).__name__)
def add_in_place(b):
    b += b"z"


for grow in (lambda b: b.extend(b"xy"), lambda b: b.append(1), add_in_place):
    try:
        grow(dev.kept[0])
        print("grew")
    except ValueError as e:
        print("ValueError", e)
dev.kept.clear()

# Resizing during the call: the read fails (the volume reports a disk error), the volume is intact.
def shrink(b):
    b[0:10] = b""


def grow_by_slice(b):
    b[0:1] = b"abc"


resizes = [
    ("extend", lambda b: b.extend(b"x" * 600)),
    ("append", lambda b: b.append(0)),
    ("shrink", shrink),
    ("grow by slice", grow_by_slice),
    ("add", add_in_place),
]
for name, act in resizes:
    dev.misbehave = act
    try:
        with vfs.open("/victim.txt", "r") as f:
            print(name, "read", f.read())
    except (OSError, ValueError):
        # The device's ValueError, or the disk error the volume reports for it.
        print(name, "read failed")
    dev.misbehave = None
    # A view taken during the call is refused afterwards instead of reaching the lent memory.
    mv = memoryview(dev.kept[-1])
    try:
        print(name, "view", mv[0])
    except (ValueError, IndexError) as e:
        print(name, type(e).__name__, e)
    dev.kept.clear()

# The volume reads as before once the device behaves.
with vfs.open("/victim.txt", "r") as f:
    print(f.read())

for name, act in [
    ("open", lambda: vfs.open("/victim.txt\x00.bak", "w")),
    ("remove", lambda: vfs.remove("/victim.txt\x00x")),
    ("rename", lambda: vfs.rename("/victim.txt\x00", "/b")),
    ("mkdir", lambda: vfs.mkdir("/d\x00")),
    ("stat", lambda: vfs.stat("/victim.txt\x00")),
]:
    try:
        act()
        print(name, "done")
    except ValueError as e:
        print(name, "ValueError", e)
with vfs.open("/victim.txt", "r") as f:
    print(f.read(), sorted(e[0] for e in vfs.ilistdir("/")))
