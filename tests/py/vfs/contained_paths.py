# Paths cannot climb above the program's volume: ".." stops at its top.
import os

with open("vfs_contained.tmp", "w") as f:
    f.write("inside")
with open("../../../vfs_contained.tmp") as f:
    print(f.read())
with open("/../vfs_contained.tmp") as f:
    print(f.read())
os.remove("vfs_contained.tmp")
