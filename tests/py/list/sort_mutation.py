# Sorting, and native list loops that call user code which changes the list under them.
def t(f):
    try:
        print(repr(f()))
    except ValueError as e:
        print('ValueError', e)
    except TypeError as e:
        print('TypeError', e)
    except ZeroDivisionError as e:
        print('ZeroDivisionError', e)

l = [3, 1, 2]; l.sort(); print(l)
l = [3, 1, 2]; l.sort(reverse=True); print(l)
l = ['bb', 'a', 'ccc']; l.sort(key=len); print(l)
l = ['bb', 'a', 'ccc']; l.sort(key=len, reverse=True); print(l)
l = []; l.sort(); print(l)
l = [5]; l.sort(key=lambda x: 1 // 0); print(l)
print(sorted([9, 8, 7, 1, 2, 3]), sorted('hello'), sorted([3, 1, 2], reverse=True), sorted([]))
t(lambda: [3, 1].sort(len))
t(lambda: [3, 'a', 1].sort())
t(lambda: [3, 1, 2].sort(key=lambda x: 1 // 0))
# many shapes, unique keys: the order is fully determined
import_seed = 12345
def rnd():
    global import_seed
    import_seed = (import_seed * 1103515245 + 12345) & 0x7fffffff
    return import_seed
for n in [2, 3, 4, 5, 7, 10, 31, 100, 257]:
    data = []
    seen = set()
    while len(data) < n:
        v = rnd() % 100000
        if v not in seen:
            seen.add(v)
            data.append(v)
    a = list(data); a.sort()
    b = list(data); b.sort(reverse=True)
    c = list(data); c.sort(key=lambda x: -x)
    ok = all(a[i] < a[i + 1] for i in range(n - 1)) and b == a[::-1] and c == b and sorted(a) == a
    print(n, ok, a[0], a[-1])
asc = list(range(50)); asc.sort(); print(asc == list(range(50)))
desc = list(range(50, 0, -1)); desc.sort(); print(desc == list(range(1, 51)))
same = [7] * 20; same.sort(); print(same == [7] * 20)
two = [1, 0] * 10; two.sort(); print(two == [0] * 10 + [1] * 10)
# the key is called again for every comparison
calls = []
def key(x):
    calls.append(x)
    return x
l = [4, 2, 3, 1]
l.sort(key=key)
print(l, len(calls) > len(l))
# user code changing the list while it is sorted
victim = [5, 3, 8, 1, 9, 2]
def grow(x):
    victim.append(x)
    return x
t(lambda: victim.sort(key=grow))
print(sorted(victim), len(victim))
victim = [5, 3, 8, 1, 9, 2]
def shrink(x):
    victim.clear()
    return x
t(lambda: victim.sort(key=shrink))
print(len(victim))
victim = list(range(40, 0, -1))
def peek(x):
    # the list looks empty while it is sorted
    return (len(victim), x)
victim.sort(key=peek)
print(victim == list(range(1, 41)))
class Evil:
    def __init__(self, v, target):
        self.v = v
        self.target = target
    def __lt__(self, other):
        self.target.extend([0] * 100)
        return self.v < other.v
    def __eq__(self, other):
        self.target.clear()
        return self.v == other.v
    def __repr__(self):
        return 'E' + str(self.v)
box = []
box.extend([Evil(3, box), Evil(1, box), Evil(2, box)])
t(lambda: box.sort())
print(len(box))
# equality that empties or grows the list while index/count/remove/in scan it
def scan(op):
    holder = []
    items = [Evil(i, holder) for i in range(6)]
    holder.extend(items)
    try:
        r = op(holder, Evil(4, holder))
    except ValueError as e:
        r = 'ValueError ' + str(e)
    return r, len(holder)
print(scan(lambda l, x: l.index(x)))
print(scan(lambda l, x: l.count(x)))
print(scan(lambda l, x: l.remove(x)))
print(scan(lambda l, x: x in l))
class Grow:
    def __init__(self, target):
        self.target = target
    def __eq__(self, other):
        self.target.extend(list(range(200)))
        return False
g = []
g.extend([Grow(g), Grow(g)])
print(g.count(1), g.index(0) > 0, len(g) > 2)
class EqClear:
    def __init__(self, v, target):
        self.v = v
        self.target = target
    def __eq__(self, other):
        self.target.clear()
        return False
    def __gt__(self, other):
        return True
l1 = []
l1.extend([EqClear(1, l1), EqClear(2, l1), 3])
l2 = [5, 6, 7]
print(l1 == l2, len(l1))
l1 = []
l1.extend([EqClear(1, l1), EqClear(2, l1), 3])
print(l1 > l2, len(l1))
l1 = []
l1.extend([EqClear(1, l1), EqClear(2, l1), 3])
print(l2 < l1, len(l1))
