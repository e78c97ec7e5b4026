# set and frozenset: construction, methods, operators and their in-place forms, hashing.
def t(f):
    try:
        print(repr(f()))
    except KeyError as e:
        print('KeyError', repr(e.args[0]))
    except TypeError as e:
        print('TypeError', e)
def ss(s):
    return sorted(s)

print(ss(set('abca')), ss(frozenset([3, 1, 2, 1])), set() == set(), len(set([1, 1, 1])), ss({1, 2} | {3}), set(), frozenset())
s = {1, 2}
s.add(3); s.add(3); s.discard(9); s.discard(1); s.remove(2); print(ss(s))
t(lambda: s.remove(99))
t(lambda: set().pop())
p = {5}; print(p.pop(), p)
s = {1, 2, 3}
s.update([4], (5,), 'a'); print(len(s), 4 in s, 'a' in s, 'b' in s)
a = {1, 2, 3, 4}; b = {3, 4, 5}
print(ss(a | b), ss(a & b), ss(a - b), ss(a ^ b), ss(a.union(b)), ss(a.intersection(b)), ss(a.difference(b, {1})), ss(a.symmetric_difference(b)))
print(ss(a.difference()), ss(a.difference(a)), ss(a.intersection(a)), a.isdisjoint(b), a.isdisjoint({9}), {1}.issubset([1, 2]), {1, 2}.issuperset((1,)))
print({1, 2} < {1, 2}, {1} < {1, 2}, {1, 2} <= {1, 2}, {1, 2, 3} > {1}, {1} >= {1}, {1} == frozenset({1}), frozenset({1}) == {1}, {1} != {2})
c = {1, 2}
i = c; c &= {2}; print(c is i, ss(c))
c |= {7}; c ^= {2, 9}; c -= {9}; print(c is i, ss(c))
x = {1, 2}; x.intersection_update([2, 3]); print(ss(x))
x = {1, 2}; x.intersection_update(x); print(ss(x))
x = {1, 2}; x.difference_update(x); print(x)
x = {1, 2}; x.difference_update([1], [2]); print(x)
x = {1, 2}; x.symmetric_difference_update([3, 3]); print(ss(x))
x = {1, 2}; x.symmetric_difference_update([2, 4]); print(ss(x))
f = frozenset({1, 2})
print(type(f & {1}) is set, type(frozenset({1}) | {2}) is frozenset, type(f - {1}) is frozenset, type(f ^ {3}) is frozenset, type(f.copy()) is frozenset)
g = f; g |= {5}; print(g is f, ss(g), ss(f))
print(type({1}.copy()) is set, ss(f.union([9])), type(f.intersection([1])) is set)
print(hash(frozenset()) == hash(frozenset()), hash(frozenset({1, 2})) == hash(frozenset([2, 1])), type(hash(frozenset({1}))))
t(lambda: hash(set()))
t(lambda: {[]})
t(lambda: {1} < [1])
t(lambda: {1} | [2])
print({frozenset({1}): 'k'}[frozenset([1])], {1, 2}.__contains__(2), 2 ** 40 in {2 ** 40}, 1 in {True})
print({1}, frozenset({'a'}), {(1, 2)})
m = set(range(100))
for i in range(0, 100, 3):
    m.remove(i)
print(len(m), sum(m), 3 in m, 4 in m)
print(sorted(set([2 ** 40, 2 ** 40 + 0, divmod(2 ** 41, 2)[0]])), len({1, 1.0} if False else {1, True}), len({'ab', 'a' + 'b'}))
