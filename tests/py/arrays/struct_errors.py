# struct: the errors for bad arguments, buffers of the wrong size and formats too large
import struct

def check(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)

check(struct.pack, "b", 1, 2)
check(struct.pack, "bb", 1)
check(struct.pack, "B", 256)
check(struct.pack, "b", -129)
check(struct.pack, "<H", -1)
check(struct.pack, "z", 1)
check(struct.calcsize, "3")
check(struct.unpack, "<h", b"\x00")
check(struct.unpack, "<h", b"\x00\x00\x00")
check(struct.unpack_from, "<h", b"\x00\x00", 1)
check(struct.unpack_from, "<h", b"\x00\x00", 3)
# an offset still negative after counting from the end is out of range
check(struct.unpack_from, "<B", b"\x00\x00", -3)
check(struct.unpack_from, "<B", b"\x00\x00", -2)
buf = bytearray(4)
check(struct.pack_into, "<I", buf, 1, 1)
check(struct.pack_into, "<B", buf, -5, 1)
check(struct.pack_into, "<B", b"abcd", 0, 1)
# a count whose size sum wraps around the machine word must not claim few bytes
check(struct.calcsize, "<1073741824I")
check(struct.calcsize, "<4294967296B")
check(struct.calcsize, "<2147483648s2147483648s")
check(struct.unpack, "<1073741824I", b"")
check(struct.unpack_from, "<1073741824I", b"abcd")
