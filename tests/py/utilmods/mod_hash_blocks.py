# hashlib: whole blocks are hashed straight from the caller's data and the rest is kept; every
# split of messages around one and two 64-byte blocks, and updates of every length fed in a
# row, give the one-shot digest. Messages of 0, 55, 56, 63, 64 and 65 bytes cover the padding.
import hashlib

msg = bytes((i * 7 + 3) & 255 for i in range(200))
for name in ("sha1", "sha256", "md5"):
    ctor = getattr(hashlib, name)
    for n in (0, 55, 56, 63, 64, 65, 127, 128, 129):
        print(name, n, ctor(msg[:n]).hexdigest())
    bad = 0
    for n in range(120, 140):
        whole = ctor(msg[:n]).digest()
        for cut in range(n + 1):
            h = ctor(msg[:cut])
            h.update(msg[cut:n])
            if h.digest() != whole:
                bad += 1
    # Pieces of every length 0..70 in turn, so the kept partial block takes every size.
    h = ctor()
    fed = bytearray()
    for k in range(71):
        piece = bytes((k + j) & 255 for j in range(k))
        h.update(piece)
        fed += piece
    print(name, "splits bad", bad, "pieces", h.digest() == ctor(bytes(fed)).digest(), len(fed))
    # A long message in one update and as 4096-byte pieces.
    big = bytes(range(256)) * 64
    h = ctor()
    for i in range(0, len(big), 4096):
        h.update(memoryview(big)[i:i + 4096])
    print(name, h.hexdigest() == ctor(big).hexdigest(), ctor(big).hexdigest())
