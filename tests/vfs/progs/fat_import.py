# Reads the image the outside tools made (seed.img) into a RAM disk, mounts it read-only and reads
# every file back.
import os
import storage
from ramdisk import RAMBlockDev

with open("seed.img", "rb") as f:
    dev = RAMBlockDev(bytearray(f.read()))
os.mkdir("mnt")
storage.mount(storage.VfsFat(dev), "/mnt", readonly=True)


def walk(path):
    for name in sorted(os.listdir(path)):
        full = path + "/" + name
        if os.stat(full)[0] & 0x4000:
            print("dir ", full)
            walk(full)
        else:
            with open(full, "rb") as f:
                data = f.read()
            print("file", full, len(data), data[:40])


walk("/mnt")
with open("/mnt/Ünïcödé name.txt") as f:
    print(repr(f.read()))
with open("/mnt/lines of text.txt") as f:
    print([line for line in f])
storage.umount("/mnt")
os.rmdir("mnt")
print("writes", dev.writes)
