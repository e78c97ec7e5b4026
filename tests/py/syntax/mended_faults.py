# Faults fixed in the compiler front end: an f-string field that runs into the closing quote,
# the end of the line or the end of the input is a SyntaxError (not a read past the literal);
# a plain literal joined to an f-string keeps its braces; *args after one plain parameter binds
# the rest; operands beyond the encodable limits raise SyntaxError instead of wrapping.
def err(src):
    try:
        compile(src, "x", "exec")
        return "ok"
    except SyntaxError as e:
        return "SyntaxError"


for src in ["f'{x'\n", "f'{x\n", "f'{x", "f'{", "f'''{x'''\n", "f'{x!'\n", "f'{x:'\n",
            "f'{\"s}'\n", "f'ok {{ {1} }}'\n"]:
    print(repr(src), err(src))
n = 7
print("{n}" f"{n}", f"{n}" "{n}", "{}" "{}" f"", "{{" f"{n}", f"{n}" "}")


def f(a, *c):
    return a, c


print(f(1, 2), f(1), f(1, 2, 3, 4))
args = ", ".join(str(i) for i in range(256))
print("call 255", err("g(" + ", ".join(str(i) for i in range(255)) + ")\n"))
print("call 256", err("g(" + args + ")\n"))
print("kw 256", err("g(" + ", ".join("k%d=0" % i for i in range(256)) + ")\n"))
print("star call 256", err("g(*a, " + args + ")\n"))
print("tuple 300", err("t = (" + ", ".join("v%d" % i for i in range(300)) + ")\n"))
print("list 300", eval("[" + ", ".join("n" for i in range(300)) + "]").count(7))
print("unpack 300", err(", ".join("v%d" % i for i in range(300)) + " = t\n"))
print("unpack ex 300", err(", ".join("v%d" % i for i in range(300)) + ", *r = t\n"))
print("big const list", len(eval("[" + ", ".join(str(i * 1000) for i in range(400)) + "]")))
print("many locals", err("def h():\n" + "".join("  x%d = %d\n" % (i, i) for i in range(300)) +
                           "  return x299\n"))
print("deep nesting", eval("(" * 100 + "1" + ")" * 100))
print("long jump", err("for i in r:\n" + "  x = i\n" * 3000 + "  continue\n"))
