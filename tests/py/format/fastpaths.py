# % and str.format: literal runs, %s of str and other values, fields without a spec, specs with
# and without nested fields.
class S:
    def __str__(self):
        return "obj"

    def __repr__(self):
        return "R()"

heap = "".join(["ab", "cd"])
for v in ["", "x", "append", heap, "héllo", S(), 12, -3.5, b"by", None, (1,), [2]]:
    print("%s|%r|%5s|%-6s|%.2s|%5.1s" % (v, v, v, v, v, v))
    print("{}|{!r}|{!s}|{:>7}|{:<7}|{:^7}".format(v, v, v, str(v), str(v), str(v)))
print("no conversions at all" % (), "100%% sure" % (), "%s%%%s" % ("a", "b"), "%d%%" % 5)
print("lead %s mid %s tail" % ("é", "ü"), "%(a)s-%(b)s" % {"a": "x", "b": heap})
print(b"%s and %s" % (b"raw", "text"), b"lit only" % ())
print("{:{}}|{:>{}}|{:{}{}}|".format("a", 3, "b", 4, "c", "^", 5))
print("{0}{1}{0}".format("x", heap), "{a}{b!r}".format(a=heap, b="q"), "{{}}{}".format(1))
print("{:05}|{:x}|{:,}|{:.3}|{:s}".format(-3, 255, 1234567, 2.5, "s"))
for bad in ["%s %s", "%", "%(a", "%y"]:
    try:
        print(bad % ("a",))
    except (TypeError, ValueError, KeyError) as e:
        print(type(e).__name__, e)
for bad in ["{", "}", "{0!x}", "{:s}"]:
    try:
        print(bad.format(3))
    except (ValueError, IndexError) as e:
        print(type(e).__name__, e)
