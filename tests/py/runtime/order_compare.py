# Order comparisons outside the interpreter loop (sort, min/max, element comparisons inside lists
# and tuples): small ints, floats, bools and long ints mixed, NaN, strings, tuples of different
# lengths, and subclasses whose own comparison methods must still be called.
def err(f):
    try:
        return f()
    except TypeError:
        return 'TypeError'

nan = float('nan')
inf = float('inf')
nan2 = float('nan')
# No two equal values: the sort is not stable, so equal items may come out in any order.
nums = [3, -2, 0, 1.5, -0.5, True, 2 ** 40, -(2 ** 40), 1073741823, -1073741824, 1e30, -inf, inf,
        -7.25, 7, 2.5]
for a, b in [(1, 2), (2, 1), (1, 1), (1, 1.0), (1.5, 1), (1, 1.5), (-1, -0.5), (0.0, -0.0),
             (True, 1), (True, 0.5), (False, -1), (2 ** 40, 1.0), (1.0, 2 ** 40), (inf, 2 ** 40),
             (1073741823, 1073741824), (-1073741824, -1073741825), (nan, 1), (1, nan), (nan, nan2),
             (nan, 1.0), (inf, nan), (0.5, 0.25)]:
    row = [a < b, a > b, a <= b, a >= b]
    # The same pair as list and tuple elements, equal first items, so the second decides.
    row += [[0, a] < [0, b], (0, a) > (0, b), (0, a) <= (0, b), [0, a] >= [0, b]]
    print(row, min(a, b) is a, max(a, b) is a)
print(sorted(nums))
print(sorted(nums, reverse=True))
print(sorted(nums, key=lambda x: -x))
print(sorted([(2, 'b'), (1, 'z'), (2, 'a'), (1,), (), (1, 'a', 0), (0, 5)]))
print(sorted([[3], [1, 2], [1], [], [1, 2, 0]]))

# Tuples and lists of different lengths, equal prefixes, nesting.
pairs = [((), ()), ((), (0,)), ((1, 2), (1, 2, 3)), ((1, 2, 3), (1, 2)), ((1, 3), (1, 2, 3)),
         ((1,), (1.0,)), ((1, (2, 3)), (1, (2, 4))), ((1, 'a'), (1, 'b')), ((2 ** 40,), (1,)),
         ((nan,), (1.0,)), ((1.0,), (nan,))]
for a, b in pairs:
    print(a < b, a > b, a <= b, a >= b, list(a) < list(b), list(a) >= list(b))
print(err(lambda: (1, 'a') < (1, 2)), err(lambda: (1, 2) < (1, 'a')), err(lambda: [None] < [1]))
print(err(lambda: (1,) < [1]), err(lambda: [1] < (1,)), (1, 2) == [1, 2])

# Strings: interned literals and strings built at run time, prefixes, non-ASCII text.
built = ''.join(['ab', 'c'])
strs = ['abc', built, 'abd', 'ab', '', 'b', 'abcd', 'Z', 'é', 'z', 'éa', '\u20ac']
print(sorted(strs))
for a, b in [('abc', built), (built, 'abd'), ('ab', 'abc'), ('', 'a'), ('é', 'z'), ('z', 'é'),
             ('\u20ac', 'é')]:
    print(a < b, a > b, a <= b, a >= b)
print(err(lambda: 'a' < b'a'), err(lambda: 'a' < 1), err(lambda: 1 < 'a'), b'ab' < b'b')

# Subclasses: their methods must be found, in sort, in element comparisons and directly.
class RevInt(int):
    def __lt__(self, other):
        return int(self) > int(other)
    def __gt__(self, other):
        return int(self) < int(other)
class RevStr(str):
    def __lt__(self, other):
        return str(self) > str(other)
    def __gt__(self, other):
        return str(self) < str(other)
class RevTuple(tuple):
    def __lt__(self, other):
        return tuple(self) > tuple(other)
class RevList(list):
    def __lt__(self, other):
        return list(self) > list(other)
class PlainInt(int):
    pass
class PlainStr(str):
    pass
print([int(x) for x in sorted([RevInt(1), RevInt(3), RevInt(2)])])
print([str(x) for x in sorted([RevStr('a'), RevStr('c'), RevStr('b')])])
print([tuple(x) for x in sorted([RevTuple((1,)), RevTuple((3,)), RevTuple((2,))])])
print([list(x) for x in sorted([RevList([1]), RevList([3]), RevList([2])])])
print(RevInt(1) < RevInt(2), RevStr('a') < RevStr('b'), RevTuple((1,)) < RevTuple((2,)))
print(RevList([1]) < RevList([2]), RevList([1]) < [2])
print((0, RevInt(1)) < (0, RevInt(2)), [RevStr('a')] < [RevStr('b')])
print(PlainInt(2) < 3, PlainInt(3) < 2.5, 2.5 < PlainInt(3), PlainStr('a') < 'b', PlainStr('b') < 'a')
