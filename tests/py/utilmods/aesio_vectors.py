# AES against the published vectors: the cipher examples for each key size, and the ECB, CBC
# and CTR examples for AES-128, each run forwards and backwards.
import aesio

def h(s):
    return bytes.fromhex(s)

FIPS_PT = h("00112233445566778899aabbccddeeff")
for key in ("000102030405060708090a0b0c0d0e0f",
            "000102030405060708090a0b0c0d0e0f1011121314151617",
            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"):
    aes = aesio.AES(h(key), aesio.MODE_ECB)
    out = bytearray(16)
    aes.encrypt_into(FIPS_PT, out)
    back = bytearray(16)
    aes.decrypt_into(out, back)
    print(len(key) * 4, out.hex(), back == FIPS_PT)

KEY = h("2b7e151628aed2a6abf7158809cf4f3c")
PT = h("6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710")
for name, mode, iv in (("ECB", aesio.MODE_ECB, None),
                       ("CBC", aesio.MODE_CBC, h("000102030405060708090a0b0c0d0e0f")),
                       ("CTR", aesio.MODE_CTR, h("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"))):
    enc = aesio.AES(KEY, mode, iv)
    ct = bytearray(len(PT))
    enc.encrypt_into(PT, ct)
    for i in range(0, len(ct), 16):
        print(name, ct[i:i + 16].hex())
    dec = aesio.AES(KEY, mode, iv)
    pt = bytearray(len(PT))
    dec.decrypt_into(ct, pt)
    print(name, "decrypts", pt == PT)

# Chaining carries across calls: two halves give the same as one whole, and CTR may stop
# inside a block.
for mode, iv, cut in ((aesio.MODE_CBC, bytes(16), 32), (aesio.MODE_CTR, bytes(range(16)), 21)):
    whole = bytearray(64)
    aesio.AES(KEY, mode, iv).encrypt_into(PT, whole)
    aes = aesio.AES(KEY, mode, iv)
    a = bytearray(cut)
    b = bytearray(64 - cut)
    aes.encrypt_into(PT[:cut], a)
    aes.encrypt_into(PT[cut:], b)
    print(mode, a + b == whole)

# rekey restarts the chain from the IV (the first one when none is given).
aes = aesio.AES(KEY, aesio.MODE_CBC, bytes(16))
first = bytearray(16)
aes.encrypt_into(PT[:16], first)
aes.rekey(KEY)
again = bytearray(16)
aes.encrypt_into(PT[:16], again)
print("rekey", first == again, aes.mode == aesio.MODE_CBC)

# In place.
buf = bytearray(PT)
aes = aesio.AES(KEY, aesio.MODE_CBC, bytes(16))
aes.encrypt_into(buf, buf)
aes.rekey(KEY, bytes(16))
aes.decrypt_into(buf, buf)
print("in place", buf == PT)

for args in ((b"short",), (KEY, aesio.MODE_CBC), (KEY, aesio.MODE_CBC, b"iv"), (KEY, 3)):
    try:
        aesio.AES(*args)
    except (ValueError, NotImplementedError) as e:
        print(type(e).__name__, e)
aes = aesio.AES(KEY)
for src, dest in ((bytes(16), bytearray(32)), (bytes(20), bytearray(20))):
    try:
        aes.encrypt_into(src, dest)
    except ValueError as e:
        print("ValueError", e)

# The CTR counter is the whole block as one big-endian number: it carries across bytes and
# wraps from all ones to zero. Its key stream is the ECB encryption of the successive counters.
for iv in (bytes(15) + b"\xff", b"\xff" * 16):
    stream = bytearray(32)
    aesio.AES(KEY, aesio.MODE_CTR, iv).encrypt_into(bytes(32), stream)
    ecb = aesio.AES(KEY)
    first = bytearray(16)
    second = bytearray(16)
    nxt = (int.from_bytes(iv, "big") + 1) % (1 << 128)
    ecb.encrypt_into(iv, first)
    ecb.encrypt_into(nxt.to_bytes(16, "big"), second)
    print("counter", iv[-2:].hex(), stream == first + second)
