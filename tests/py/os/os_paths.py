# The current directory and absolute paths: relative names, "." and "..", the virtual root.
import os

print(os.getcwd())
print(os.listdir() == os.listdir("/"), os.listdir(".") == os.listdir("/"))
print("os_paths.py" in os.listdir(), "sd" in os.listdir("/"))
print(os.sep)

# The root itself is a directory without asking any volume.
print(os.stat("/"))
try:
    os.mkdir("/")
except OSError as e:
    print("mkdir /", e.args[0])

os.chdir("sd")
print(os.getcwd())
print(os.listdir())
print(os.stat("..")[0] == 0x4000)
print(os.stat("placeholder.txt")[6], os.stat("/sd/placeholder.txt")[6])
os.chdir("..")
print(os.getcwd())
# ".." never climbs above the root.
os.chdir("/sd/../../..")
print(os.getcwd())
os.chdir("./sd/.//")
print(os.getcwd())
os.chdir("/")

# A directory the volume refuses does not become the current one.
try:
    os.chdir("no_such_dir")
except OSError as e:
    print("chdir", e.args[0])
print(os.getcwd())
try:
    os.chdir("os_paths.py")
except OSError as e:
    print("chdir file", type(e).__name__)
print(os.getcwd())

try:
    os.stat("no_such_file")
except OSError as e:
    print("stat", e.args[0])
try:
    os.listdir(42)
except TypeError:
    print("TypeError")
