# For loops over generators resume the generator directly; every way a generator can end (return,
# return value, exception, StopIteration raised inside, close, re-entry) must look the same as
# through next().
def count(n):
    for i in range(n):
        yield i
    return 'done'

def fails_after(n):
    yield from range(n)
    raise KeyError('inside')

def raises_stop():
    yield 1
    raise StopIteration('raw')

print([x for x in count(4)], sum(count(5)), list(count(0)))

out = []
try:
    for x in fails_after(3):
        out.append(x)
except KeyError as e:
    print('exception after', out, e.args)

try:
    for x in raises_stop():
        print('got', x)
except RuntimeError as e:
    print('RuntimeError', e)

g = count(3)
for x in g:
    if x == 1:
        break
print('resumed', list(g), list(g))

g = count(5)
for x in g:
    if x == 2:
        g.close()
print('closed at', x, list(g))

def reenter():
    for x in me:
        yield x
me = reenter()
try:
    for x in me:
        pass
except ValueError as e:
    print('ValueError', e)

def nested(n):
    for i in count(n):
        for j in count(i):
            yield (i, j)
print(list(nested(4)))

class Gen:
    def __iter__(self):
        return count(2)
print([x for x in Gen()], [x for x in iter(count(2))])
it = count(3)
print(next(it), [x for x in it])
