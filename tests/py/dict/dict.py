# dict and OrderedDict: construction, access methods, views, operators, errors. Plain dicts are
# printed sorted, since their order is the hash table's.
from collections import OrderedDict
def t(f):
    try:
        print(repr(f()))
    except KeyError as e:
        print('KeyError', repr(e.args[0]))
    except ValueError as e:
        print('ValueError', e)
    except TypeError as e:
        print('TypeError', e)
def sd(d):
    return sorted(d.items())

print(sd(dict([(1, 2), (3, 4)])), dict(a=1) == {'a': 1}, sd(dict({'w': 2}, x=3)), dict() == {}, sd(dict(zip('ab', [1, 2]))))
t(lambda: dict([(1, 2, 3)]))
t(lambda: dict([1]))
t(lambda: dict({}, {}))
d = {'a': 1, 'b': 2}
d.update(d); print(sd(d))
d.update([('c', 3)], d=4); d.update({'a': 10}); print(sd(d), len(d))
print(d.get('a'), d.get('zz'), d.get('zz', 5), d.setdefault('a', 99), d.setdefault('n'), d['n'], d.setdefault('m', 7))
print(d.pop('m'), d.pop('zz', 0), 'n' in d, 'zz' in d, 1 in d, sd(d))
t(lambda: d.pop('zz'))
t(lambda: d['zz'])
t(lambda: {}.pop('k'))
t(lambda: {}.popitem())
def delmissing():
    del d['missing']
t(delmissing)
del d['n']
print(sd(d), sorted(d), sorted(d.keys()), sorted(d.values()), sorted(d.items()))
k = d.popitem(); print(k[0] in 'abcd', len(d))
c = d.copy(); c['new'] = 1; print(len(c), len(d), c is d, type(c) is dict)
c.clear(); print(c, len(c), bool(c), bool(d))
print(sd(dict.fromkeys('abc')), sd(dict.fromkeys([1, 2], 0)), {1: 2} == {1: 2}, {1: 2} == {1: 3}, {1: 2} != {2: 2})
print({1: 2} | {3: 4} == {1: 2, 3: 4}, {1: 2, 3: 4} == {3: 4, 1: 2}, {1: 2} == {1: 2, 3: 4})
e = {1: 2}; e |= [(5, 6)]; e |= {7: 8}; print(sd(e))
print(1 in {1: 2}.keys(), (1, 2) in {1: 2}.items(), 2 in {1: 2}.values(), 5 in {1: 2}.keys(), len({1: 2, 3: 4}.values()))
v = {}.values(); print(hash(v) == hash(v))
t(lambda: hash({}.keys()))
t(lambda: hash({}))
t(lambda: {[]: 1})
t(lambda: {}.move_to_end(1))
print({1: 'a'}, {'k': [1, (2,)]}, repr({}), str({(1, 2): None}), {1: 2}.keys(), {1: 2}.values(), {1: 2}.items())
# keys that compare equal across representations share one entry
h = {}
h[1] = 'small'; h[2 ** 40] = 'big'; h[2 ** 40 - 2 ** 40 + 1] = 'again'; h[divmod(2 ** 40, 2 ** 41)[0]] = 'zero'
h['ab'] = 1; h['a' + 'b'] = 2; h[(1, 'x')] = 3; h[tuple([1, 'x'])] = 4; h[b'q'] = 5; h[True] = 'true'; h[0] = 'z'
print(len(h), h[1], h[2 ** 40], h[0], h['ab'], h[(1, 'x')], h[b'q'])
big = {}
for i in range(200):
    big[i] = i * i
for i in range(0, 200, 2):
    del big[i]
print(len(big), big[199], sum(big.values()), 50 in big, 51 in big)
# OrderedDict keeps insertion order
o = OrderedDict([(1, 1), (2, 2)])
print(o, type(o).__name__)
o.move_to_end(1); print(list(o))
o[3] = 3; o.move_to_end(3, False); print(list(o), o.popitem(), list(o))
t(lambda: o.move_to_end(99))
print(OrderedDict([(1, 2), (3, 4)]) == OrderedDict([(3, 4), (1, 2)]), OrderedDict([(1, 2)]) == OrderedDict([(1, 2)]))
print({1: 2} == OrderedDict([(1, 2)]), OrderedDict(a=1) == OrderedDict(a=1), OrderedDict())
q = OrderedDict.fromkeys('xyz', 0); print(q, q.copy())
