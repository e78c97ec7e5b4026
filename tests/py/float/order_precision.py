# Small ints beside floats that single precision cannot hold exactly, compared in both orders
# directly, as list and tuple elements and through min and max: each path converts the operands
# the same way.
vals = [(8388609, 8388609.0), (16777217, 16777216.0), (1073741823, 1073741824.0), (-8388611, -8388610.0)]
for a, b in vals:
    print([a < b, a > b, a <= b, a >= b, b < a, b > a, b <= a, b >= a])
    print([[a] < [b], [a] > [b], [a] <= [b], [a] >= [b], [b] < [a], [b] > [a], [b] <= [a], [b] >= [a]])
    print([(a,) < (b,), (b,) < (a,)], min(a, b) is a, max(a, b) is a, min(b, a) is a, max(b, a) is a)
