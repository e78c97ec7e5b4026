# hashlib: SHA-256 of 1 MiB, fed in 4 KiB pieces as a file would be read.
import hashlib
chunk = bytes(range(256)) * 16
h = None
for _ in range(800):
    h = hashlib.sha256()
    for _ in range(256):
        h.update(chunk)
print(h.hexdigest())
