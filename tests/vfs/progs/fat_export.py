# Formats a RAM disk, fills it through open() and os at a mount point, and saves its bytes as
# disk.img beside the program for the outside checkers.
import os
import storage
from ramdisk import RAMBlockDev

dev = RAMBlockDev(blocks=2048)
storage.VfsFat.mkfs(dev)
os.mkdir("mnt")
storage.mount(storage.VfsFat(dev), "/mnt")

with open("/mnt/short.txt", "w") as f:
    f.write("short file\n")
with open("/mnt/A rather long file name.text", "w") as f:
    f.write("long name\n" * 100)
os.mkdir("/mnt/Sub Directory")
with open("/mnt/Sub Directory/inner.bin", "wb") as f:
    for i in range(40):
        f.write(bytes(range(256)))
os.mkdir("/mnt/empty")
with open("/mnt/gone.txt", "w") as f:
    f.write("removed again")
os.remove("/mnt/gone.txt")
os.rename("/mnt/short.txt", "/mnt/renamed.txt")
with open("/mnt/renamed.txt", "a") as f:
    f.write("appended\n")
print(sorted(os.listdir("/mnt")))
print(sorted(os.listdir("/mnt/Sub Directory")), os.stat("/mnt/Sub Directory/inner.bin")[6])

storage.umount("/mnt")
os.rmdir("mnt")
with open("disk.img", "wb") as f:
    print(f.write(dev.data))
