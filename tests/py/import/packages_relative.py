# import of sibling modules and packages: caching, relative imports, star imports, module attributes
import sys
sys.path.insert(0, 'modtree')

import counter_mod
import counter_mod as cm2
print(cm2 is counter_mod, counter_mod.public, counter_mod.fn(), counter_mod.__name__)
print('counter_mod' in sys.modules, sys.modules['counter_mod'] is counter_mod)
print(type(counter_mod).__name__, counter_mod.Klass.__name__)
print(counter_mod.__file__.endswith('counter_mod.py'))

def in_function():
    import counter_mod as local_cm
    from counter_mod import public as pub, fn
    return local_cm is counter_mod, pub, fn()
print(in_function())

from star_src import *
print(alpha, beta)
try:
    _gamma
except NameError:
    print('underscore names skipped')

import app
print(app.INIT, app.core_val, app.__name__, app.core.where())
print(hasattr(app, '__path__'), 'app.core' in sys.modules)
import app.sub.deep
print(app.sub.deep.VAL, app.sub.SUBINIT)
print(app.sub.deep.__name__, 'app.sub.sibling' in sys.modules)
from app.sub import deep as dp
print(dp is sys.modules['app.sub.deep'])
import app.util as au
print(au.helper(), au is app.util)
from app import util, core
print(util.helper(), core.core_val)

import lazy
print(lazy.real, lazy.magic)
try:
    lazy.other
except AttributeError:
    print('AttributeError from module __getattr__')
from lazy import magic
print(magic)

import circ_a
print(circ_a.A_LAST)

for attempt in range(2):
    try:
        import raiser
    except KeyError as e:
        print('KeyError', e.args, 'raiser' in sys.modules)

try:
    from counter_mod import missing_name
except ImportError:
    print('ImportError missing name')
try:
    import app.nothing
except ImportError:
    print('ImportError missing submodule')
try:
    import modtree_missing.x
except ImportError:
    print('ImportError missing package')

counter_mod.public = 99
import counter_mod
print(counter_mod.public)
counter_mod.newattr = 'n'
print(counter_mod.newattr, 'newattr' in dir(counter_mod))
del counter_mod.newattr
print(hasattr(counter_mod, 'newattr'))
del sys.modules['counter_mod']
import counter_mod as fresh
print(fresh is cm2, fresh.public)

import builtins
print(builtins.len is len, builtins.__name__)
import gc
try:
    gc.newthing = 1
except AttributeError:
    print('AttributeError storing on a built-in module')
print(__name__)
m = __import__('app.core')
print(m.__name__)
m = __import__('app.core', None, None, ['where'])
print(m.__name__)
