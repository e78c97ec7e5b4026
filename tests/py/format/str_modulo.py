# The % operator of str and bytes: flags, width, precision, '*', keys, every conversion letter,
# and the errors of incomplete or mismatched formats.
print("%d%%" % 5, "%i|%u" % (-3, 7), "%5d|%-5d|%05d|%+d|% d" % (42, 42, 42, 42, 42))
print("%.3d|%8.3d|%-8.3d|%+.2d" % (5, 5, 5, 5))
print("%x|%X|%#x|%#X|%o|%#o|%08x|%#08x" % (255, 255, 255, 255, 8, 8, 255, 255))
print("%d|%x|%o" % (-255, -255, -8), "%#x" % -255)
print("%d" % 2 ** 40, "%x" % 2 ** 40, "%20d|" % 2 ** 70, "%-25d|" % -2 ** 70)
print("%d %i" % (3.75, -3.75), "%d" % True)
print("%s|%r|%5s|%-5s|%.2s|%5.1s|" % ("ab", "ab", "ab", "ab", "abc", "xyz"))
print("%s %s %r" % (1.5, None, [1, "a"]), "%s" % (("t",),))
print("%c%c%c" % (65, "b", 0x263A), "%3c|%-3c|" % ("x", 120))
print("%(a)s-%(b)d" % {"a": 1, "b": 2}, "%(a)s" % {"a": "x", "unused": 0})
print("%*d|%-*d|%.*f|%*.*f|" % (5, 1, 5, 1, 2, 1.5, 8, 3, 2.25))
print("%f|%.2f|%.0f|%e|%.3E|%g|%G|%10.3f|%-10.2e|%+.1f|% .1f|%010.2f" %
      (1.5, 2.25, 2.5, 1.5, 1024.0, 0.0001, 1e-10, 3.125, 0.5, 1.5, 1.5, -2.5))
print("%.1f%%" % 12.5, "%5.1f%%" % 99.5)
print("%s" % "é", "%3s|" % "é", "%.1s|" % "éa")
print(b"%s|%d|%5s|%c|%r" % (b"raw", 7, b"ab", 65, b"q"))
print(b"%x" % 255, b"%%")
print("%s" % {"k": 1}, "%s %s" % (1, 2), "no args %%" % ())
for fmt, args in [("%s %s", ("a",)), ("%s", ("a", "b")), ("%", ()), ("abc%", ()),
                  ("%(a", {"a": 1}), ("%(a)s", (1,)), ("%y", 1), ("ab%-", 1), ("%5", 1),
                  ("%.", 1), ("%*d", ()), ("%c", "ab"), ("%c", 1.5), ("%(k)s", {})]:
    try:
        print(repr(fmt % args))
    except KeyError:
        print("KeyError")
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
