# The built-in exception classes: names, direct bases, what catches what, and the printed forms
# of instances with zero, one and several arguments.
classes = [
    (BaseException, None), (Exception, BaseException), (GeneratorExit, BaseException),
    (KeyboardInterrupt, BaseException), (SystemExit, BaseException),
    (ArithmeticError, Exception), (AssertionError, Exception), (AttributeError, Exception),
    (EOFError, Exception), (ImportError, Exception), (LookupError, Exception),
    (MemoryError, Exception), (NameError, Exception), (OSError, Exception),
    (RuntimeError, Exception), (StopAsyncIteration, Exception), (StopIteration, Exception),
    (SyntaxError, Exception), (TypeError, Exception), (ValueError, Exception),
    (Warning, Exception), (OverflowError, ArithmeticError), (ZeroDivisionError, ArithmeticError),
    (IndexError, LookupError), (KeyError, LookupError), (ConnectionError, OSError),
    (TimeoutError, OSError), (BrokenPipeError, ConnectionError),
    (NotImplementedError, RuntimeError), (IndentationError, SyntaxError),
    (UnicodeError, ValueError), (FutureWarning, Warning),
]
for cls, base in classes:
    assert issubclass(cls, BaseException)
    if base is not None:
        assert issubclass(cls, base), cls
        assert cls.__bases__ == (base,), cls
    caught_by_exception = issubclass(cls, Exception)
    try:
        raise cls('m')
    except Exception as e:
        where = 'Exception'
    except BaseException as e:
        where = 'BaseException'
    assert (where == 'Exception') == caught_by_exception
    print(cls.__name__, where, repr(cls()), repr(cls('a')), str(cls('a')), repr(cls(1, 'b')),
          str(cls(1, 'b')), cls(1, 2).args)

# Unrelated branches do not catch each other.
print(issubclass(KeyError, ArithmeticError), issubclass(IndexError, KeyError),
      issubclass(SystemExit, Exception), issubclass(KeyboardInterrupt, Exception),
      issubclass(GeneratorExit, Exception), issubclass(BrokenPipeError, OSError))

# except with a tuple, and matching through a user subclass of a built-in class.
class AppError(LookupError):
    pass
class SubAppError(AppError):
    pass
for exc in (SubAppError('s'), KeyError('k'), ZeroDivisionError('z')):
    try:
        raise exc
    except (AppError, ArithmeticError) as e:
        print('app or arith', type(e).__name__, e)
    except LookupError as e:
        print('lookup', type(e).__name__, e)
print(repr(SubAppError('x', 2)), str(SubAppError()), SubAppError(3).args)
print(isinstance(SubAppError(), KeyError), isinstance(SubAppError(), LookupError))

# Raising a class creates an instance; raising a non-exception is a TypeError.
try:
    raise ValueError
except ValueError as e:
    print(repr(e), e.args)
for bad in (5, 'text', object):
    try:
        raise bad
    except TypeError as e:
        print('TypeError', e)
