# Global and module-level name loads and stores remember where they found their name; these cases
# change the namespaces under them (rebinding, deleting, growing, shadowing built-ins, other
# globals for the same code) and check that every load still sees the current binding.
import collections

g = 1
def read_g():
    return g
def write_g(v):
    global g
    g = v
def delete_g():
    global g
    del g

seen = []
for step in range(3):
    seen.append(read_g())
    write_g(step + 10)
    seen.append(read_g())
    globals()['g'] = step + 20
    seen.append(read_g())
print('rebound', seen)

delete_g()
try:
    read_g()
except NameError as e:
    print('deleted', type(e).__name__)
write_g(5)
print('restored', read_g())

# Growing the globals (the table is rebuilt) between loads from the same places.
def read_two():
    return g, read_g()
before = read_two()
for i in range(200):
    globals()['filler_%d' % i] = i
print('grown', before, read_two())
for i in range(200):
    del globals()['filler_%d' % i]
print('shrunk', read_two())

# A global shadowing a built-in, then deleted: the built-in shows through again.
def use_len():
    return len([1, 2, 3])
results = [use_len()]
len = lambda x: 'shadow'
results.append(use_len())
del len
results.append(use_len())
def shadow_with_global():
    global len
    len = lambda x: 'global stmt'
shadow_with_global()
results.append(use_len())
del globals()['len']
results.append(use_len())
print('builtins', results)

# Module-level loads and stores in a loop (the names live in the globals).
total = 0
for i in range(5):
    total += i
    if i == 2:
        del total
        total = 100
print('module level', total)

# The same code run with different globals: one function per run, sharing its bytecode.
code = compile('def h():\n    return y\nz = y * 2\n', 'mod', 'exec')
ns1 = {'y': 1}
ns2 = {'other': 0, 'more': 1, 'y': 2}
exec(code, ns1)
exec(code, ns2)
print('exec', [ns1['h'](), ns2['h'](), ns1['h'](), ns2['h']()], ns1['z'], ns2['z'])
ns2['y'] = 3
del ns1['y']
try:
    ns1['h']()
except NameError as e:
    print('exec deleted', type(e).__name__)
print('exec rebound', ns2['h']())

# Separate locals: module-level names are looked up in the locals first.
runner = compile('a = b + 1\nc = a + b\n', 'loc', 'exec')
for glo, loc in (({'b': 1}, {}), ({'b': 1}, {'b': 10}), ({'b': 5}, None)):
    if loc is None:
        exec(runner, glo)
        print('locals', sorted(k for k in glo if k != '__builtins__'), glo['a'], glo['c'])
    else:
        exec(runner, glo, loc)
        print('locals', sorted(loc.items()), 'a' in glo)

# A class body stores into its own namespace, not the globals.
k = 'global k'
class C:
    k = 'class k'
    seen_k = k
print('class body', k, C.k, C.seen_k)

# An OrderedDict as the globals of exec.
od = collections.OrderedDict()
od['q'] = 1
exec('q = q + 1\nr = q * 10\ndef get_q():\n    return q\n', od)
od['q'] = 7
print('ordered', od['q'], od['r'], od['get_q']())

# Functions from another namespace read their own globals, even with the same names here.
other = {}
exec('g = "other g"\ndef read():\n    return g\n', other)
g = 'main g'
print('other module', other['read'](), read_g())
