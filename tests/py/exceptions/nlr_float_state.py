# Float values live across raises: a handler must see the values its frame had at the try, however
# the raise unwound native code that computed with floats (division by zero, conversions, sort keys).
def divide_all(values, d):
    acc = 0.5
    out = []
    for v in values:
        try:
            acc = acc * 1.25 + v / d
        except ZeroDivisionError:
            acc -= 0.75
        out.append(acc)
    return out


print(divide_all([1.0, 2.0, 3.0], 0.0))
print(divide_all([1.0, 2.0, 3.0], 4.0))


def nested(depth, x):
    y = x * 3.5
    try:
        if depth == 0:
            float("not a number")
        return nested(depth - 1, y + 0.25)
    except ValueError:
        return y - x


print(nested(6, 1.5))


def key(v):
    if v > 2.5:
        raise KeyError(v * 2.0)
    return -v


f = 0.125
try:
    sorted([1.5, 2.0, 3.0, 0.5], key=key)
except KeyError as e:
    f += e.args[0]
print(f, f * 8.0, int(f * 8.0))


def gen(scale):
    t = 0.0
    while True:
        t += scale
        if t > 1.0:
            raise StopIteration
        yield t


total = 0.0
for _ in range(3):
    try:
        for t in gen(0.375):
            total += t
    except RuntimeError:
        total += 100.0
print(total)
