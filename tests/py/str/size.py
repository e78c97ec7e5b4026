# Lengths computed from counts: repetition, padding, splitting with huge maxima. A result that
# cannot exist raises instead of allocating a wrapped size.
def t(f):
    try:
        r = f()
        print(len(r), r[:8])
    except OverflowError as e:
        print('OverflowError', e)
    except MemoryError:
        print('MemoryError')

t(lambda: 'ab' * 0x40000000)
t(lambda: 'abcd' * 0x20000000)
t(lambda: 'abcdefgh' * 0x10000001)
t(lambda: 'a' * 0x7fffffff)
t(lambda: 'abc' * 0x55555556)
t(lambda: ('x' * 1000) * 0x3fffffff)
t(lambda: 'ab' * 5)
t(lambda: 'abc'.center(0x7fffffff))
t(lambda: 'abc'.center(-1))
t(lambda: 'abc'.center(-0x40000000))
t(lambda: 'abc'.center(3))
t(lambda: 'a,b,c'.rsplit(',', 0x3fffffff))
t(lambda: 'a,b,c'.rsplit(',', 0x7fffffff))
t(lambda: ','.rsplit(',', 0x7fffffff))
t(lambda: 'a,b,c'.split(',', 0x7fffffff))
t(lambda: 'ab'.replace('', 'x' * 10, 0x7fffffff))
print('abc'.center(-1) == 'abc', ''.center(-5) == '', 'ab' * -0x40000000 == '')
