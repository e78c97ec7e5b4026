# Loads of built-in names (len, abs, ...) from functions and module code, while the globals in
# front of the built-ins gain and lose a shadowing name in every way a dict can change, while
# the built-ins themselves are replaced, and with other globals for the same code.
import builtins

def use():
    return len('abc'), abs(-2)

def shadow_len(x):
    return 'mine'

out = []
for step in range(3):
    out.append(use())
print('plain', out)

# A global of that name: plain assignment, then deletion.
exec('len = shadow_len', globals())
print('shadowed', use())
del len
print('unshadowed', use())

# Through the globals dict itself.
g = globals()
for how in ('store', 'setdefault', 'update'):
    out = [use()]
    if how == 'store':
        g['len'] = shadow_len
    elif how == 'setdefault':
        g.setdefault('len', shadow_len)
    else:
        g.update({'len': shadow_len, 'abs': shadow_len})
    out.append(use())
    g.pop('len')
    if 'abs' in g:
        del g['abs']
    out.append(use())
    print(how, out)

# popitem takes the newest entry off the globals: add one, then remove it that way.
g['len'] = shadow_len
print('before popitem', use())
k, v = g.popitem()
print('popitem', k, use())

# Module-level loads in a loop see the same changes.
res = []
for i in range(4):
    if i == 2:
        g['len'] = shadow_len
    if i == 3:
        del g['len']
    res.append(len('xy'))
print('module loop', res)

# The same code with other globals: one shadows len, one does not, one is a copy.
src = compile('def f():\n    return len([1, 2])\nr = [f(), f()]', 'src', 'exec')
shadowing = {'len': shadow_len}
for env in ({}, {'len': shadow_len}, dict(g), {}, shadowing.copy(), dict(g)):
    exec(src, env)
    print('env', env['r'], env['f']())
    env.clear()

# A missing name is still an error each time, and is found once defined.
def missing():
    return undefined_thing
for i in range(3):
    try:
        print(missing())
    except NameError as e:
        print('NameError', e)
    if i == 1:
        g['undefined_thing'] = 'now defined'

# Replacing and restoring a built-in.
orig_abs = builtins.abs
builtins.abs = lambda v: 'patched'
print('patched', use())
builtins.abs = lambda v: 'patched again'
print('patched again', use())
builtins.abs = orig_abs
print('restored', use())
