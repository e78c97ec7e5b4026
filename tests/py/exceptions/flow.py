# Control flow through try/except/else/finally: the order things run in, what finally does to
# returns and loops, re-raising, context managers that swallow, and generators that raise.
def order(fail):
    log = []
    try:
        log.append('try')
        if fail:
            raise ValueError('v')
    except ValueError:
        log.append('except')
    else:
        log.append('else')
    finally:
        log.append('finally')
    return log
print(order(False), order(True))

def finally_overrides():
    try:
        return 'try'
    finally:
        return 'finally'
print(finally_overrides())

def finally_swallows():
    try:
        raise KeyError('lost')
    finally:
        return 'swallowed'
print(finally_swallows())

def loop_control():
    out = []
    for i in range(5):
        try:
            if i == 1:
                continue
            if i == 3:
                break
            out.append(i)
        finally:
            out.append('f%d' % i)
    return out
print(loop_control())

def reraise():
    try:
        try:
            raise IndexError('orig')
        except IndexError:
            raise
    except IndexError as e:
        return repr(e)
print(reraise())

def raise_in_else():
    try:
        pass
    except ValueError:
        return 'wrong handler'
    else:
        raise TypeError('from else')
try:
    raise_in_else()
except TypeError as e:
    print('caught', e)

def nested_finally():
    log = []
    try:
        try:
            raise ValueError('deep')
        finally:
            log.append('inner finally')
    except ValueError as e:
        log.append('outer except ' + str(e))
    finally:
        log.append('outer finally')
    return log
print(nested_finally())

# The except variable is unbound after the handler.
try:
    raise ValueError('gone')
except ValueError as err:
    pass
try:
    err
except NameError:
    print('err unbound')

class Suppress:
    def __init__(self, kind):
        self.kind = kind
    def __enter__(self):
        return self
    def __exit__(self, t, v, tb):
        print('exit with', t.__name__ if t else None, repr(v))
        return t is not None and issubclass(t, self.kind)
with Suppress(KeyError):
    raise KeyError('suppressed')
try:
    with Suppress(KeyError):
        raise ValueError('passes through')
except ValueError as e:
    print('outside', e)
with Suppress(KeyError):
    print('no exception')

def gen():
    yield 1
    raise RuntimeError('in generator')
g = gen()
print(next(g))
try:
    next(g)
except RuntimeError as e:
    print('generator raised', e)
try:
    next(g)
except StopIteration:
    print('generator finished')

def closing():
    try:
        yield 1
        yield 2
    finally:
        print('generator cleanup')
c = closing()
next(c)
c.close()

# A handler that raises inside a loop of many iterations does not leak handler state.
count = 0
for i in range(1000):
    try:
        try:
            raise ValueError(i)
        except ValueError as e:
            raise KeyError(i)
    except KeyError as e:
        count += e.args[0] == i
print(count)
