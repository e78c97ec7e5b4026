# Float arithmetic on exactly representable values: remainders, floor division, divmod,
# powers, comparisons, unary operations, hashing and mixing with ints.
print(-7.5 % 2, 7.5 % -2, 7.5 % 2, -7.5 % -2)
print(0.0 % -1, 0.0 % 1, -0.0 % 1)
print(divmod(-7.5, 2), divmod(7.5, -2), divmod(7.5, 2))
print(-7.5 // 2, 7.5 // -2, 7.5 // 2, 1.0 // 3)
print(-0.5 // 1, 0.5 // -1)
print(1.5 + 2.25, 1.5 - 2.25, 1.5 * 2.25, 9.0 / 4)
print(2.0 ** 10, 2.0 ** -2, 4.0 ** 0.5, 0.0 ** 0, 0.0 ** 2.5)
print(2 ** -1, 2 ** 0.5 == 2.0 ** 0.5)
print(1.5 < 2, 2.5 > 2, 2.0 == 2, 2.0 != 2, 2.5 <= 2.5, 3 >= 2.5)
nan = float("nan")
print(nan == nan, nan != nan, nan < 1, nan > 1, nan <= nan)
inf = float("inf")
print(inf > 1e38, -inf < -1e38, inf == inf, inf - inf == inf - inf)
print(-(1.5), +(1.5), abs(-2.5), abs(2.5), abs(-0.0))
print(bool(0.0), bool(-0.0), bool(0.5), bool(nan))
print(hash(2.0) == hash(2), hash(-3.0) == hash(-3), hash(0.0) == hash(0), hash(-0.0) == hash(0))
print(hash(2.5) == hash(2), hash(-2.5) == hash(-2))
print(hash(1024.0 * 1024 * 1024 * 4) == hash(2 ** 32))
print(hash(2.0 ** 40) == hash(2 ** 40), hash(-(2.0 ** 31)) == hash(-(2 ** 31)))
print(type(hash(inf)), type(hash(-inf)), type(hash(nan)), type(hash(3e38)), type(hash(-3e38)))
print(hash(inf) == hash(inf), hash(inf) != hash(-inf))
print(hash(3e38) == hash(int(3e38)), hash(-3e38) == hash(int(-3e38)), hash(1e10) == hash(int(1e10)))
print(hash(complex(3e38, 1)) == hash(complex(3e38, 1)), type(hash(complex(float("nan"), float("inf")))))
d = {2.0: "a", 3: "b"}
print(d[2], d[3.0])
x = 1.5
x += 1
x *= 2
x -= 0.5
x /= 2
print(x)
print(3 + 0.5, 3 - 0.5, 3 * 0.5, 3 / 0.5, 7 // 2.0, 7 % 2.5, 2 ** 2.0)
print(divmod(7, 2.5), divmod(-7, 2.5))
print(float(), float(2), float(-3), float(True), float(2.5))
print(int(2.5), int(-2.5), int(1e10))
for a, b in ((1.0, 0.0), (1.0, -0.0), (0, 0.0)):
    for op in ("/", "//", "%", "divmod"):
        try:
            if op == "/":
                a / b
            elif op == "//":
                a // b
            elif op == "%":
                a % b
            else:
                divmod(a, b)
            print("no error")
        except ZeroDivisionError:
            print("ZeroDivisionError", op)
try:
    0.0 ** -1
except ZeroDivisionError:
    print("ZeroDivisionError pow")
print(0.0 ** -inf == inf)
c = (-8.0) ** 0.5
print(isinstance(c, complex), abs(c.real) < 1e-5, abs(c.imag - 2.828427) < 1e-5)
print(isinstance((-8.0) ** 2.0, float), (-8.0) ** 2.0, (-2.0) ** 3)
