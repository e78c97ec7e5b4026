# Arbitrary-precision integers: powers, products, division and conversion to decimal text.
acc = 0
for k in range(1800):
    x = 3 ** (4000 + k % 500)
    y = 7 ** (1500 + k % 500)
    z = x * y
    q, r = divmod(z, y + 12345 + k)
    s = str(z)
    acc = (acc * 31 + len(s) + int(s[:9]) + int(s[-9:]) + q % 1000000007 + r % 999999937) % 1000000009
f = 1
for i in range(1, 1400):
    f *= i
print(acc, len(str(f)), f % 999999937)
