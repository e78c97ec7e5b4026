# String formatting: % and str.format with integers and strings.
out = []
total = 0
for i in range(270000):
    a = "%d:%05d:%x:%s" % (i, i * 7 % 100000, i, "ab")
    b = "{}-{:>6}-{:<4}|{:03d}".format(i % 97, i % 1000, "z", i % 1000)
    c = "%-8s|%+d" % ("k" * (i % 5), i - 30000)
    total += len(a) + len(b) * 3 + len(c) * 7
    if i % 5000 == 0:
        out.append(a + b + c)
print(total, out[3])
