# storage.mount, getmount, umount and remount with FAT volumes over bytearray block devices.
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


def new_volume():
    dev = RAMBlockDev(128)
    storage.VfsFat.mkfs(dev)
    return storage.VfsFat(dev)


def python_may_write():
    try:
        with open("/sd/probe.txt", "w") as f:
            f.write("p")
    except OSError as e:
        return "OSError %d" % e.args[0]
    os.remove("/sd/probe.txt")
    return "writable"


def error_of(f, *args, **kwargs):
    try:
        f(*args, **kwargs)
    except OSError as e:
        return "OSError %d" % e.args[0]
    except Exception as e:
        return "%s %s" % (type(e).__name__, e)
    return "no error"


print(storage.VfsFat)
a = new_volume()
b = new_volume()

# The mount point must be a directory of the root volume.
print(error_of(storage.mount, a, "/nowhere"))
print(error_of(storage.mount, a, "/storage_mount.py"))
print(error_of(storage.mount, "not a volume", "/sd"))
print(error_of(storage.mount, a))

storage.mount(a, "sd/")
print(storage.getmount("/sd") is a, storage.getmount("sd") is a, storage.getmount("/sd/") is a)
print(os.listdir("/sd"))
with open("/sd/f.txt", "w") as f:
    f.write("on a")
print(os.listdir("/sd"), python_may_write())

# Never twice at one place, and never inside another mounted volume.
print(error_of(storage.mount, b, "/sd"))
a.mkdir("/inner")
print(error_of(storage.mount, b, "/sd/inner"))
# The root is taken by the program's own directory.
print(error_of(storage.mount, b, "/"))
print(error_of(storage.getmount, "/sd/inner"))
print(error_of(storage.getmount, "/elsewhere"))

# A read-only mount hands writing to the USB host: Python may not write.
storage.umount("/sd")
print(sorted(os.listdir("/sd")))
storage.mount(a, "/sd", readonly=True)
print(python_may_write(), sorted(os.listdir("/sd")))
print(error_of(open, "/sd/g.txt", "w"))
print(error_of(os.mkdir, "/sd/newdir"))
with open("/sd/f.txt") as f:
    print(f.read())

# remount gives the volume back to Python.
storage.remount("/sd", False)
print(python_may_write())
with open("/sd/g.txt", "w") as f:
    f.write("written")
print(sorted(os.listdir("/sd")))
storage.remount("/sd", readonly=True)
print(python_may_write())
# Without the concurrent-write protection both sides may write.
storage.remount("/sd", True, disable_concurrent_write_protection=True)
print(python_may_write())
storage.remount("/sd", readonly=False)
print(error_of(storage.remount, "/sd/inner"))
print(error_of(storage.remount, "/elsewhere"))

# Unmounting by object; unknown mounts are EINVAL.
storage.umount(a)
print(sorted(os.listdir("/sd")))
print(error_of(storage.umount, a))
print(error_of(storage.umount, "/sd"))
print(error_of(storage.umount, 42))

# The current directory inside an unmounted volume: relative names fall back to the tree.
storage.mount(b, "/sd")
os.chdir("/sd")
print(os.getcwd(), os.listdir())
storage.umount("/sd")
os.chdir("/")
print(sorted(os.listdir("/sd")))

print(error_of(storage.disable_usb_drive))
print(error_of(storage.enable_usb_drive))
