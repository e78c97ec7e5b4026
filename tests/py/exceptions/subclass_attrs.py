# On instances of Python subclasses of exceptions the chaining attributes are ordinary attributes:
# any value is stored and read back. Raising, chaining and printing keep working on them.
import traceback


class AppError(Exception):
    pass


e = AppError("x")
for name, value in [("__cause__", 5), ("__context__", "text"), ("__traceback__", [1]),
                    ("__suppress_context__", 7)]:
    setattr(e, name, value)
    print(name, repr(getattr(e, name)))
del e.__cause__
print("deleted", e.__cause__)

# Built-in exceptions still check what they are given.
b = ValueError("v")
for name, value in [("__cause__", 5), ("__context__", "text"), ("__traceback__", [1])]:
    try:
        setattr(b, name, value)
    except TypeError as err:
        print("TypeError", err)
b.__suppress_context__ = 7
print(b.__suppress_context__)


def hidden():
    try:
        raise KeyError("low")
    except KeyError:
        raise AppError("hidden") from None


def chained():
    try:
        raise KeyError("low")
    except KeyError:
        raise AppError("chained")


def caused():
    raise AppError("caused") from OSError(5)


for fn in (hidden, chained, caused):
    try:
        fn()
    except AppError as err:
        print(fn.__name__, repr(err.__cause__), repr(err.__context__), err.__suppress_context__)
        traceback.print_exception(err)
        print("-- without chain")
        traceback.print_exception(err, chain=False)

# An odd value in place of a chained exception is not followed by the printer.
odd = AppError("odd")
odd.__context__ = "not an exception"
traceback.print_exception(odd)
