# Float text at the edges of the formatter's and the reader's word-sized paths: values around
# powers of two and ten, the ends of the covered exponent range, the rounding carries (9.5, 0.95,
# 99.5), and decimal texts around the mantissa and exponent limits of the exact short reader.
import struct


def f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


values = [0.5, 0.25, 15.25, 24.75, 1700000000.0, 9.5, 0.95, 99.5, 999.5, 0.0005, 0.001,
          0.00099999, 1e-19, 1e-20, 9.9e-20, 1.1e-19, 2.0 ** 61, 2.0 ** 62, 2.0 ** 63, 2.0 ** 64,
          2.0 ** 24, 2.0 ** 24 + 2, 2.0 ** 25, 2.0 ** 30, 2.0 ** 31, 2.0 ** 32, 1e9, 1e10, 123456789.0,
          3.4028235e38, 1.17549435e-38, 1e-45, 0.1, 0.2, 0.3, 1 / 3, 2 / 3, 1e16, 1e15, 9999999.0,
          16777215.0, 33554430.0, 67108830.0, 4.6116860e18]
for v in values:
    for x in (v, -v):
        print(repr(x), str(x), "%.2f" % x, "%e" % x, "%g" % x, "{:.3e}".format(x), "{:.9g}".format(x),
              "%.0f" % x if abs(x) < 1e30 else "big")

# Neighbours of binade starts and of round values, through the bit patterns.
for start in (0x3f800000, 0x3f000000, 0x41200000, 0x4b800000, 0x4c000000, 0x5e800000,
              0x1f800000, 0x1f000000, 0x00800000, 0x7f7ffffc):
    row = []
    for d in range(-5, 6):
        row.append(repr(f32(start + d)))
    print(" ".join(row))

# Short decimal texts: mantissas at 2^24 and 2^32, exponents at the ends of the exact range.
texts = ["16777215", "16777216", "16777217", "16777219", "4294967295", "4294967296",
         "4294967297", "4294967295e-12", "4294967295e-13", "4294967295e9", "4294967295e10",
         "16777217e-10", "16777217e-11", "16777217e10", "1e-12", "1e-13", "1e9", "1e10", "1e11",
         "0.000000000001", "0.0000000000001", "123456789e-12", "999999999e9", "0.1", "0.2",
         "0.3", "15.25", "24.75", "1700000000.0", "3.14159274", "2.71828183", "1_000.5",
         "0000000000000000000001.5", "1.5000000000000000000001", "33554431", "33554433e-3",
         "8589934591e-1", "00.000", "0e5", "5e-324", "1e39", "3.4028236e38", "1.17549435e-38",
         "7.00649232e-45", "1.40129846e-45", "7e-46"]
for t in texts:
    v = float(t)
    print(t, repr(v), hex(bits(v)), repr(float("-" + t)))

# Halfway cases of fixed and exponent rounding (ties go to the even digit), at and below the
# first digit.
for x in (0.5, 1.5, 2.5, 0.25, 0.75, 0.125, 0.375, 0.05, 0.005, 9.5, 99.5, 0.0625, 1.03125, 5e-5):
    print(x, "%.0f" % x, "%.1f" % x, "%.2f" % x, "%.3f" % x, "%.0e" % x, "%.1e" % x, "%.2g" % x,
          "{:.1%}".format(x))
