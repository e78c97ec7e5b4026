# bytes: construction, indexing, slicing, operators, methods, hex, printing, size checks.
def t(f):
    try:
        print(repr(f()))
    except IndexError as e:
        print('IndexError', e)
    except NotImplementedError as e:
        print('NotImplementedError', e)
    except OverflowError as e:
        print('OverflowError', e)
    except MemoryError:
        print('MemoryError')
    except ValueError as e:
        print('ValueError', e)
    except TypeError as e:
        print('TypeError', e)

b = b'hello\x00\xff world'
print(len(b), b[0], b[-1], b[5], b[6], b[1:4], b[-5:], b[10:2], b[:], list(b[:3]), bool(b''), bool(b'\x00'))
t(lambda: b[len(b)])
t(lambda: b[::2])
t(lambda: b[::-1])
print(bytes(), bytes(3), bytes([1, 2, 255]), bytes(range(3)), bytes((65, 66)), bytes(b'ab'), bytes('é', 'utf-8'))
print(bytes('abc', 'whatever'), bytes('abc', 'x', 'y'), bytes(bytearray(b'q')), bytes(0), bytes([]))
t(lambda: bytes(-1))
t(lambda: bytes([256]))
t(lambda: bytes([-1]))
t(lambda: bytes('a'))
t(lambda: bytes(3, 4))
t(lambda: bytes(5.0))
class B:
    def __bytes__(self):
        return b'from B'
print(bytes(B()))
x = b'abc'
print(bytes(x) is x, x + b'' is x, b'' + x is x)
print(b'ab' + b'cd', b'ab' * 3, 2 * b'xy', b'ab' * 0, b'ab' * -1, b'ab' + bytearray(b'!'))
print(b'a' < b'b', b'ab' < b'a', b'ab' >= b'ab', b'\xff' > b'\x00', b'a' == b'a', b'a' != b'b', b'' < b'\x00')
print(b'a' == 'a', b'ab' in b'cab', b'' in b'', b'x' in b'abc', 97 in b'abc')
print(b'ab' == bytearray(b'ab'), bytearray(b'ab') == b'ab', b'ab' != bytearray(b'ab'), b'ab' == bytearray(b'abc'))
t(lambda: 'a' in b'abc')
t(lambda: b'a' + 'b')
t(lambda: b'a' < 'b')
print(b'abcabc'.find(b'c'), b'abcabc'.rfind(b'c'), b'abc'.find(b'x'), b'abcabc'.index(b'bc', 2), b'abc'.find(bytearray(b'b')))
print(b'aaaa'.count(b'aa'), b'abc'.count(b''), b''.count(b''), b'\xc3\xa9\xc3\xa9'.count(b''), b'\xe2\x82\xac'.count(b''))
print(b'\xc3\xa9xyz'.count(b'', 1), b'\x80\x80'.count(b''), bytearray(b'\xc3\xa9').count(b''), b'abc'.count(b'', 0, 2))
print(b'\xc3\xa9'.count(b'\xa9'), b'\xc3\xa9'.find(b'\xa9'), b'\xe2\x82\xac\xe2'.rfind(b'\xe2'))
t(lambda: b'abc'.index(b'x'))
t(lambda: b'abc'.find('a'))
t(lambda: b'abc'.count('a'))
print(b'a,b,,c'.split(b','), b' a  b '.split(), b'a b c'.split(None, 1), b'a,b,c'.rsplit(b',', 1), b''.split())
print(b'a\nb\r\nc'.splitlines(), b'x\n'.splitlines(True), b'-'.join([b'a', b'b', bytearray(b'c')]), b''.join([]))
t(lambda: b'-'.join([b'a', 'b']))
t(lambda: b'a b'.split(''))
print(b'  x  '.strip(), b'xxaxx'.strip(b'x'), b'\xc3\xa9a\xc3\xa9'.strip(b'\xc3'), b'\xc3\xa9a\xc3\xa9'.strip(b'\xa9\xc3'))
print(b'abc'.lstrip(b'a'), b'abc'.rstrip(b'c'), b'abc'.strip(bytearray(b'ac')), b'   '.strip(), b''.strip())
y = b'keep'
print(y.strip() is y, y.lstrip(b'x') is y)
print(b'abc'.replace(b'b', b'XX'), b'abc'.replace(b'', b'-'), b'aaa'.replace(b'a', b'b', 1), b'a=b'.partition(b'='), b'a=b'.rpartition(b'x'))
print(b'abc'.center(7), b'abc'.center(-1), b'ABC def'.lower(), b'abc DEF'.upper(), b'\xc3\xa9'.upper())
print(b'   '.isspace(), b'abc'.isalpha(), b'123'.isdigit(), b'ABC'.isupper(), b'abc'.islower(), b'\xe9'.isalpha())
print(b'hello'.startswith(b'he'), b'hello'.endswith((b'x', b'lo')), b'hello'.startswith(b'l', 2), b'hello'.endswith(b'he', 0, 2))
print(b''.hex(), b'\x01\xff'.hex(), b'\x01\xff'.hex(':'), b'\x00\x10\xab'.hex('-'), b'\x01'.hex(':'))
print(bytes.fromhex('01 ff'), bytes.fromhex(''), bytes.fromhex('  0a0B  cD '), bytes.fromhex('00ff') == b'\x00\xff')
t(lambda: bytes.fromhex('1'))
t(lambda: bytes.fromhex('zz'))
t(lambda: bytes.fromhex('0 1'))
print(b'\xc3\xa9'.decode(), b'abc'.decode('utf-8'), b'abc'.decode('utf-8', 'strict'), 'é'.encode('utf-8'))
print(repr(b"it's"), repr(b'say "hi"'), repr(b'\x00\x7f\x80\n\t\r\\'), repr(b'\'"'), str(b'ab'))
print([c for c in b'ab\xff'], list(reversed(b'abc')), b'abc'[1], max(b'abc'), sorted(b'cab'))
print(hash(b'abc') == hash(b'ab' + b'c'), {b'k': 1}[b'k'], b'ab' == b'ab'[:])
for n in [0x40000000, 0x7fffffff, 0x55555556, 0x20000001]:
    t(lambda: len(b'ab' * n))
t(lambda: len(b'abc'.center(0x7fffffff)))
print(b'a,b,c'.rsplit(b',', 0x7fffffff), b'a'.rsplit(b',', 0x40000000 - 1))
