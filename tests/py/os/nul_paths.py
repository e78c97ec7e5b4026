# A path holding a NUL byte is refused with ValueError before any volume sees it: cut at the NUL
# it would name another file, which must stay as it was.
import os

VICTIM = "nul_victim.tmp"
with open(VICTIM, "w") as f:
    f.write("keep")
attempts = [
    ("open w", lambda: open(VICTIM + "\x00.bak", "w")),
    ("open r", lambda: open(VICTIM + "\x00")),
    ("remove", lambda: os.remove(VICTIM + "\x00x")),
    ("rename from", lambda: os.rename(VICTIM + "\x00", "other.tmp")),
    ("rename to", lambda: os.rename("missing.tmp", VICTIM + "\x00")),
    ("stat", lambda: os.stat(VICTIM + "\x00")),
    ("listdir", lambda: os.listdir(".\x00")),
    ("mkdir", lambda: os.mkdir("d\x00")),
    ("rmdir", lambda: os.rmdir(VICTIM + "\x00")),
    ("chdir", lambda: os.chdir(".\x00")),
    ("getenv", lambda: os.getenv("A\x00B")),
]
for name, act in attempts:
    try:
        act()
        print(name, "done")
    except ValueError as e:
        print(name, "ValueError", e)
with open(VICTIM) as f:
    print(f.read(), os.getcwd())
os.remove(VICTIM)
