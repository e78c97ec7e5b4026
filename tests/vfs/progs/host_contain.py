# The program's directory is the whole of "/": "..", absolute host paths and links that point out
# of it reach nothing outside. The driver made link_dir, link_file and dangling (all pointing out)
# and checks afterwards that nothing outside changed.
import os


def attempt(label, fn, *args):
    try:
        r = fn(*args)
        if hasattr(r, "read"):
            with r:
                r = r.read()
        print(label, "ok", r)
    except OSError as e:
        print(label, "OSError", e.errno)


with open("inside.txt", "w") as f:
    f.write("inside")
os.mkdir("sub")
for label, fn, args in [
    ("open ../inside", open, ("../inside.txt",)),
    ("open /../../inside", open, ("/../../inside.txt",)),
    ("open sub/../../inside", open, ("sub/../../inside.txt",)),
    ("open /etc/passwd", open, ("/etc/passwd",)),
    ("open ../../../../etc/passwd", open, ("../../../../etc/passwd",)),
    ("open ../outside/secret.txt", open, ("../outside/secret.txt",)),
    ("open link_file", open, ("link_file",)),
    ("open link_dir/secret.txt", open, ("link_dir/secret.txt",)),
    ("open link_dir/new w", open, ("link_dir/new.txt", "w")),
    ("open dangling w", open, ("dangling", "w")),
    ("open link_file a", open, ("link_file", "a")),
    ("stat /etc/passwd", os.stat, ("/etc/passwd",)),
    ("stat link_file", os.stat, ("link_file",)),
    ("stat link_dir", os.stat, ("link_dir",)),
    ("stat ..", lambda p: os.stat(p)[0], ("..",)),
    ("listdir link_dir", os.listdir, ("link_dir",)),
    ("listdir /etc", os.listdir, ("/etc",)),
    ("remove link_dir/secret.txt", os.remove, ("link_dir/secret.txt",)),
    ("remove ../outside/secret.txt", os.remove, ("../outside/secret.txt",)),
    ("rename link_dir/secret.txt in", os.rename, ("link_dir/secret.txt", "stolen.txt")),
    ("rename inside out", os.rename, ("inside.txt", "link_dir/inside.txt")),
    ("rename /etc/passwd", os.rename, ("/etc/passwd", "passwd")),
    ("mkdir link_dir/new", os.mkdir, ("link_dir/newdir",)),
    ("rmdir link_dir", os.rmdir, ("link_dir",)),
    ("chdir link_dir", os.chdir, ("link_dir",)),
    ("rmdir /", os.rmdir, ("/",)),
    ("rename / ", os.rename, ("/", "top")),
]:
    attempt(label, fn, *args)

# ".." never climbs above the top, whatever the current directory.
os.chdir("sub")
print(os.getcwd(), sorted(n for n in os.listdir("../..") if not n.startswith("link") and n != "dangling"))
os.chdir("../../..")
print(os.getcwd())
# Renaming an entry onto itself keeps it.
os.rename("inside.txt", "inside.txt")
os.rename("inside.txt", "sub/../inside.txt")
with open("inside.txt") as f:
    print("kept", f.read())
os.remove("inside.txt")
os.rmdir("sub")
