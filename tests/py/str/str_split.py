# Splitting into every number of pieces around the count split remembers while it counts, with
# white space and with separators, limits, bytes and bytearray receivers; stripping ASCII and
# multi-byte characters from both ends.
for n in (0, 1, 2, 31, 32, 33, 34, 64, 100):
    words = ["w%d" % i for i in range(n)]
    text = "  ".join(words)
    a = text.split()
    b = (" " + text + "\n").split(None)
    c = ",".join(words).split(",")
    d = ",".join(words).split(",", 31)
    e = "..".join(words).split("..", 40)
    f = (",".join(words) + ",").split(",")
    g = bytes(",".join(words), "utf-8").split(b",")
    h = bytearray(" ".join(words), "utf-8").split()
    print(n, len(a), len(b), len(c), len(d), len(e), len(f), len(g), len(h), a == words, b == words,
          c == (words or [""]), d[-1][:12], e[-1][:12], f[-1] == "", g[-1:], h[:2], type(h[0]).__name__ if h else None)
print("".split(), "".split(","), " \t\n ".split(), "a b".split(None, 0), " a b ".split(None, 1))
print("héllo wörld ñ".split(), "x€y€z".split("€"), "x€y€z".split("€", 1))
print("abc".split("abc"), "abcabc".split("abc"), "aaa".split("a"), "aaaa".split("aa"))
seg = " ".join(str(i) for i in range(40))
print(seg.split()[30:34], seg.split(" ", 35)[-1], len(seg.split(" ", 35)))

for s in ("alpha3", "12beta", "0x0", "9", "", "ab", "éa1é", "  pad  ", "€1€"):
    print(repr(s.strip("0123456789")), repr(s.lstrip("0123456789")), repr(s.rstrip("0123456789")),
          repr(s.strip()), repr(s.strip("é€")), repr(s.strip("a")))
x = "keep"
print(x.strip() is x, x.strip("z") is x, "".strip() == "", " ".strip() == "")
