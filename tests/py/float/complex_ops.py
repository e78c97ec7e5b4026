# Complex numbers: construction, printing, attributes, arithmetic, division cases, powers,
# unary operations, hashing and the errors of truncating division and zero powers.
print(complex(), complex(2), complex(2.5), complex(1, 2), complex(1j, 1j), complex(1 + 2j, 3))
print(1j, -1j, 2.5j, 1 + 2j, 1 - 2j, -1.5 + 0.5j, (0.0 - 1j), complex(-0.0, 1))
z = 3 + 4j
print(z.real, z.imag, abs(z), -z, +z, z == 3 + 4j, z != 3 + 4j, z == 3, complex(3, 0) == 3)
print(z + 1, 1 + z, z - 1, 1 - z, z * 2, 2 * z, z * z, z + 0.5, 0.5 * z)
print(z / 2, z / 2j, z / (1 + 1j), 1 / 1j, 2 / (1 - 1j))
print(bool(0j), bool(1j), bool(complex(1, 0)))
print(hash(complex(2, 0)) == hash(2), hash(complex(3.0)) == hash(3.0))
print(type(hash(complex(float("inf"), float("nan")))))
print(0j ** 0, 0j ** 2, 1j ** 0 == 1, abs((1j ** 2) - (-1)) < 1e-6, abs((2 + 0j) ** 2 - 4) < 1e-5)
x = 1 + 1j
x += 1
x *= 1j
print(x)
for f in (lambda: 1j // 1, lambda: 1j % 1, lambda: divmod(1j, 1)):
    try:
        f()
    except TypeError as e:
        print("TypeError", e)
for f in (lambda: 0j ** 1j, lambda: 0j ** -1, lambda: 1j / 0, lambda: 1j / 0j):
    try:
        f()
    except ZeroDivisionError as e:
        print("ZeroDivisionError", e)
