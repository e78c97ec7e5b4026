# Binary operators on pairs of immediate words that carry the float tag: floats (infinity and
# NaN included) with each other, and with booleans, None and interned strings, which share the
# tag bits but are not floats.
inf = float('inf')
nan = float('nan')
vals = [1.5, -2.25, 0.0, -0.0, inf, -inf, nan, 1e30, -1e-30]
ops = [
    ('+', lambda a, b: a + b), ('-', lambda a, b: a - b), ('*', lambda a, b: a * b),
    ('<', lambda a, b: a < b), ('<=', lambda a, b: a <= b), ('==', lambda a, b: a == b),
    ('>', lambda a, b: a > b), ('!=', lambda a, b: a != b),
]
for a in vals:
    row = []
    for b in vals:
        for name, f in ops:
            row.append(repr(f(a, b)))
    print(repr(a), ' '.join(row))

for a in (inf, -inf, 1.5):
    for b in (inf, 0.5):
        print(repr(a), repr(b), repr(a / b))

others = [True, False, None, 'ab', 'x']
for o in others:
    for f in vals[:2] + [inf, nan]:
        for name, fn in ops:
            for x, y in ((o, f), (f, o)):
                try:
                    r = repr(fn(x, y))
                except TypeError:
                    r = 'TypeError'
                print(repr(x), name, repr(y), r)
