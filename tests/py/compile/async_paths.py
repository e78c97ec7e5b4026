# Coroutines driven by hand: await, async for (StopAsyncIteration ends the loop), async with
# (exit on normal end, on an exception, suppressing one, and on return/break passing through).
class Suspend:
    def __await__(self):
        v = yield "tick"
        return v


class Ticker:
    def __init__(self, n):
        self.n = n
        self.i = 0

    def __aiter__(self):
        return self

    async def __anext__(self):
        if self.i >= self.n:
            raise StopAsyncIteration
        self.i += 1
        await Suspend()
        return self.i


class Ctx:
    def __init__(self, name, suppress=False):
        self.name = name
        self.suppress = suppress

    async def __aenter__(self):
        log.append("enter " + self.name)
        return self.name.upper()

    async def __aexit__(self, t, v, tb):
        log.append("exit %s %s" % (self.name, t.__name__ if t else None))
        return self.suppress


def run(coro):
    ticks = 0
    try:
        while True:
            coro.send(None)
            ticks += 1
    except StopIteration as e:
        return e.value, ticks


log = []


async def loop_sum():
    total = 0
    async for v in Ticker(4):
        total += v
    else:
        log.append("for-else")
    return total


async def loop_break():
    async for v in Ticker(10):
        if v == 3:
            break
        if v == 1:
            continue
        log.append("v%d" % v)
    return v


async def with_plain():
    async with Ctx("a") as x, Ctx("b") as y:
        log.append(x + y)
    return "done"


async def with_suppress():
    async with Ctx("s", True):
        raise KeyError("gone")
    return "suppressed"


async def with_raise():
    try:
        async with Ctx("r"):
            raise ValueError("kept")
    except ValueError as e:
        return "caught " + str(e)


async def with_return():
    async with Ctx("ret") as n:
        return n + "!"


async def with_in_loop():
    out = []
    for i in range(3):
        async with Ctx("L%d" % i):
            if i == 1:
                continue
            if i == 2:
                break
            out.append(i)
    return out


async def nested_await():
    a = await Suspend()
    b = await inner(5)
    return a, b


async def inner(k):
    await Suspend()
    return k * 2


for f in (loop_sum, loop_break, with_plain, with_suppress, with_raise, with_return, with_in_loop,
          nested_await):
    log.clear()
    print(f.__name__, run(f()), log)

c = loop_sum()
print(type(c).__name__ in ("coroutine", "generator"))
c.close()
