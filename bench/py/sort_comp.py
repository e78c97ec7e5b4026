# List sorting and comprehensions.
# velmora run: --heap 1M --heap-max 512M (half a million numbers, several MiB live, outgrow the board's RAM)
seed = 42
data = []
for i in range(560000):
    seed = (seed * 69069 + 1) % 4294967296
    data.append(seed % 1000003)
s = sorted(data)
r = sorted(data, reverse=True)
evens = [x for x in data if x % 2 == 0]
squares = [x * x % 9973 for x in evens]
pairs = sorted([(x % 100, x) for x in data[:50000]])
total = 0
for i in range(0, len(s), 997):
    total = (total + s[i] * 3 + r[i]) % 1000000007
print(len(evens), sum(squares) % 1000003, pairs[0], pairs[-1], total, s[0], s[-1])
