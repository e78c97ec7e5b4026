# The built-in namespace: exactly the documented names, each of the right kind, and overrides
# stored through the builtins module visible to every module.
import builtins
names = sorted(builtins.__dict__)
print(len(names))
for i in range(0, len(names), 8):
    print(' '.join(names[i:i + 8]))
excs = [n for n in names if isinstance(builtins.__dict__[n], type) and issubclass(builtins.__dict__[n], BaseException)]
print(len(excs), 'exception classes')
types = [n for n in names if isinstance(builtins.__dict__[n], type) and n not in excs]
print(len(types), 'types:', ' '.join(types))
funcs = [n for n in names if callable(builtins.__dict__[n]) and not isinstance(builtins.__dict__[n], type)]
print(len(funcs), 'functions')
others = [n for n in names if n not in excs and n not in types and n not in funcs]
print('others:', others, builtins.__name__, builtins.Ellipsis is ..., builtins.NotImplemented)
# the exception hierarchy
for n in ('KeyError', 'IndexError', 'ZeroDivisionError', 'OverflowError', 'TimeoutError',
          'BrokenPipeError', 'ConnectionError', 'IndentationError', 'StopAsyncIteration',
          'GeneratorExit', 'KeyboardInterrupt', 'SystemExit', 'FutureWarning', 'ReloadException'):
    c = getattr(builtins, n)
    print(n, c.__bases__[0].__name__, issubclass(c, Exception))
# dir() of the builtins module also finds the module's own attributes
print(len(dir(builtins)), '__dict__' in dir(builtins), '__class__' in dir(builtins))
# a name stored into builtins becomes a global name everywhere
builtins.shared_helper = lambda: 'from builtins'
print(shared_helper())
def uses_it():
    return shared_helper()
print(uses_it())
# a module-level definition shadows the built-in, deleting it uncovers the built-in again
def len(x):
    return 'shadowed'
print(len([1, 2]))
del len
print(len([1, 2]))
builtins.len = lambda x: 'override'
print(len([1]))
del builtins.len
print(len([1]))
