# Chaining with exceptions of user classes behaves as with built-in ones: raise ... from sets
# the cause and hides the context, from None hides the context, and an implicit context shows.
import traceback
class AppError(Exception):
    pass
class LowError(ValueError):
    pass
def low():
    raise LowError('low level')
def explicit():
    try:
        low()
    except LowError as e:
        raise AppError('explicit') from e
def hidden():
    try:
        low()
    except LowError:
        raise AppError('hidden') from None
def implicit():
    try:
        low()
    except LowError:
        raise AppError('implicit')
for fn in (explicit, hidden, implicit):
    try:
        fn()
    except AppError as e:
        print(fn.__name__, repr(e.__cause__), repr(e.__context__), e.__suppress_context__)
        traceback.print_exception(e)
