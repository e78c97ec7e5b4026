# Raising: classes and instances, re-raise without a second frame, chaining of __context__ and
# __cause__, raising non-exceptions, and a class whose __new__ returns something else.
def show(e):
    print(type(e).__name__, e, type(e.__context__).__name__, type(e.__cause__).__name__)
try:
    raise ValueError
except ValueError as e:
    print("class raised as instance:", type(e).__name__, e.args)
try:
    try:
        raise KeyError("k")
    except KeyError:
        raise ValueError("v")
except ValueError as e:
    show(e)
try:
    try:
        raise KeyError("k")
    except KeyError as k:
        raise ValueError("v") from TypeError("t")
except ValueError as e:
    show(e)
    print(e.__suppress_context__)
try:
    try:
        raise KeyError("k")
    except KeyError:
        raise
except KeyError as e:
    print("re-raised", e.args, e.__context__)
try:
    raise 5
except TypeError as e:
    print("TypeError", e)
class Odd(Exception):
    def __new__(cls, *args):
        return 42
try:
    raise Odd
except TypeError as e:
    print("TypeError", e)
try:
    raise
except RuntimeError as e:
    print("RuntimeError", e)
def implicit():
    try:
        raise KeyError("outer")
    except KeyError:
        try:
            {}["missing"]
        except KeyError as inner:
            return inner
e = implicit()
print(type(e).__name__, e.args, e.__context__.args)
try:
    x = undefined_name
except NameError as e:
    print("NameError", e)
def unbound():
    print(y)
    y = 1
try:
    unbound()
except NameError as e:
    print("NameError", e)
