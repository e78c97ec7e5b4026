# Long-integer arithmetic: signs of floor division and modulo, shifts, bitwise operators on
# negative values, powers, comparisons and narrowing back to small values.
def t(f):
    try:
        print(repr(f()))
    except ZeroDivisionError as e:
        print('ZeroDivisionError', e)
    except OverflowError as e:
        print('OverflowError', e)
    except ValueError as e:
        print('ValueError', e)
    except TypeError as e:
        print('TypeError', e)

big = 2 ** 40
print(big, -big, 2 ** 64, 2 ** 100, -(2 ** 100))
print(str(2 ** 64) == '18446744073709551616')
print(big + 1, big - 1, big * 3, 3 * big, big * big)
print(big // 3, big % 3, big // -3, big % -3, -big // 3, -big % 3, -big // -3, -big % -3)
print(-big // 7, -big % 7, divmod(big, 7), divmod(-big, 7), divmod(big, -7))
print(divmod(2 ** 70, 2 ** 35), divmod(-(2 ** 70) - 1, 2 ** 35))
t(lambda: divmod(big, 0))
t(lambda: big // 0)
t(lambda: big % 0)
t(lambda: 5 // (big - big))
print(-(big + 1) >> 1, -(big + 1) >> 100, (big + 1) >> 100, big >> 40, big << 0, big << 30)
print(-1 >> 1, -big >> 3, 1 << 62, -1 << 40)
t(lambda: big >> -1)
t(lambda: big << -1)
t(lambda: 1 << (2 ** 40))
print(~big, ~-big, -big & 0xFFFF, -big | 1, big ^ -1, -big ^ -big, (2 ** 64 - 1) & -(2 ** 32))
print((-(2 ** 50)) & (2 ** 60 - 1), (-(2 ** 50)) | (2 ** 20), -(2 ** 48 + 3) ^ (2 ** 33 + 5))
print(-5 & -(2 ** 40), -(2 ** 40) & -5, (2 ** 40 - 1) | -(2 ** 40))
print(3 ** 40, (-3) ** 41, big ** 3, 0 ** big, 1 ** big, (-1) ** (big + 1))
print(type(big ** -1) == type(1.5), type(2 ** -1) == type(1.5))
# zero results of long operations that are not narrowed
q = divmod(big, 2 * big)[0]
print(q, q == 0, q ** 0, 0 ** q, q ** q, big ** q, (-big) ** q, q ** 5)
z = -(big - big)
print(z ** 0, 0 ** 0, z + 0 == 0)
print(big == big + 0, big != big + 1, big < big + 1, big > -big, -big < 5, 5 < big, big <= big)
print(big == 2 ** 40, hash(big) == hash(2 ** 40), big - big == 0, (big - big + 5) == 5)
print(big + True, big - False, True + big, big * True)
print(-big, abs(-big), +big, -(-big), abs(big - big))
print((big * 5) // 5 == big, (big * 5) - big * 4 == big)
# narrowing at the small-int boundary
a = 2 ** 30
print(a - 1, a, -a, -a - 1, a // 2, (a * 4) // 4, a - a, 2 ** 31 - 1, -(2 ** 31))
print(0x3FFFFFFF + 1, -0x40000000 - 1, 0x7FFFFFFF * 2 + 1)
x = 1
for i in range(100):
    x = x * 3
print(x)
for i in range(100):
    x = x // 3
print(x)
print(12345678901234567890 * 98765432109876543210)
print(123456789012345678901234567890 // 987654321, 123456789012345678901234567890 % 987654321)
print((10 ** 30 + 7) // (10 ** 15 + 3), (10 ** 30 + 7) % (10 ** 15 + 3))
print((2 ** 128 - 1) // (2 ** 64 + 1), (2 ** 128) // (2 ** 64 - 1), (2 ** 96 + 2 ** 48) % (2 ** 48 - 1))
print(0xFFFF0000FFFF0000 // 0xFFFF0001, 0xFFFF0000FFFF0000 % 0xFFFF0001)
print(bool(big), bool(big - big), not big)
