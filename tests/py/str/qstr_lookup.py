# A string made at run time is the interned word when its text is interned (a built-in name, or a
# name that compiled code, exec or setattr interned) and a fresh heap string otherwise. Building
# the same text twice shows which: two interned results are one object. Texts close to interned
# ones (same length and hash, a prefix, one byte more or less) must never be taken for them.


def build(s):
    # The text rebuilt from its characters, never written as a literal.
    return "".join([c for c in s])


def interned(s):
    return build(s) is build(s)


def qhash(s):
    h = 5381
    for b in s.encode():
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    return (h & 0xFF) or 1


def twin(s):
    # Another text of the same length and 8-bit hash: the last two characters changed.
    want = qhash(s)
    for a in range(97, 123):
        for b in range(97, 123):
            t = s[:-2] + chr(a) + chr(b)
            if t != s and qhash(t) == want:
                return t
    return None


# Built-in names, built from pieces of other texts.
longer = "__init__subclass_of_append"
print("pieces", longer[:8] is "__init__", longer[-6:] is "append", longer[8:] is "__init__")
for name in ["append", "__init__", "ArithmeticError", "utf-8", "<module>", "*", "zip", "/lib",
             "__xor__", "ZeroDivisionError", "__dir__", "%#o", "\n", " "]:
    t = twin(name) if len(name) >= 2 else None
    print(repr(name), build(name) is name, interned(name),
          t is not None and (interned(t), t == name, len(t) == len(name)))

# Near misses of a built-in name: prefixes, extensions, one byte changed.
base = build("append")
print("near", [interned(x) for x in [base[:5], base[:3], base + "s", "x" + base, base[:-1] + "D",
                                     base.upper(), base.upper().lower()]])

# Upper- and lower-case results, strip, split and replace find built-in names too.
print("methods", "APPEND".lower() is "append", "  zip ".strip() is "zip",
      "keys values items".split()[1] is "values", "ap-end".replace("-", "p") is "append",
      ("app" + "end") is "append")


# Names interned by compiled code: an identifier that occurs only here.
def zq_compiled_function_name():
    return 1


print("compiled", interned("zq_compiled_function_name"), interned("zq_compiled_function_nam"),
      interned("zq_compiled_function_namf"))

# Names interned by exec and setattr: not interned before, interned after.
n1 = build("zq") + build("_exec_name")
print("exec before", interned(n1))
exec(n1 + " = 5")
print("exec after", interned(n1), globals()[build(n1)])


class Holder:
    pass


h = Holder()
names = ["zq_attr_%d_%s" % (i, "x" * (i % 5)) for i in range(300)]
print("setattr before", sum(interned(n) for n in names))
for i, n in enumerate(names):
    setattr(h, n, i)
print("setattr after", sum(interned(n) for n in names), sum(getattr(h, build(n)) for n in names))
twins = [twin(n) for n in names[:60]]
print("twins", sum(1 for t in twins if t is not None), sum(interned(t) for t in twins if t is not None))
print("prefixes", sum(interned(n[:-1]) for n in names if not n.endswith("_")),
      sum(interned(n + "y") for n in names))

# The longest name that can be interned, and one byte more.
long_name = "q" * 255
setattr(h, long_name, 1)
print("255", interned(long_name), getattr(h, build(long_name)))
try:
    setattr(h, "q" * 256, 1)
except RuntimeError as e:
    print("256", e)
print("256 lookup", interned("q" * 256))

# Dictionary lookups with keys built at run time meet keys written in the program.
d = {"append": 1, "zq_compiled_function_name": 2, "not_a_builtin_key": 3}
print("dict", d[build("append")], d[build("zq_compiled_function_name")], d[build("not_a_builtin_key")],
      build("not_a_builtin_kez") in d)
