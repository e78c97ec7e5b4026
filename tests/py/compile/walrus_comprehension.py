# x := v inside a comprehension binds x in the enclosing function (or module).
def f():
    r = [y := i*2 for i in range(3)]
    return y, r
print(f())
print([last := v for v in 'abc'], last)
def g():
    total = 0
    s = [total := total + v for v in range(5)]
    return total, s
print(g())
def h():
    out = [[(z := a*b) for a in range(3)] for b in range(2)]
    return z, out
print(h())
def k():
    def inner():
        nonlocal q
        [q := n for n in (7, 8)]
    q = 0
    inner()
    return q
print(k())
gg = 0
def m():
    global gg
    [gg := n for n in (4, 5)]
m()
print(gg)
print(any((hit := x) > 2 for x in [1, 3, 5]), hit)
lam = lambda: [(w := c) for c in 'xy'] and w
print(lam())
def gen():
    g = (p := j for j in range(4))
    l = list(g)
    return p, l
print(gen())
for src in ['class A:\n  r=[(y:=i) for i in range(3)]\n', '[(i:=1) for i in range(3)]\n']:
  try: compile(src,'x','exec'); print('ok')
  except SyntaxError as e: print(e.args[0])
