# Small-integer arithmetic at the edges of the small range, where results must become long ints.
print(1 << 31, (-1) << 30, 5 >> 100, -5 >> 100)
print(1 << 30, 1 << 29, -(1 << 30) << 1)
try:
    1 << -1
except ValueError as e:
    print("ValueError", e)
try:
    1 >> -1
except ValueError as e:
    print("ValueError", e)
m = -(2 ** 30)
print(-m, abs(m), m // -1)
print(7 // -2, 7 % -2, -7 // 2, -7 % 2, -7 // -2, -7 % -2)
print(divmod(7, -2), divmod(-7, 2), divmod(0, 5))
for op in (lambda: 1 // 0, lambda: 1 % 0, lambda: divmod(7, 0), lambda: 1 / 0):
    try:
        op()
    except ZeroDivisionError as e:
        print("ZeroDivisionError", e)
print(2 ** -1, 2 ** 0, 3 ** 5, (-3) ** 3)
print(2 ** 40, 3 ** 20, (-2) ** 31, 10 ** 9 * 10)
print(46341 * 46341, 65536 * 32768, -65536 * 32768)
print(2 ** 30 - 1 + 1, -(2 ** 30) - 1)
x = 5
x += 2 ** 30
print(x)
print(1 < 2, 2 <= 2, 3 > 4, 4 >= 5, 6 | 1, 6 ^ 3, 6 & 3)
print(~0, ~-1, -(-5), +7, abs(-9))
