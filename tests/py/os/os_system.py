# System identification, random bytes and write-back.
import os

u = os.uname()
print(u.sysname, u.nodename, u.machine)
print(u[0] == u.sysname, u[4] == u.machine, len(u))
print(u.release == u[2], u.version.startswith(u.release + " on "))
print(type(u.version).__name__, tuple(u)[1])
sysname, nodename, release, version, machine = u
print(machine)
print(u == os.uname(), {u.sysname: 1}[u[0]])

r = os.urandom(16)
print(type(r).__name__, len(r))
print(os.urandom(0))
print(len(set(os.urandom(32))) > 1)
try:
    os.urandom(-1)
except ValueError:
    print("ValueError")

print(os.sync())
print(os.unlink is os.remove)
