# SHA-1, SHA-256 and MD5 on the standard test messages, on lengths around the 55/56/64-byte
# padding edges, fed whole and in pieces; copies diverge independently.
import hashlib

MESSAGES = (b"", b"abc", b"message digest",
            b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            b"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            b"a" * 1000)
for name in ("sha1", "sha256", "md5"):
    ctor = getattr(hashlib, name)
    for msg in MESSAGES:
        print(name, len(msg), ctor(msg).hexdigest())
    for n in (55, 56, 57, 63, 64, 65, 119, 120, 128):
        msg = bytes(range(n))
        pieces = ctor()
        for i in range(0, n, 7):
            pieces.update(msg[i:i + 7])
        print(name, n, ctor(msg).digest() == pieces.digest(), pieces.hexdigest()[:16])
    h = hashlib.new(name.upper(), b"abc")
    print(h.name, h.digest_size, h.block_size, len(h.digest()))

h = hashlib.sha256(b"part one")
c = h.copy()
c.update(b" and two")
print(h.hexdigest())
print(c.hexdigest() == hashlib.sha256(b"part one and two").hexdigest())
# A digest does not end the hash: more data may follow.
h = hashlib.sha1(b"ab")
h.digest()
h.update(b"c")
print(h.hexdigest() == hashlib.sha1(b"abc").hexdigest())
print(hashlib.md5(memoryview(b"xyz")).hexdigest(), hashlib.sha256(string=b"kw").hexdigest()[:8])

for bad in (lambda: hashlib.sha256("text"), lambda: hashlib.new("nosuch")):
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
