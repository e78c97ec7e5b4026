# repr() and str() of single-precision floats: the shortest text (at most nine significant
# digits) that reads back as the same value, ".0" for integral values, exponent form from 1e16.
vals = [0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.3, 0.5, 1.5, 2.5, 100.0, 1e6, 1e15, 1e16, 1e17,
        123456789.0, 3.4028234e38, 1e-45, 1.17549435e-38, 0.0001, 0.00001, 1234.5678, -0.007,
        6.02e23, 65504.0, 1e-10, 3.14159265, 2.718281828, 1e38, 16777216.0, 16777217.0,
        0.333333333, 9.999999, 99999.99, 1e-5, 12345678.9]
for v in vals:
    print(repr(v), str(v))
print(1 / 3, 2 / 3, 1 / 7, 10 / 3)
print(0.1 + 0.2, 0.1 * 3, 1.1 * 1.1, 100.0 / 7)
print([0.5, 1.25], (1e20,), {"k": 2.0})
print(float("inf"), float("-inf"), float("nan"), -float("inf"))
print(repr(float("1e200")), repr(float("-1e200")), repr(float("1e-200")), repr(float("-1e-200")))
for v in vals + [1 / 3, 2 / 3, 1 / 7, 0.1 + 0.2]:
    assert float(repr(v)) == v, v
print("round trip ok")
