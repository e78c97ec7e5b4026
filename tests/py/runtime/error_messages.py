# Messages of the execution engine's own errors (names, attributes, calls, iteration, unpacking)
def show(f):
    try:
        r = f()
        print('ok', r)
    except Exception as e:
        print(type(e).__name__, e)

show(lambda: undefined_thing)
def unbound_local(flag=False):
    if flag:
        v = 1
    return v
show(unbound_local)
def del_unbound(flag=False):
    if flag:
        v = 1
    del v
show(del_unbound)
class C:
    pass
show(lambda: C().missing)
show(lambda: C.missing)
show(lambda: (1).missing)
def set_int_attr():
    (1).x = 2
show(set_int_attr)
show(lambda: 1())
show(lambda: 'abc'())
show(lambda: C()())
show(lambda: iter(5))
show(lambda: next([1]))
show(lambda: [x for x in 3])
def unpack_few():
    a, b, c = [1, 2]
show(unpack_few)
def unpack_many():
    a, b = (1, 2, 3)
show(unpack_many)
def unpack_iter_few():
    a, b, c = iter([1])
show(unpack_iter_few)
def unpack_iter_many():
    a, b = iter([1, 2, 3])
show(unpack_iter_many)
def unpack_ex():
    a, *b, c = range(1)
show(unpack_ex)
def unpack_ex_list():
    a, b, *c, d = [1, 2]
show(unpack_ex_list)
show(lambda: 3 in 5)
show(lambda: 1 + 'a')
show(lambda: 'a' - 'b')
show(lambda: -'a')
show(lambda: ~[1])
show(lambda: 1 << -1)
show(lambda: 5 // 0)
show(lambda: 5 % 0)
show(lambda: divmod(7, 0))
show(lambda: 1 / 0)
def raise_int():
    raise 5
show(raise_int)
def bad_match():
    try:
        raise KeyError
    except (ValueError, 5):
        pass
show(bad_match)
def good_match():
    try:
        raise ValueError
    except (ValueError, 5):
        return 'matched'
show(good_match)
def del_global_missing():
    global never_defined_global
    del never_defined_global
show(del_global_missing)
show(lambda: type(1, 2))
show(lambda: type('X', 1, {}))
class BadI:
    def __init__(self):
        return 1
show(BadI)
show(lambda: super(1, 2))
show(lambda: object(1))
show(lambda: issubclass(1, int))
show(lambda: issubclass(int, 1))
show(lambda: isinstance(1, 1))
class RO:
    @property
    def p(self):
        return 1
def set_ro():
    RO().p = 2
show(set_ro)
class WO:
    p = property(None, lambda s, v: None)
show(lambda: WO().p)
show(lambda: ord(''))
show(lambda: ord('ab'))
show(lambda: chr(-1))
show(lambda: max([]))
show(lambda: min([], default=7))
show(lambda: sorted([2, 1], lambda x: x))
show(lambda: pow(2, 3, 5))
show(lambda: len(5))
show(lambda: hash([]))
show(lambda: getattr(C(), 'nope'))
show(lambda: getattr(C(), 'nope', None))
show(lambda: len())
show(lambda: len(1, 2))
show(lambda: abs(x=1))
show(lambda: [].append())
show(lambda: int.to_bytes('a', 1))
show(lambda: compile('1', 'f', 'mode'))
show(lambda: exec('1', 1))
show(lambda: eval('1', {}, 1))
show(lambda: __import__(''))
show(lambda: __import__('x', None, None, None, -1))
def rel_import():
    from .. import nothing
show(rel_import)
show(lambda: __import__('no_such_mod_xyz'))
def from_missing():
    from sys import no_such_name_xyz
show(from_missing)
def gen():
    yield 1
def send_fresh():
    g = gen()
    g.send(1)
show(send_fresh)
def stop_in_gen():
    def g():
        yield 1
        raise StopIteration(5)
    return list(g())
show(stop_in_gen)
def ignored_exit():
    def g():
        try:
            yield 1
        except GeneratorExit:
            yield 2
    it = g()
    next(it)
    it.close()
show(ignored_exit)
def running():
    def g():
        yield it.send(None)
    it = g()
    return next(it)
show(running)
def reraise_none():
    raise
show(reraise_none)
show(lambda: object.__new__(int))
show(lambda: object.__setattr__(1, 'a', 2))
class Sub(C):
    pass
def add_special_late():
    C.__setattr__ = lambda self, n, v: None
show(add_special_late)
show(lambda: Sub().nothing)
show(lambda: [1, 2].nothing)
show(lambda: setattr(len, 'x', 1))
