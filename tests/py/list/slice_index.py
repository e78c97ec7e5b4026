# Item and slice access on lists and tuples: negative and out-of-range indexes, reversed and
# stepped slices of every start, slice assignment from a slice of the same list, and
# subclasses whose own __getitem__ and __setitem__ receive (and may keep) the slice.
def err(f):
    try:
        return f()
    except (IndexError, TypeError, ValueError) as e:
        return type(e).__name__

l = list(range(9))
t = tuple(l)
print([l[i] for i in range(-9, 9)], [t[i] for i in range(-9, 9)])
print([err(lambda: l[i]) for i in (9, -10, 2 ** 30 - 1, -2 ** 30)])
print([err(lambda: t[i]) for i in (9, -10, 2 ** 30 - 1)], l[True], t[False])
print(err(lambda: l['a']), err(lambda: l[1.0]), err(lambda: t[None]))
m = list(range(5))
for i in (0, -1, 4, -5):
    m[i] = m[i] * 10 + 1
print(m)
def store(i):
    m[i] = 0
print([err(lambda: store(i)) for i in (5, -6, -2 ** 30)], m)

# Every start, stop and step the reversal in a permutation loop uses, and more.
for k in range(-11, 11):
    print(k, l[k::-1], l[:k:-1], l[k::-2], l[k:], l[:k], l[k::3], l[-k:k:-1])
print(l[::-1], l[::1073741823], l[::-1073741823], l[7:2:-2], l[2:7:-1], l[-100:100:4])
print(l[-1:-100:-3], l[100:-100:-1], l[5:5], l[5:5:-1], err(lambda: l[::0]), err(lambda: l['a':]))
print(t[2:5], t[:-3], t[5:1], t[-100:100], err(lambda: t['x':]))
def tuple_store():
    t2 = (1, 2, 3)
    t2[0:1] = [5]
def list_store_int():
    m[0:1] = 5
print(err(tuple_store), err(list_store_int), m)
# The reversal itself: a prefix replaced by its own reversed copy, checked against a plain loop.
p = [3, 1, 4, 0, 2, 8, 6, 5, 7]
for k in (0, 1, 3, 8, 4):
    q = p[:]
    q[:k + 1] = q[k::-1]
    r = p[:]
    for i in range((k + 1) // 2):
        r[i], r[k - i] = r[k - i], r[i]
    print(q, q == r)
n = list(range(6))
n[1:4] = n[4:0:-1]
print(n)
n[::1] = n[::-1]
print(n)
n[2:] = n[:2]
print(n)
n[:0] = n[::-2]
print(n)

# Subclasses get a real slice object, which they may keep after the subscription.
class KeepList(list):
    def __getitem__(self, i):
        self.seen = i
        return list(self)[i]
    def __setitem__(self, i, v):
        self.stored = i
        items = list(self)
        items[i] = v
        self.clear()
        self.extend(items)
class KeepTuple(tuple):
    def __getitem__(self, i):
        KeepTuple.seen = i
        return tuple(self)[i]
kl = KeepList(range(6))
print(kl[1:4], kl.seen, kl[::-2], kl.seen, kl[-1], kl.seen)
kl[2:3] = [7, 7]
print(kl, kl.stored, kl.stored.start, kl.stored.stop, kl.stored.step)
kl[0] = 9
print(kl, kl.stored)
kt = KeepTuple((1, 2, 3, 4))
print(kt[1:3], KeepTuple.seen, kt[-1], KeepTuple.seen)
s = slice(1, 3)
print(l[s], t[s], s)
