# int() parsing and conversions: text in every base, bytes, to_bytes/from_bytes, bit_length.
def t(f):
    try:
        print(repr(f()))
    except OverflowError as e:
        print('OverflowError', e)
    except NotImplementedError as e:
        print('NotImplementedError', e)
    except ValueError as e:
        print('ValueError', e)
    except TypeError as e:
        print('TypeError', e)

print(int(), int('  -0x1F  ', 0), int('0x1F', 16), int('000', 0), int('1_000'), int('1_000_000_000_000'))
print(int('z', 36), int('Z', 36), int('-101', 2), int('0b101', 0), int('0o17', 0), int('  42\n'))
print(int('123456789012345678901234567890'), int('-ffffffffffffffffffff', 16), int('+7'))
t(lambda: int('0x1F', 10))
t(lambda: int('010', 0))
t(lambda: int('', 10))
t(lambda: int('12a'))
t(lambda: int('1', 37))
t(lambda: int('1', 1))
print(int(b' 12 '), int(True), int(big := 2 ** 40) == big, int(-5))
t(lambda: int('12', base=10))
t(lambda: int([]))
print(int(2.5), int(-2.5), int(1e10), int(-1e10) == -10000000000)
t(lambda: int(float('inf')))
t(lambda: int(float('nan')))

print((2 ** 31).bit_length(), (-2 ** 30).bit_length(), (0).bit_length(), (1).bit_length())
print((-1).bit_length(), (2 ** 100).bit_length(), (-(2 ** 100)).bit_length(), (2 ** 30 - 1).bit_length())

print((-1).to_bytes(2, 'big', signed=True), (1).to_bytes(2, 'little'), (258).to_bytes(2, 'big'))
t(lambda: (-1).to_bytes(2, 'big'))
t(lambda: (256).to_bytes(1, 'big'))
t(lambda: (128).to_bytes(1, 'big', signed=True))
print((127).to_bytes(1, 'big', signed=True), (-128).to_bytes(1, 'big', signed=True))
print((0).to_bytes(0, 'big'), (0).to_bytes(3, 'little'), (-2).to_bytes(6, 'little', signed=True))
t(lambda: (1).to_bytes(0, 'big'))
t(lambda: (1).to_bytes(-1, 'big'))
print((2 ** 64 - 1).to_bytes(8, 'big'), (2 ** 64 + 2).to_bytes(10, 'little'))
print((-(2 ** 63)).to_bytes(8, 'big', signed=True), (-(2 ** 40) - 1).to_bytes(7, 'big', signed=True))
t(lambda: (2 ** 64).to_bytes(8, 'big'))
t(lambda: (2 ** 63).to_bytes(8, 'big', signed=True))
t(lambda: (-(2 ** 63) - 1).to_bytes(8, 'big', signed=True))
t(lambda: (-(2 ** 40)).to_bytes(8, 'big'))
# a long value of zero and length zero
zero = divmod(2 ** 40, 2 ** 41)[0]
print(zero.to_bytes(0, 'big'), zero.to_bytes(2, 'big'), (2 ** 40 - 2 ** 40 + 0).to_bytes(0, 'little'))
t(lambda: (2 ** 40).to_bytes(0, 'big'))
t(lambda: (2 ** 40).to_bytes(0, 'big', signed=True))
t(lambda: (-(2 ** 40)).to_bytes(0, 'big', signed=True))
print((2 ** 40).to_bytes(40, 'big')[-6:], (2 ** 40).to_bytes(40, 'little')[:6])

print(int.from_bytes(b'\x01\x00', 'little'), int.from_bytes(b'\x01\x00', 'big'), int.from_bytes(b''))
print(int.from_bytes(b'\xff' * 10, 'big'), int.from_bytes(b'\x00\x00\x00\x00\x00\x00\x00\x01', 'big'))
print(int.from_bytes(b'\x01' + b'\x00' * 9, 'little'), int.from_bytes(b'\x12\x34\x56\x78', 'big'))
print(int.from_bytes(bytes(range(1, 20)), 'big') == int('0102030405060708090a0b0c0d0e0f10111213', 16))
t(lambda: int.from_bytes(b'\x01', 'middle'))
t(lambda: int.from_bytes(b'\x01', 'big', signed=True))
for v in [0, 1, 255, 256, 2 ** 30 - 1, 2 ** 30, 2 ** 32 + 5, 2 ** 77 + 12345]:
    b = v.to_bytes(12, 'big')
    print(v, int.from_bytes(b, 'big') == v, int.from_bytes(v.to_bytes(12, 'little'), 'little') == v)
print(str(-(2 ** 70)), repr(2 ** 70), hex(2 ** 40), oct(2 ** 40), bin(2 ** 33), hex(-(2 ** 40) - 255))
print(1 == 1.0, 1.0 == 1, 2 ** 40 == 2.0 ** 40, 2.0 ** 40 == 2 ** 40, -(2 ** 50) == -(2.0 ** 50))
print(1 != 1.0, 2 ** 40 != 2.0 ** 40, 3 == 3.5, 0 == 0.0, (2 ** 40 - 2 ** 40 + 0) == 0.0)
