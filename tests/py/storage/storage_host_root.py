# On the host-directory root of a program run there is no internal drive: the calls that act on
# it raise instead of pretending to succeed, and the root volume cannot be unmounted.
import os
import storage


def error_of(f, *args, **kwargs):
    try:
        f(*args, **kwargs)
    except OSError as e:
        return "OSError %s" % (e.args,)
    except Exception as e:
        return "%s %s" % (type(e).__name__, e)
    return "no error"


print(error_of(storage.remount, "/", False))
print(error_of(storage.remount, "/", readonly=True, disable_concurrent_write_protection=True))
print(error_of(storage.erase_filesystem))
print(error_of(storage.erase_filesystem, extended=True))
print(error_of(storage.erase_filesystem, True))

root = storage.getmount("/")
print(root is not None)
print(error_of(storage.umount, "/"))
print(error_of(storage.umount, root))
print("storage_host_root.py" in os.listdir("/"))
