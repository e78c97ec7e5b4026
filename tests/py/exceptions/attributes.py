# Exception attributes: args, the chain fields set by raise/except/from, the checks on storing
# them, and the OSError and StopIteration extras.
def inner():
    raise ValueError('inner')

def with_cause():
    try:
        inner()
    except ValueError as e:
        raise KeyError('outer') from e

def with_context():
    try:
        inner()
    except ValueError:
        raise TypeError('during')

def from_none():
    try:
        inner()
    except ValueError:
        raise RuntimeError('hidden') from None

for fn in (with_cause, with_context, from_none):
    try:
        fn()
    except Exception as e:
        print(fn.__name__, repr(e), repr(e.__cause__), repr(e.__context__),
              e.__suppress_context__, type(e.__traceback__).__name__)

fresh = ValueError('new')
print(repr(fresh.__cause__), repr(fresh.__context__), fresh.__suppress_context__)

# Store checks: an exception instance or None, anything else is a TypeError.
e = ValueError(1)
for name, value in (('__cause__', 5), ('__context__', 'a'), ('__traceback__', 5),
                    ('__cause__', ValueError), ('__traceback__', ValueError())):
    try:
        setattr(e, name, value)
        print('stored', name)
    except TypeError as x:
        print('TypeError', x)
e.__cause__ = KeyError(3)
print(e.__suppress_context__, repr(e.__cause__))
e.__cause__ = None
print(e.__suppress_context__, repr(e.__cause__))
e.__suppress_context__ = 0
print(e.__suppress_context__)
e.__suppress_context__ = [1]
print(e.__suppress_context__)
e.__context__ = IndexError(4)
print(repr(e.__context__))
e.__context__ = None
print(repr(e.__context__))
try:
    raise ValueError('x')
except ValueError as caught:
    tb = caught.__traceback__
e.__traceback__ = tb
print(e.__traceback__ is tb)
e.__traceback__ = None
print(type(e.__traceback__).__name__)

# raise ... from a non-exception.
try:
    raise ValueError('a') from 5
except TypeError as x:
    print('TypeError', x)

# The handled exception is restored after a nested handler ends.
try:
    raise KeyError('first')
except KeyError:
    try:
        raise IndexError('second')
    except IndexError as x:
        print(repr(x.__context__))
    try:
        raise ValueError('third')
    except ValueError as x:
        print(repr(x.__context__))

# OSError and its subclasses: errno, strerror, filename, filename2 and the printed forms.
for args in ((), (2,), (13,), (9,), (200,), (2, 'x'), (13, 'msg'), (2, 'x', 'f'),
             (2, 'x', 'f', None, 'g'), ('plain',), (1, 2, 3)):
    o = OSError(*args)
    print(args, '|', o, '|', o.errno, o.strerror, o.filename, o.filename2)
class MyOSError(OSError):
    pass
print(MyOSError(2), MyOSError(2, 'x'), MyOSError(2).errno, TimeoutError(2), BrokenPipeError(13))
print(StopIteration(5).value, StopIteration().value, StopIteration(1, 2).value)

# A user subclass keeps its own attributes next to the exception fields.
class Detailed(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
try:
    try:
        raise Detailed(42, 'detail')
    except Detailed as d:
        raise OSError(5) from d
except OSError as x:
    print(x, x.__cause__.code, x.__cause__.args, x.__suppress_context__)
