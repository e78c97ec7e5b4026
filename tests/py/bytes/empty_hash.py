# The empty bytes value is one shared read-only object: hashing it (as a dict key or set member)
# works and agrees with every other empty bytes.
empties = [b"", b"x" * 0, bytes(), bytes(0), b"abc"[3:], bytes(bytearray())]
d = {}
for e in empties:
    d[e] = d.get(e, 0) + 1
print(d, {bytes()}, len(set(empties)), len({hash(e) for e in empties}))
print(b"" in {b"x" * 0: 1}, {b"": 1}[bytes()], frozenset([bytes(), b""]))
