# random: what holds for any generator: results stay in their ranges and have the right types,
# a seed repeats its sequence, shuffle permutes, sample draws distinct items, and the errors.
import random

random.seed(12345)
first = [random.random() for _ in range(5)] + [random.getrandbits(70), random.randrange(10**30)]
random.seed(12345)
again = [random.random() for _ in range(5)] + [random.getrandbits(70), random.randrange(10**30)]
print("repeatable", first == again)
random.seed("text seed")
s1 = random.getrandbits(32)
random.seed("text seed")
print("str seed", s1 == random.getrandbits(32))
random.seed(b"bytes")
random.seed(2**100)
random.seed(-7)
random.seed(1.5)
random.seed()
random.seed(None)

ok = True
for _ in range(500):
    ok = ok and 0.0 <= random.random() < 1.0
    ok = ok and 0 <= random.getrandbits(5) < 32
    ok = ok and 0 <= random.getrandbits(40) < 2**40
    ok = ok and 0 <= random.getrandbits(100) < 2**100
    ok = ok and random.randrange(7) in range(7)
    ok = ok and random.randrange(-5, 5) in range(-5, 5)
    ok = ok and random.randrange(10, 100, 7) in range(10, 100, 7)
    ok = ok and random.randrange(100, 10, -9) in range(100, 10, -9)
    ok = ok and 3 <= random.randint(3, 6) <= 6
    ok = ok and 10**20 <= random.randrange(10**20, 10**20 + 5) < 10**20 + 5
    ok = ok and random.choice("abc") in "abc"
    ok = ok and 2.0 <= random.uniform(2, 3) <= 3.0
print("in range", ok)
print("types", type(random.random()).__name__, type(random.getrandbits(8)).__name__,
      type(random.randint(1, 2)).__name__, random.getrandbits(0), random.randint(4, 4), random.randrange(1))

seen = set()
for _ in range(300):
    seen.add(random.randint(1, 6))
print("all faces", sorted(seen))
bits = set()
for _ in range(200):
    bits.add(random.getrandbits(1))
print("both bits", sorted(bits))

deck = list(range(20))
random.shuffle(deck)
print("shuffle permutes", sorted(deck) == list(range(20)), len(deck))
one = [1]
random.shuffle(one)
empty = []
random.shuffle(empty)
print(one, empty)
pick = random.sample(range(100), 10)
print("sample", len(pick), len(set(pick)), all(0 <= p < 100 for p in pick), random.sample([], 0))
print("sample all", sorted(random.sample("abcde", 5)), sorted(random.sample((1, 2, 3), 3)))

for bad in (lambda: random.randrange(0), lambda: random.randrange(5, 5), lambda: random.randrange(3, 1),
            lambda: random.randint(3, 1), lambda: random.randrange(0, 10, 0), lambda: random.randrange(0, 10, -1),
            lambda: random.choice([]), lambda: random.choice(""), lambda: random.sample([1, 2], 3),
            lambda: random.sample([1, 2], -1), lambda: random.sample({1, 2}, 1), lambda: random.getrandbits(-1),
            lambda: random.seed([1])):
    try:
        print(bad())
    except (ValueError, IndexError, TypeError) as e:
        print(type(e).__name__, e)
