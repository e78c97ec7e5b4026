# Binary operations where a long integer meets another int: exact results at the small-int, 32-bit
# and 64-bit boundaries, bool operands, identity and containment, in-place forms, and int
# subclasses whose own methods must still be called (and counted).
B = [2 ** 30 - 1, 2 ** 30, -2 ** 30, -2 ** 30 - 1, 2 ** 31 - 1, 2 ** 31, -2 ** 31, 2 ** 32 - 1,
     2 ** 32, 2 ** 62, 2 ** 63 - 1, -2 ** 63 + 1, -2 ** 63, 2 ** 63, 2 ** 64 - 1, 2 ** 64]
for a in B:
    for b in [1, -1, 3, -7, 2 ** 31, -2 ** 33, 2 ** 63 - 1]:
        print(a, b, a + b, a - b, b - a, a * b, a // b, a % b, b // a, b % a)
for a in B:
    x = a
    x += 1
    y = a
    y -= 2 ** 40
    z = a
    z *= -3
    w = a
    w //= 5
    v = a
    v %= -5
    print(x, y, z, w, v, type(x).__name__, type(w).__name__)

# Results that fall back into the small-int range, and 64-bit overflow into wider values.
print(2 ** 40 - (2 ** 40 - 5), (2 ** 40 + 7) % 8, (2 ** 41) // 2 ** 20, -(2 ** 40) // 2 ** 39)
print((2 ** 63 - 1) + 1, (-2 ** 63) - 1, (2 ** 62) * 2, (2 ** 62) * -2, (2 ** 62) * -2 - 1)
print((2 ** 32 - 1) * (2 ** 32 - 1), (-2 ** 31) * (2 ** 32), (-2 ** 63) // -1, (-2 ** 63) % -1)
print(((2 ** 31 - 1) * 1103515245 + 12345) & 0x7FFFFFFF, ((0x811C9DC5 ^ 97) * 0x01000193) & 0xFFFFFFFF)

# bool operands beside long ints.
L = 2 ** 40
print(L + True, True + L, L - True, True - L, L * False, False * L, L // True, L % True)
print(L & True, True | L, L ^ True, L << True, L >> True, L == True, True < L)

# Comparisons, identity and containment.
M = L + 0
print(L == M, L != M, L < M, L <= M, L == 2 ** 40 + 1, L != 2 ** 40 + 1, L == 5, 5 != L)
print(L is L, L is not L, L in [1, 2, 2 ** 40], 2 ** 40 + 1 in [L], L in {2 ** 40: 1}, L in (L,))

# Division and modulo by zero keep their errors.
for f in [lambda: L // 0, lambda: L % 0, lambda: 5 // (L - L), lambda: L % (L - L),
          lambda: divmod(L, 0)]:
    try:
        f()
    except ZeroDivisionError as e:
        print('ZeroDivisionError', e)

# Subclasses: their methods answer, each call counted; without methods the int's arithmetic.
calls = []


class Tracked(int):
    def __add__(self, other):
        calls.append('add')
        return 'added'

    def __eq__(self, other):
        calls.append('eq')
        return True

    def __hash__(self):
        calls.append('hash')
        return 1

    def __lt__(self, other):
        calls.append('lt')
        return False

    def __mul__(self, other):
        calls.append('mul')
        return int(self) * 2


t = Tracked(2 ** 40)
print(t + 1, t + L, t == 3, t < L, t * 2 ** 35, t * 3)
print({t: 1}[2 ** 40] if False else len({t: 1}), calls)


class Plain(int):
    pass


p = Plain(2 ** 40)
print(p + 1, p * p, p - L, p // 3, p % 1000, p & 0xFFFF, type(p + 1).__name__, p == L, L == p)
