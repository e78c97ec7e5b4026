# list: construction, indexing, slicing (load, store, delete), methods, operators, printing.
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

print(list(), list('ab'), list((1, 2)), list(range(3)), list([1, [2]]), list({1: 2}), [] == [], [1] == [1])
l = [0, 1, 2, 3, 4, 5]
print(l[0], l[-1], l[2:4], l[::2], l[::-1], l[4:1:-1], l[-100:100], l[5:1], l[1::-1], l[:-7:-2])
t(lambda: l[6])
t(lambda: l[-7])
t(lambda: l['a'])
t(lambda: l[::0])
a = [1, 2, 3]
a.append(4); a.extend([5, 6]); a.extend((7,)); a.extend(range(8, 10)); a += [10]; a += 'x'
print(a, len(a))
a.insert(0, 'first'); a.insert(-1, 'pen'); a.insert(-100, 'front'); a.insert(100, 'end')
print(a)
print(a.pop(), a.pop(0), a.pop(-2), a.pop(3), a)
t(lambda: [].pop())
t(lambda: [1].pop(5))
a.remove('x'); a.remove(5)
print(a, a.index(4), a.index(10), a.index(4, -8), a.count(4), [1, 1, 2, 1].count(1))
t(lambda: a.remove('zz'))
t(lambda: a.index(99))
t(lambda: [1, 2, 3].index(1, 1))
print([1, 2, 3].index(3, -1), [1, 2, 3, 2].index(2, 2), [1, 2, 3].index(2, -100, 100))
c = a.copy(); c.reverse(); print(c, a == c[::-1], c is a)
c.clear(); print(c, len(c))
e = []
e.reverse(); print(e)
# slice assignment and deletion
l = [0, 1, 2]
l[1:2] = l
print(l)
l = [0, 1, 2]; l[:] = l; print(l)
l = [0, 1, 2]; l[0:0] = l; print(l)
l = [0, 1, 2]; l[3:] = l; print(l)
l = [0, 1, 2]; l[:2] = l + l; print(l)
l = [0, 1, 2]; l[5:1] = [7]; print(l)
l = [0, 1, 2, 3, 4]; l[1:4] = [9]; print(l)
l = [0, 1, 2, 3, 4]; l[1:2] = (7, 8, 9); print(l)
l = [0, 1, 2, 3, 4]; del l[1:3]; print(l)
l = [0, 1, 2, 3, 4]; del l[:]; print(l)
l = [0, 1, 2, 3, 4]; del l[-2:]; print(l)
l = [0, 1, 2, 3, 4]; del l[0]; del l[-1]; print(l)
l = [0, 1, 2, 3, 4]; l[-1] = 'z'; l[0] = 'a'; print(l)
big = list(range(20))
big[2:18] = []
print(big)
big[1:1] = list(range(100))
print(len(big), big[:3], big[-3:])
def st(i, v):
    l = [0, 1, 2]
    l[i] = v
    return l
def dl(i):
    l = [0, 1, 2]
    del l[i]
    return l
t(lambda: st(slice(None, None, 2), [9, 9]))
t(lambda: dl(slice(None, None, 2)))
t(lambda: st(slice(0, 1), 5))
t(lambda: st(3, 1))
t(lambda: dl(3))
# operators
print([1, 2] + [3], [1] * 3, 3 * [1, 2], [0] * -3, [1] * 0, [[]] * 2, [1, 2] < [1, 2, 3], [1, 2] < [1, 3])
print([2] > [1, 5], [1, 2] <= [1, 2], [1, 2] >= [1, 3], [] < [0], (1, 2) == [1, 2], [1, 2] == (1, 2), [1] != [1])
print(2 in [1, 2], 5 in [1, 2], [1] in [[1]], bool([]), bool([0]), len([1, 2, 3]))
t(lambda: [1] + (2,))
t(lambda: [1] < (1,))
t(lambda: [1] * 'a')
t(lambda: len([0] * (2 ** 40)))
t(lambda: len([0, 0] * 0x40000000))
t(lambda: len([0] * 0x3fffffff))
t(lambda: len([1, 2, 3] * 0x2aaaaaab))
t(lambda: hash([]))
t(lambda: [1, 'a'] < [1, 2])
class A:
    def __lt__(self, other):
        return True
t(lambda: [A()] < [A()])
print([1, 'a', [2, (3,)], None, True], str([]), repr(['x']))
x = [1]
x.append(x)
print(len(x), x[1] is x)
# iteration sees appends made while iterating
it = [1, 2, 3]
seen = []
for v in it:
    seen.append(v)
    if v < 3:
        it.append(v + 10)
print(seen, it)
