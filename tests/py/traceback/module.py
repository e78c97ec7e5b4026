# The traceback module: limits counted from the outermost (positive) or innermost (negative)
# entry, the three-argument form, a given traceback, chain=False, format_exception, file=,
# and the argument errors. A cycle of contexts prints each exception once.
import traceback
def a():
    b()
def b():
    c()
def c():
    raise ValueError('deep')
try:
    a()
except ValueError as e:
    err = e
print('--- all')
traceback.print_exception(err)
print('--- limit 1')
traceback.print_exception(err, limit=1)
print('--- limit -1')
traceback.print_exception(err, limit=-1)
print('--- limit 2')
traceback.print_exception(err, limit=2)
print('--- limit -2')
traceback.print_exception(err, limit=-2)
print('--- limit -10')
traceback.print_exception(err, limit=-10)
print('--- 3 args')
traceback.print_exception(None, err, None)
print('--- tb')
traceback.print_exception(None, err, err.__traceback__, limit=1)
print('--- format')
l = traceback.format_exception(err)
print(type(l).__name__, len(l))
print(l[0], end='')
# chaining
try:
    try:
        a()
    except ValueError:
        raise KeyError('k')
except KeyError as e:
    k = e
print('--- chain')
traceback.print_exception(k)
print('--- chain False')
traceback.print_exception(k, chain=False)
print('--- after chain False')
print(repr(k.__context__))
try:
    traceback.print_exception(5)
except TypeError as x:
    print('TypeError', x)
try:
    traceback.print_exception(err, tb=5)
except TypeError as x:
    print('TypeError', x)
try:
    traceback.format_exception(err, file=None)
except TypeError as x:
    print('TypeError', x)
import io
s = io.StringIO()
traceback.print_exception(err, file=s, limit=-1)
print(repr(s.getvalue()))
# cycle
e1 = ValueError(1); e2 = TypeError(2)
e1.__context__ = e2; e2.__context__ = e1
traceback.print_exception(e1)
print('--- no traceback')
traceback.print_exception(ValueError())
traceback.print_exception(OSError(2, 'x'))
print('--- given traceback, all entries')
traceback.print_exception(None, err, err.__traceback__)
print('--- given traceback, limit 0')
traceback.print_exception(None, err, err.__traceback__, limit=0)
print('--- given traceback, limit -1')
traceback.print_exception(None, err, err.__traceback__, limit=-1)
print('--- traceback of another exception')
try:
    raise KeyError('other')
except KeyError as other:
    traceback.print_exception(None, err, other.__traceback__)
print('--- own traceback restored')
traceback.print_exception(err, limit=-1)
print('--- cycle of three')
x = ValueError('x'); y = KeyError('y'); z = TypeError('z')
x.__context__ = y; y.__context__ = z; z.__cause__ = x
traceback.print_exception(x)
print(traceback.print_exception(ValueError('ret')))
