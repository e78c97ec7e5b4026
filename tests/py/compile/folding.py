# Constant folding of integers beyond the small range, const() and __debug__ give run-time values.
import kestrix
from kestrix import const
print(2 ** 100, type(2 ** 100).__name__)
print(-(2**31), -2**31, 2**31, 2**31 - 1, -2**31 - 1)
print(1 << 40, 1 << 62, 1 << 63, 1 << 64, -(1 << 64))
print(2 ** 30, 2 ** 62, -2 ** 62, 3 ** 40)
print("ab" * 3, 3 * "ab", "x" * 0, b"ab" * 2)
print((1, 2, (3, 'x')), (), (1,), ((),), (None, True, ...))
print(__debug__, not __debug__)
print(7 // 2, -7 // 2, 7 % -3, -7 % 3, 7 / 2, 2 ** -1, 10 ** 20 // 3)
print(1 + 2 * 3 - 4, ~5, -~5, +3, 0xFF & 0x0F | 0x30 ^ 1, 1 >> 70)
print(1.5 * 2, 3 - 0.5, 1e308 * 10, -0.0)
print(1 if True else 2, True + True, False * 3)
try:
    print(1 / 0)
except ZeroDivisionError as e:
    print("ZeroDivisionError")
try:
    print(1 << -1)
except ValueError as e:
    print("ValueError")
print(1 + 2j, (-1) ** 0.5 == (-1) ** 0.5)
A = const(10)
_B = const(A * 3 + 1)
C = const(2 ** 40)
print(A, _B, C, A * 2, _B > 30)
print('_B' in globals(), 'A' in globals())
print(x := 2 ** 64 - 1, type(x).__name__)
print([None or 0 or 5, 0 and 1, 1 and 2, not None, not 5])
def f(a):
    return a or True or undefined_name
print(f(0), f(9))
