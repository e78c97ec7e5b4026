# tuple: construction, shared empty tuple, indexing, slicing, operators, hashing, methods.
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

a = (1, 2)
print(tuple(a) is a, tuple() is (), tuple([]) is (), tuple('ab'), tuple(range(4)), tuple({3: 4}), (1,), ())
print(tuple(x * x for x in range(12)))
tp = (0, 1, 2, 3, 4)
print(tp[0], tp[-1], tp[1:3], tp[3:1], tp[-100:2], tp[:], tp[2:] + tp[:2])
t(lambda: tp[5])
t(lambda: tp[::-1])
t(lambda: tp[::2])
t(lambda: tp['x'])
def setitem():
    tp[0] = 1
t(setitem)
print((1, 2) + (3,), (1,) * 3, 2 * (0, 1), (1, 2) * 0 is (), (1,) * -1 is (), (1, 2) < (1, 3), (1, 2) < (1, 2, 0))
print((2,) > (1, 9), (1, 2) == (1, 2), (1, 2) != (1, 2), (1, 2) == [1, 2], (1, 2) <= (1, 2), () < (0,), (1, 'a') == (1, 'a'))
print(1 in (1, 2), 3 in (1, 2), len(()), bool(()), bool((0,)), (1, 2, 1).count(1), (1, 2, 3).index(3), (1, 2, 3).index(2, -2))
t(lambda: (1, 2).index(5))
t(lambda: (1, 2).index(1, 1))
t(lambda: (1,) + [2])
t(lambda: (1,) < [1])
t(lambda: len((0,) * (2 ** 40)))
t(lambda: len((0, 0) * 0x40000000))
t(lambda: len((0,) * 0x3fffffff))
print(hash((1, 2)) == hash((1, 2)), hash((1, (2, 'x'))) == hash((1, (2, 'x'))), hash(()) == hash(tuple()), type(hash((1, 2))))
t(lambda: hash((1, [])))
d = {(1, 2): 'a', (): 'e'}
print(d[(1, 2)], d[()], d[tuple([1, 2])])
print((1, 'a', (2,), [3], None), str(()), repr((('x',),)))
x, y, *z = (1, 2, 3, 4)
print(x, y, z)
