# with/finally unwinding through break, continue, return and exceptions
class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print('enter', self.name)
        return self.name.upper()
    def __exit__(self, t, v, tb):
        print('exit', self.name, t.__name__ if t else None, repr(v) if v else None, tb is None)
        return self.swallow

def loop_with():
    out = []
    for i in range(5):
        with CM('c%d' % i) as n:
            if i == 1:
                continue
            if i == 3:
                break
            out.append(n)
    return out
print(loop_with())

def ret_with():
    with CM('r') as n:
        return n + '!'
print(ret_with())

def nested_with():
    with CM('a') as a, CM('b', swallow=True) as b:
        raise KeyError(a + b)
    return 'after'
print(nested_with())

def with_exc_propagates():
    try:
        with CM('p'):
            1 / 0
    except ZeroDivisionError as e:
        print('caught', e)
with_exc_propagates()

def finally_order():
    trail = []
    for i in range(3):
        try:
            try:
                if i == 0:
                    continue
                if i == 2:
                    break
                trail.append('body%d' % i)
            finally:
                trail.append('inner%d' % i)
        finally:
            trail.append('outer%d' % i)
    return trail
print(finally_order())

def ret_override():
    try:
        return 'try'
    finally:
        return 'finally'
print(ret_override())

def break_cancels_return():
    for i in range(3):
        try:
            return 'never'
        finally:
            break
    return 'broke'
print(break_cancels_return())

def continue_in_finally():
    n = 0
    for i in range(4):
        try:
            if i % 2:
                raise ValueError
        finally:
            n += 1
            continue
    return n
print(continue_in_finally())

def finally_swallow():
    for _ in range(1):
        try:
            raise TypeError('x')
        finally:
            break
    return 'swallowed'
print(finally_swallow())

def ret_value_evaluated_before_finally():
    x = [1]
    try:
        return x
    finally:
        x.append(2)
print(ret_value_evaluated_before_finally())

def while_else():
    i = 0
    while i < 3:
        i += 1
    else:
        print('while else', i)
    for j in range(3):
        if j == 1:
            break
    else:
        print('not printed')
    for j in []:
        pass
    else:
        print('empty for else')
while_else()

def deep_finally(n):
    try:
        if n == 0:
            raise RuntimeError('bottom')
        deep_finally(n - 1)
    finally:
        print('unwind', n)
try:
    deep_finally(3)
except RuntimeError as e:
    print('top', e)

def try_else():
    for v in (1, 0):
        try:
            r = 10 // v
        except ZeroDivisionError:
            print('zde')
        else:
            print('else', r)
        finally:
            print('fin', v)
try_else()

def exc_in_except():
    try:
        try:
            raise ValueError('first')
        except ValueError:
            raise TypeError('second')
    except TypeError as e:
        print(repr(e), repr(e.__context__))
exc_in_except()

def raise_from():
    try:
        try:
            {}['k']
        except KeyError as k:
            raise ValueError('v') from k
    except ValueError as e:
        print(repr(e.__cause__), repr(e.__context__))
raise_from()

def reraise():
    try:
        try:
            raise IndexError('i')
        except IndexError:
            raise
    except IndexError as e:
        print('reraised', e)
reraise()

try:
    raise
except RuntimeError as e:
    print('RuntimeError', e)

def exc_var_cleared():
    try:
        raise ValueError
    except ValueError as e:
        pass
    try:
        e
    except NameError:
        print('e unbound')
exc_var_cleared()

def stop_in_body():
    try:
        for x in [1, 2]:
            raise StopIteration
    except StopIteration:
        print('body StopIteration propagates')
stop_in_body()

class It:
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        if self.n > 3:
            raise StopIteration
        return self.n
print(list(It()), [x for x in It()])
for x in It():
    print('it', x)

def with_in_gen():
    with CM('g'):
        yield 1
        yield 2
print(list(with_in_gen()))

def return_in_nested_loops():
    for i in range(3):
        for j in range(3):
            try:
                if i == 1 and j == 2:
                    return (i, j)
            finally:
                pass
print(return_in_nested_loops())

def exc_tuple():
    for exc in (ValueError, KeyError, IndexError):
        try:
            raise exc('m')
        except (ValueError, KeyError) as e:
            print('tuple caught', type(e).__name__)
        except LookupError as e:
            print('base caught', type(e).__name__)
exc_tuple()

def custom_exc():
    class MyErr(Exception):
        def __init__(self, code):
            super().__init__('code', code)
            self.code = code
    try:
        raise MyErr(42)
    except Exception as e:
        print(type(e).__name__, e.code, e.args, isinstance(e, MyErr))
custom_exc()
def exit_gets_instance():
    with CM('cls', swallow=True):
        raise KeyError
    print('swallowed class raise')
exit_gets_instance()
