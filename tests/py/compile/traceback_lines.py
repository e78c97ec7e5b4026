# The line of each traceback entry is the line of the statement that raised, as CPython reports
# it for simple statements; only the "File ..., line N, in name" lines are compared.
import traceback


def show(fn, *args):
    try:
        fn(*args)
    except Exception as e:
        for chunk in traceback.format_exception(e, chain=False):
            for line in chunk.split("\n"):
                if line.strip().startswith("File "):
                    q = line.split('"')
                    print("File", q[1].split("/")[-1] + q[2])
        print(type(e).__name__)


def assign():
    a = 1
    b = a + 1
    c = b / 0


def in_loop():
    total = 0
    for i in range(5):
        total += i
        if i == 3:
            raise KeyError(i)


def nested_calls():
    return level1()


def level1():
    x = [1, 2]

    return level2(x)


def level2(x):
    return x[5]


def attribute():
    n = None
    n.missing


def in_while():
    k = 0
    while True:
        k += 1
        if k > 2:
            assert k < 2, "stop"


def in_with():
    class M:
        def __enter__(self):
            return self

        def __exit__(self, *a):
            return False

    with M():
        pass
        int("z")


def after_try():
    try:
        pass
    finally:
        pass
    {}["k"]


def in_except():
    try:
        1 / 0
    except ZeroDivisionError:
        undefined_name


def lambda_call():
    f = lambda v: v.upper()
    return f(3)


def comprehension():
    return [1 / v for v in (1, 0)]


def generator():
    def gen():
        yield 1
        raise IndexError("gen")

    return list(gen())


def in_class_body():
    class K:
        a = 1
        b = a.nothing


def decorated():
    def deco(fn):
        return fn

    @deco
    def inner():
        return 1 + "s"

    inner()


for fn in (assign, in_loop, nested_calls, attribute, in_while, in_with, after_try, in_except,
           lambda_call, comprehension, generator, in_class_body, decorated):
    show(fn)
