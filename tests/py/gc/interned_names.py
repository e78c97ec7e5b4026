# options: --heap 16K
# Names interned while the program runs live in pools and character chunks on the heap, which
# must survive collections: hundreds of new attribute, global and keyword names stay correct
# through frequent collections in a small heap. Names up to 255 bytes work; longer ones raise
# RuntimeError "name too long".
import gc

class Bag:
    pass
bag = Bag()
for i in range(300):
    setattr(bag, 'attr_%d' % i, i * 3)
    if i % 50 == 0:
        gc.collect()
print(all(getattr(bag, 'attr_%d' % i) == i * 3 for i in range(300)))
print(sorted(k for k in dir(bag) if k.startswith('attr_2'))[:5])
for i in range(0, 300, 7):
    delattr(bag, 'attr_%d' % i)
print(sum(1 for i in range(300) if hasattr(bag, 'attr_%d' % i)))

scope = {}
exec('\n'.join('name_%d = %d' % (i, i * i) for i in range(120)), scope)
gc.collect()
print(all(scope['name_%d' % i] == i * i for i in range(120)))
exec('def f(%s):\n    return %s' % (', '.join('kw_%d=0' % i for i in range(30)),
                                     ' + '.join('kw_%d' % i for i in range(30))), scope)
print(scope['f'](**{'kw_%d' % i: i for i in range(30)}))

# Names that extend or cut short built-in names are distinct from them.
near = ['app', 'appen', 'append_', 'appendx', 'le', 'len_', 'x', 'xx', '_', '__', 'print_']
for n in near:
    setattr(bag, n, n.upper())
gc.collect()
print([getattr(bag, n) for n in near])
print(hasattr(bag, 'append'), hasattr(bag, 'appe'), hasattr(bag, 'len'))

# Dict keys built at run time find entries stored under interned names and the other way round.
d = {}
for i in range(100):
    d['key' + str(i)] = i
scope2 = {}
exec('key5 = 55\nkey50 = 550', scope2)
print(all(d['key%d' % i] == i for i in range(100)), scope2['key' + '5'], scope2['key' + '50'])

long255 = 'a' * 254 + 'z'
setattr(bag, long255, 255)
exec(long255 + ' = 7', scope)
gc.collect()
print(getattr(bag, long255), scope[long255], len(long255))
for action in ('setattr', 'exec'):
    try:
        if action == 'setattr':
            setattr(bag, 'b' * 256, 1)
        else:
            exec('c' * 256 + ' = 1', scope)
        print(action, 'no error')
    except RuntimeError as e:
        print(action, 'RuntimeError', e)
