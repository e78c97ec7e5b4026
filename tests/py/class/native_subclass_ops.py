# Instances of classes derived from native types: native methods work on the native part, and
# operators, subscription, hashing, length and printing reach it.
class S(str):
    def shout(self):
        return self.upper() + '!'
s = S('hello world')
print(s.shout(), s.split(), s.find('o'), s.replace('o', '0'), s.strip(), s.count('o'))
print(S(',').join(['a', 'b']), s.format(), s.encode(), repr(s.center(15)), s.startswith('he'))
print(s == 'hello world', s + '!', 'x' + s, s[0], s[-5:], s * 2, 'ell' in s, len(s), s < 'z')
print(hash(s) == hash('hello world'), '%s' % s, str(s), repr(s), list(s)[:3], int(S('12')))
class B(bytes):
    pass
b = B(b'abc')
print(b.upper(), b.decode(), len(b), b[0], b == b'abc', b + b'd', list(b), hash(b) == hash(b'abc'))
class T(tuple):
    def first(self):
        return self[0]
t = T((1, 2, 2))
print(t.first(), t.count(2), t.index(2), t + (3,), t == (1, 2, 2), len(t), t * 2, 2 in t)
print(hash(t) == hash((1, 2, 2)), list(t), t[1:])
class D(dict):
    def __init__(self, *a, **k):
        super().__init__(*a, **k)
        self.extra = 'x'
d = D(a=1)
d['b'] = 2
print(sorted(d.items()), d.extra, len(d), 'a' in d, d.get('z', 0), d['a'], d.pop('a'), list(d))
del d['b']
print(len(d), bool(d))
class I(int):
    def double(self):
        return self * 2
i = I(21)
print(i.double(), i + 1, 1 + i, i * i, i - 1, 100 - i, i // 2, i % 5, -i, abs(I(-3)), ~i)
print(i == 21, i < 22, hash(i) == 21, [0] * I(3), 'abcdef'[I(2)], i.to_bytes(1, 'little'))
print(str(i), '%d' % i, i.bit_length(), isinstance(i, int), bool(I(0)), float(i))
class F(float):
    pass
f = F(2.5)
print(f + 1, 1 + f, f * 2, str(f), int(f), f < 3, -f, float(f))
class L(list):
    def __repr__(self):
        return 'L(%d items)' % len(self)
l = L([3, 1, 2])
l.append(0)
l += [9]
print(type(l).__name__, l, str(l), repr(l), [l], l[0], l[1:3], sorted(l), len(l))
l[0] = 7
del l[1]
l.sort()
print(list(l), l + [1], 9 in l, l == [0, 2, 7, 9], l * 2 == list(l) * 2)
class Lenient(list):
    def __init__(self, v):
        self.tag = 'no super call'
ln = Lenient([1, 2])
print(len(ln), ln.tag, list(ln))
class Eager(list):
    def __init__(self, v):
        try:
            self.append(1)
        except NotImplementedError as e:
            print('NotImplementedError', e)
        super().__init__(v)
print(list(Eager([7])))
class Err(ValueError):
    def __repr__(self):
        return 'Err!'
e = Err('m')
print(str(e), repr(e), e.args)
