# Generator pipelines: yield, yield from and generator expressions.
def numbers(n):
    i = 0
    while i < n:
        yield i
        i += 1

def evens(src):
    for x in src:
        if x % 2 == 0:
            yield x

def scaled(src, k):
    for x in src:
        yield x * k

def chained(n):
    yield from numbers(n)
    yield from numbers(n // 2)

total = 0
for v in scaled(evens(numbers(2700000)), 3):
    total += v
total2 = sum(x % 7 for x in chained(1400000))
print(total, total2)
