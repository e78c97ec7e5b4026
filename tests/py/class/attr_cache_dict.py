# Repeated attribute lookups while a class's dict is changed behind the class (the dict given to
# type() and the class body's namespace stay the class's own dict) and while a class gains special
# accessors. Instance members come before class properties here.

# A property added to a class after its instances were used: members still come first.
class Late:
    def __init__(self): self.v = 1
def read_v(o): return o.v
def write_v(o, x): o.v = x
late = Late()
write_v(late, 2)
print('plain v', read_v(late))
Late.v = property(lambda self: 'prop', lambda self, x: print('setter got', x))
print('property v', read_v(late))
write_v(late, 3)
print('after setter', read_v(late), late.__dict__)
print('new instance', read_v(Late()))

# A class dict changed through the dict object itself, not through the class.
ns = {'m': lambda self: 'from dict'}
Dyn = type('Dyn', (), ns)
dyn = Dyn()
def dm(o): return o.m()
def dm_attr(o): return o.attr
print('dict', dm(dyn))
ns['m'] = lambda self: 'rebound in dict'
print('dict rebound', dm(dyn))
ns['attr'] = 'added in dict'
print('dict added', dm_attr(dyn))
dict_changes = [
    ('pop', lambda: ns.pop('attr')),
    ('setdefault', lambda: ns.setdefault('attr', 'setdefault')),
    ('del', lambda: ns.__delitem__('attr')),
    ('update', lambda: ns.update(attr='update')),
    ('popitem', lambda: [ns.popitem() for _ in range(len(ns))]),
    ('restore', lambda: ns.update(m=lambda self: 'restored', attr='restored')),
    ('clear', lambda: ns.clear()),
]
for label, change in dict_changes:
    change()
    try:
        r = dm_attr(dyn)
    except AttributeError:
        r = 'no attr'
    try:
        r2 = dm(dyn)
    except AttributeError:
        r2 = 'no m'
    print('dict', label, r, r2)

# The class body's namespace kept and changed later.
class Kept:
    space = locals()
    def g(self): return 'Kept.g'
kept = Kept()
def kg(o): return o.g()
print('kept', kg(kept))
Kept.space['g'] = lambda self: 'changed through locals()'
print('kept changed', kg(kept))
del Kept.space['g']
try:
    kg(kept)
except AttributeError:
    print('kept deleted')


# Entries stored through the dict skip the special-accessor bookkeeping: a property or a
# __setattr__ put there is a plain class attribute for instances.
ns2 = {}
Raw = type('Raw', (), ns2)
raw = Raw()
def raw_p(o): return type(o.p).__name__
def raw_set(o, v): o.q = v
ns2['p'] = property(lambda self: 'ran getter')
print('raw property', raw_p(raw))
ns2['__setattr__'] = lambda self, name, value: print('not called')
raw_set(raw, 5)
print('raw store', raw.q)

# An ordered dict as the class dict: removing an entry moves the ones after it.
from collections import OrderedDict
od = OrderedDict()
od['first'] = 1
od['second'] = 2
od['third'] = 3
Ord = type('Ord', (), od)
ordi = Ord()
def od_read(o): return (o.second, o.third)
print('ordered', od_read(ordi))
del od['first']
print('ordered after del', od_read(ordi))
od['third'] = 33
od.popitem()
od['third'] = 'back'
print('ordered after popitem', od_read(ordi))
