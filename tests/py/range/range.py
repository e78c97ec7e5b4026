# range and slice: lengths, indexing, slicing, iteration near the ends of the machine word.
def t(f):
    try:
        print(repr(f()))
    except IndexError as e:
        print('IndexError', e)
    except OverflowError as e:
        print('OverflowError', e)
    except ValueError as e:
        print('ValueError', e)
    except TypeError as e:
        print('TypeError', e)

print(len(range(10, 0, -3)), list(range(10, 0, -3)), range(10)[::-1], range(5)[-1], list(range(0)), list(range(3, 3)))
print(len(range(0)), len(range(5, 1)), len(range(1, 10, 4)), len(range(-5, 5)), len(range(0, -10, -1)), len(range(3, 7, -1)))
print(range(5), range(1, 5), range(1, 5, 2), range(0, -3, -1), range(2, 10, 3)[1:], range(10)[2:8:2], range(10)[-3:])
print(range(10)[5:2], list(range(10)[::-3]), range(1, 100, 7)[3], range(10, 0, -2)[-1], range(0, 10, 3).step)
print(range(4, 9).start, range(4, 9).stop, range(4).step, bool(range(0)), bool(range(1)), 3 in range(5), 7 in range(5))
t(lambda: range(0, 10, 0))
t(lambda: range(5)[5])
t(lambda: range(5)[-6])
t(lambda: range(5) == range(5))
t(lambda: hash(range(5)))
t(lambda: range(1.5))
t(lambda: range())
r = range(5)
print(r == r, list(reversed(range(4))), sum(range(101)), [i for i in range(2, 20, 5)], tuple(range(-3, 3, 2)))
# lengths and values beyond the small-int range
print(len(range(2 ** 31 - 1)), len(range(-(2 ** 31 - 1), 2 ** 31 - 1)) if False else 0, len(range(0, 2 ** 31 - 1, 2)))
print(len(range(-(2 ** 30), 2 ** 30)), len(range(2 ** 30 - 1, -(2 ** 30), -1)), range(2 ** 31 - 1)[-1], range(-(2 ** 30), 2 ** 30)[-1])
print(range(0, 2 ** 31 - 1, 2 ** 30)[1], range(2 ** 31 - 2, 2 ** 31 - 1)[0], range(-(2 ** 31 - 1), 0)[0])
print(list(range(0, 2 ** 31 - 1, 2 ** 30)), list(range(2 ** 31 - 3, 2 ** 31 - 1)), list(range(-(2 ** 31 - 1), -(2 ** 31 - 4), -1)))
print(list(range(2 ** 31 - 1, 2 ** 31 - 4, -1)), list(range(-(2 ** 31 - 3), -(2 ** 31 - 1), -1)), list(range(5, 2 ** 31 - 1, 2 ** 31 - 2)))
print(list(range(-(2 ** 31 - 1), 2 ** 31 - 1, 2 ** 31 - 1)), list(range(2 ** 31 - 1, -(2 ** 31 - 1), -(2 ** 30))))
n = 0
for i in range(0, 2 ** 31 - 1, 2 ** 30):
    n += 1
print(n, i)
for i in range(0, -(2 ** 31 - 1), -(2 ** 30)):
    n += 1
print(n, i)
print(len(range(0, 2 ** 31 - 1, 2 ** 31 - 1)), len(range(2 ** 31 - 1, -(2 ** 31 - 1), -(2 ** 31 - 1))))
# slices
print(slice(1, None).indices(5), slice(None, None, -1).indices(5), slice(5), slice(1, 2, 3), slice(-2, None).indices(3))
print(slice(-100, 100).indices(10), slice(100, -100, -1).indices(10), slice(None).indices(0), slice(2, 1).indices(3))
print(slice(None).indices(2 ** 31 - 1), slice(None, None, -1).indices(2 ** 31 - 1))
s = slice(1, 'a', [2])
print(s.start, s.stop, s.step, slice(3).start, slice(3).stop)
t(lambda: slice(None, None, 0).indices(3))
t(lambda: hash(slice(1)))
t(lambda: [1, 2, 3][slice(None, None, 0)])
l = list(range(10))
print(l[slice(2, 5)], l[slice(None, None, 3)], 'abcdef'[slice(1, 3)], (1, 2, 3)[slice(1, None)], b'abc'[slice(None, 2)])
print(l[:2 ** 40], l[-(2 ** 40):2], 'abc'[:2 ** 40], b'abc'[-(2 ** 40):], (1, 2)[1:2 ** 40])
