# The built-in functions: numeric helpers, iteration helpers, attributes, eval/exec and compile.
print(abs(-3), divmod(7, -2), pow(2, 10), sum([1, 2, 3]), sum([1, 2], 10))
print(min(3, 1, 2), max([4, 9, 2]), max([], default="empty"), min("bca"))
print(max([1, 5, 5, 2], key=lambda x: -x), min(["bb", "a", "ccc"], key=len))
try:
    min([])
except ValueError as e:
    print("ValueError", e)
print(round(25, -1), round(35, -1), round(2.5), round(3.5), round(7), round(-15, -1))
print(chr(65), ord("A"), ord("\u00e9"), ord(b"z"))
try:
    chr(0x110000)
except ValueError as e:
    print("ValueError", e)
try:
    ord("ab")
except TypeError:
    print("ord TypeError")
print(bin(5), bin(-5), hex(255), oct(8))
print(all([1, 2]), all([1, 0]), any([0, 0]), any([0, 3]), all([]), any([]))
print(list(enumerate("ab")), list(enumerate("ab", 5)))
print(list(zip([1, 2, 3], "ab")), list(map(lambda a, b: a * b, [1, 2], [3, 4])))
print(list(filter(None, [0, 1, 2, 0])), list(filter(lambda x: x > 1, [1, 2, 3])))
print(list(reversed([1, 2, 3])), list(reversed(range(3))))
print(sorted([3, 1, 2]), sorted([3, 1, 2], reverse=True), sorted("cab", key=lambda c: c))
try:
    sorted([1], None)
except TypeError:
    print("sorted TypeError")
try:
    pow(2, 3, 5)
    print("3-arg pow")
except NotImplementedError:
    print("3-arg pow not supported")

class O:
    pass
o = O()
setattr(o, "x", 1)
print(getattr(o, "x"), getattr(o, "y", "dflt"), hasattr(o, "x"), hasattr(o, "y"))
delattr(o, "x")
print(hasattr(o, "x"))
print(callable(len), callable(1), callable(O))
print(repr("q"), repr([1, "a"]))
print(1, 2, sep="-", end="")
print()
print("a", "b", sep="")

g = {"z": 4}
print(eval("z * 2", g), eval("1 + 1"))
exec("w = z + 1", g)
print(g["w"])
loc = {}
exec("v = 9", g, loc)
print(loc["v"], "v" in g)
code = compile("def f():\n    return k\n", "<code>", "exec")
d1 = {"k": 1}
d2 = {"k": 2}
exec(code, d1)
exec(code, d2)
print(d1["f"](), d2["f"]())
print(eval(compile("3 * 4", "<e>", "eval")))
try:
    compile("1", "<x>", "bogus")
except ValueError as e:
    print("ValueError", e)
print(type(globals()) is dict, "O" in dir())
print(isinstance(1, int), isinstance("s", (int, str)), issubclass(int, object))
