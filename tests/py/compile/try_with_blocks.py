# Nested try/with blocks: unwinding by return, break, continue and exceptions through many
# levels, also inside generators, with the exception stack reserved per function.
class C:
    def __init__(self, n, log, swallow=False):
        self.n, self.log, self.swallow = n, log, swallow

    def __enter__(self):
        self.log.append("+%s" % self.n)
        return self.n

    def __exit__(self, t, v, tb):
        self.log.append("-%s%s" % (self.n, "!" if t else ""))
        return self.swallow


def deep_return(log):
    with C(1, log):
        try:
            with C(2, log):
                try:
                    try:
                        with C(3, log) as a, C(4, log) as b:
                            return a + b
                    finally:
                        log.append("f1")
                except Exception:
                    log.append("never")
        finally:
            log.append("f2")


def loop_unwind(log):
    for i in range(4):
        try:
            with C(i, log):
                try:
                    if i == 0:
                        continue
                    if i == 2:
                        break
                finally:
                    log.append("in%d" % i)
        finally:
            log.append("out%d" % i)
    else:
        log.append("else")
    return i


def while_unwind(log):
    n = 0
    while True:
        n += 1
        try:
            try:
                if n < 3:
                    continue
                raise IndexError(n)
            except IndexError as e:
                log.append("caught %s" % e)
                break
            finally:
                log.append("f%d" % n)
        finally:
            log.append("g%d" % n)
    return n


def reraise_chain(log):
    try:
        try:
            try:
                raise KeyError("k")
            except KeyError:
                raise ValueError("v")
            finally:
                log.append("a")
        except ValueError as e:
            log.append(type(e.__context__).__name__)
            raise TypeError("t") from e
    except TypeError as e:
        log.append(type(e.__cause__).__name__)
    try:
        e
    except NameError:
        log.append("unbound")
    return "ok"


def finally_overrides(log):
    try:
        return "body"
    finally:
        log.append("fin")
        return "finally"


def swallow(log):
    with C("s", log, True):
        with C("t", log):
            1 / 0
    return "after"


def gen(log):
    with C("g", log):
        try:
            for i in range(3):
                try:
                    yield i
                finally:
                    log.append("y%d" % i)
        finally:
            log.append("gf")


def gen_users(log):
    out = list(gen(log))
    g = gen(log)
    out.append(next(g))
    g.close()
    return out


def try_else(log):
    for k in (0, 1):
        try:
            if k:
                raise OSError(k)
        except OSError:
            log.append("exc")
        else:
            log.append("else")
        finally:
            log.append("fin")
    return k


def many_levels(depth, log):
    if depth == 0:
        raise RuntimeError("bottom")
    try:
        with C(depth, log):
            many_levels(depth - 1, log)
    finally:
        log.append("u%d" % depth)


def call_many(log):
    try:
        many_levels(5, log)
    except RuntimeError as e:
        return str(e)


for f in (deep_return, loop_unwind, while_unwind, reraise_chain, finally_overrides, swallow,
          gen_users, try_else, call_many):
    log = []
    print(f.__name__, f(log), log)
