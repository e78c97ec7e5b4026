# eval, exec and compile with globals and locals dicts
x = 10
print(eval('x + 1'))
print(eval('x * y', {'x': 3, 'y': 4}))
print(eval('a + b', {'a': 1}, {'b': 2}))
g = {}
exec('p = 5\ndef f(q):\n    return p + q\n', g)
print(g['p'], g['f'](1), sorted(k for k in g if k != '__builtins__'))
loc = {}
exec('z = x * 2', None, loc) if False else exec('z = x * 2', globals(), loc)
print(loc, 'z' in globals())
exec('w = 7')
print(w)
def inner():
    exec('v = 1')
    return 'v' in globals()
print(inner())
del w
c = compile('3 * 7', '<expr>', 'eval')
print(type(c).__name__, eval(c))
c2 = compile('out.append(len(out))', 'f', 'exec')
out = []
exec(c2); exec(c2)
print(out)
c3 = compile('r = k + 1', 'f', 'exec')
ns = {'k': 41}
exec(c3, ns)
print(ns['r'])
print(eval(compile('k', 'x', 'eval'), {'k': 'from dict'}))
try:
    compile('1', 'f', 'bogus')
except ValueError as e:
    print('ValueError', e)
try:
    eval('1 +')
except SyntaxError:
    print('SyntaxError')
try:
    eval('undefined_name')
except NameError:
    print('NameError')
print(eval(b'1 + 2'), eval(bytearray(b'2 * 2')))
try:
    eval('1', [])
except TypeError:
    print('TypeError globals list')
print(exec('1') is None)
# exec body defines a class and uses it
ns = {}
exec('class C:\n    def m(self):\n        return 42\nobj = C()\n', ns)
print(ns['obj'].m())
# eval sees enclosing locals only through the dict passed
def f():
    local_var = 5
    return eval('local_var', {'local_var': 'global one'})
print(f())
# globals() and locals() at module level are the same dict
print(globals() is locals())
# exec of a function that uses global statement affects the given dict
ns = {'counter': 0}
exec('def bump():\n    global counter\n    counter += 1\nbump()\nbump()', ns)
print(ns['counter'])
# exceptions inside exec propagate and restore the namespaces
try:
    exec('raise KeyError("in exec")', {})
except KeyError as e:
    print('KeyError', e.args)
print(x, __name__)
print(eval('[i * i for i in range(4)]'))
print(eval('(lambda q: q + x)(1)'))
