# def with defaults, keyword-only, *args and **kwargs; lambda; closures with nonlocal and global;
# classes with super() and class attributes; decorators with and without arguments.
def f(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, sorted(kw.items())


print(f(1, c=3))
print(f(1, 5, 6, 7, c=8, d=9, e=10, g=11))
print(f(*[1, 2, 3], **{"c": 0, "z": 1}))


def g(a, *c):
    return a, c


print(g(1, 2), g(1), g(1, 2, 3))


def kwonly(*, x, y=1):
    return x, y


print(kwonly(x=0), kwonly(y=5, x=6))


def defaults_evaluated_once(item, acc=[]):
    acc.append(item)
    return acc


defaults_evaluated_once(1)
print(defaults_evaluated_once(2))
sq = lambda v, w=10: v * w
print(sq(3), sq(3, 2), (lambda *a, **k: (a, k))(1, z=2), (lambda: None)())
print(sorted([3, 1, 2], key=lambda v: -v))


def make_counter(start):
    count = start

    def inc(step=1):
        nonlocal count
        count += step
        return count

    def get():
        return count

    return inc, get


inc, get = make_counter(10)
inc()
inc(5)
print(get(), inc.__name__)


def outer():
    x = "outer"

    def middle():
        def inner():
            return x

        return inner

    return middle()()


print(outer())


def late_binding():
    fs = [lambda: i for i in range(3)]
    return [h() for h in fs]


def early_binding():
    return [(lambda i=i: i)() for i in range(3)]


print(late_binding(), early_binding())
G = "global"


def read_global():
    return G


def shadow():
    G = "local"
    return G


def write_global():
    global G
    G = "changed"


print(read_global(), shadow(), G)
write_global()
print(G)


def cell_and_param(a):
    def show():
        return a * 2

    a += 1
    return show()


print(cell_and_param(4))


class Base:
    kind = "base"

    def __init__(self, v):
        self.v = v

    def describe(self):
        return "%s:%s" % (self.kind, self.v)

    @staticmethod
    def st(x):
        return x + 1

    @classmethod
    def cm(cls):
        return cls.kind


class Derived(Base):
    kind = "derived"

    def __init__(self, v, w):
        super().__init__(v)
        self.w = w

    def describe(self):
        return super().describe() + "/" + str(self.w)


dd = Derived(1, 2)
print(dd.describe(), Base.st(1), Derived.cm(), isinstance(dd, Base), Derived.__name__)


class WithBody:
    items = [n * 2 for n in range(3)]
    total = sum(items)
    if total > 3:
        big = True


print(WithBody.items, WithBody.total, WithBody.big)


def trace(fn):
    def wrapper(*a, **k):
        r = fn(*a, **k)
        log.append((fn.__name__, a, r))
        return r

    return wrapper


def times(n):
    def deco(fn):
        def wrapper(x):
            return fn(x) * n

        return wrapper

    return deco


log = []


@trace
@times(3)
def plus1(x):
    return x + 1


print(plus1(4), log)


@times(2)
class NotAFunction:
    pass


try:
    NotAFunction(1)
except TypeError:
    print("class decorated")


def recursive(n):
    return 1 if n <= 1 else n * recursive(n - 1)


print(recursive(20))


def varargs_only(*args, **kwargs):
    return len(args), len(kwargs)


print(varargs_only(), varargs_only(*range(40), **{"k%d" % i: i for i in range(20)}))
