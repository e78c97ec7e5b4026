# Formatting results of every length around the size a result is first built in (on the stack),
# results that outgrow it part-way through a field, nested specs, the text of small ints written
# straight in, and errors raised after the result has grown.
for n in (0, 1, 15, 16, 17, 63, 64, 65, 94, 95, 96, 97, 98, 127, 128, 129, 200, 300):
    pad = "x" * n
    a = "%s|%d" % (pad, n)
    b = "{}|{}".format(pad, n)
    c = "%*d" % (n, 7)
    d = "{:>{}}".format("q", n)
    e = "{0}{0}{1:^{2}}".format(pad[:n // 2], "m", n)
    print(n, len(a), len(b), len(c), len(d), len(e), a[-6:], b[-6:], repr(c[-3:]), repr(d[-2:]), repr(e[-4:]))

# A field that makes the text outgrow its first buffer in the middle of its padding.
for w in (80, 90, 95, 96, 97, 100, 257, 1000):
    s = "%s%-*s|" % ("ab" * 20, w, "z")
    t = "{}{:<{}}|".format("ab" * 20, "z", w)
    print(w, len(s), len(t), s == t, s[38:44], s[-3:])

# The text of ints, small and large, and of bools, with and without a conversion.
vals = [0, 1, -1, 9, 10, -10, 2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31 - 1, -2**31, 2**31,
        2**63 - 1, -2**63, 2**64, True, False]
print("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {}".format(*vals))
print(" ".join("{!r}".format(v) for v in vals))
print(" ".join("{!s}".format(v) for v in vals))
print(" ".join("%s %r %d" % (v, v, v) for v in vals))


class Long:
    def __repr__(self):
        return "<" + "L" * 150 + ">"

    def __str__(self):
        return "s" * 120


print(len("%s" % Long()), len("%r" % Long()), len("%.5s|%-130s|" % (Long(), Long())), ("%.5r" % Long()))
print(len("{}".format(Long())), len("{!r}".format(Long())), "{!r:.4}".format(Long()), len("{:>200}".format("k")))

# Bytes templates build the same way.
print(b"%s-%d-%s" % (b"ab" * 60, 5, b"c"), len(b"%s" % (b"y" * 97,)))

# A result equal to an interned name is that name.
print("%s%s" % ("app", "end") == "append", "{}{}".format("ex", "tend") == "extend")

# Errors raised after the text has grown keep their messages.
for f in (lambda: "%s %s %d" % ("a" * 120, "b" * 30, "c"),
          lambda: "{} {} {}".format("a" * 150, "b"),
          lambda: ("w" * 130 + "%q") % (),
          lambda: ("w" * 130 + "{:d}").format("x"),
          lambda: "%s" % ("a" * 100, 2)):
    try:
        print(len(f()))
    except (TypeError, ValueError, IndexError) as ex:
        print(type(ex).__name__, str(ex)[:60])
