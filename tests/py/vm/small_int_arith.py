# The interpreter computes products, floor division, modulo and the bitwise operators of two small
# integers itself, and leaves the rest (overflow into big integers, zero and negative divisors,
# mixed types) to the general operator code. Both sides of every boundary, in a table.
big = 2 ** 30
values = [0, 1, -1, 2, -2, 3, -3, 7, -7, 12345, -12345, big - 1, -big, big // 2, -(big // 2),
          46341, -46341, 32768, -32768]
ops = (lambda a, b: a * b, lambda a, b: a // b, lambda a, b: a % b, lambda a, b: a & b,
       lambda a, b: a | b, lambda a, b: a ^ b)
for a in values:
    row = []
    for b in values:
        for op in ops:
            try:
                row.append(op(a, b))
            except ZeroDivisionError:
                row.append('Z')
    print(a, row)

# The in-place forms, on locals and globals, and results that leave the small range.
def inplace(a, b):
    x = a
    x *= b
    y = a
    y //= b
    z = a
    z %= b
    w = a
    w &= b
    w |= 1
    w ^= b
    return x, y, z, w
print(inplace(big - 1, 3), inplace(-big, -1), inplace(-7, 2), inplace(7, -2))
acc = 1
for i in range(40):
    acc *= 3
    acc %= 1000003
print('acc', acc)
print(type(big * big), (-big) // -1, (-big) * -1, 5 * 1.5, 7 // 2.0, -7 % 2.5, True * 3, 3 % True)
