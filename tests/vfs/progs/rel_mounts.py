# Relative paths are made absolute against the current directory before the mount table is asked,
# so that they cross into and out of mounted volumes like absolute ones.
import os
import sys
import storage
from ramdisk import RAMBlockDev

dev = RAMBlockDev(blocks=256)
storage.VfsFat.mkfs(dev)
os.mkdir("lib")
os.mkdir("sd")
storage.mount(storage.VfsFat(dev), "/sd")

os.chdir("/lib")
with open("../sd/from_lib.txt", "w") as f:
    f.write("on the card")
with open("host_lib.txt", "w") as f:
    f.write("in lib")
os.mkdir("../sd/d")
print(os.getcwd(), sorted(os.listdir("../sd")), os.listdir("."))

os.chdir("../sd/d")
print(os.getcwd())
for path in ["../from_lib.txt", "/sd/from_lib.txt", "./../d/../from_lib.txt", "../../lib/host_lib.txt",
             "../../../lib/host_lib.txt"]:
    with open(path) as f:
        print(path, f.read())
with open("inner.txt", "w") as f:
    f.write("in d")
with open("/sd/d/inner.txt") as f:
    print("inner", f.read())
with open("../../root.txt", "w") as f:
    f.write("at the top")

os.chdir("..")
with open("modx.py", "w") as f:
    f.write("value = 'imported from the card'\n")
sys.path.insert(0, "")
import modx
print(modx.value)

os.chdir("/")
with open("sd/d/inner.txt") as f:
    print("from /", f.read())
# A name that only begins with the mount point's name is not below it.
os.mkdir("sdcard")
with open("/sdcard/host.txt", "w") as f:
    f.write("host side")
with open("sdcard/../sd/d/inner.txt") as f:
    print("sdcard/../sd", f.read())
print("card root", sorted(os.listdir("/sd")), "sdcard", os.listdir("/sdcard"))
os.remove("sdcard/host.txt")
os.rmdir("sdcard")
storage.umount("/sd")
# The host directory under the mount point never saw the card's files.
print("host sd", os.listdir("sd"), "host lib", os.listdir("lib"))
with open("root.txt") as f:
    print("root", f.read())
os.remove("root.txt")
os.remove("lib/host_lib.txt")
os.rmdir("lib")
os.rmdir("sd")
