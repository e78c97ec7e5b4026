# Scopes with many names, many scopes in one module and names passed through nested functions:
# identifier tables that outgrow their first room, and scope records spread over several blocks.
src_parts = []
for i in range(40):
    body = "\n".join("    v%d = a + %d" % (k, k) for k in range(i % 25))
    src_parts.append("def f%d(a):\n%s\n    return [%s]" % (
        i, body or "    pass", ", ".join("v%d" % k for k in range(i % 25))))
src_parts.append("class C:\n" + "\n".join("    c%d = %d" % (k, k) for k in range(30)))
src_parts.append("g = [(lambda q=k: q * 2)() for k in range(5)]")
src = "\n".join(src_parts) + "\n"
ns = {}
exec(compile(src, "gen", "exec"), ns)
print([len(ns["f%d" % i](1)) for i in range(40)])
print(ns["f24"](3)[-3:], ns["C"].c29, ns["g"])


def outer(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11):
    b0 = b1 = b2 = b3 = b4 = b5 = 1
    def middle(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10):
        def inner():
            # Every outer name passes through middle as a free variable.
            return (a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11
                    + b0 + b1 + b2 + b3 + b4 + b5 + m0 + m10)
        return inner
    return middle(*range(11))


print(outer(*range(12))())
many = {}
for n in range(60):
    many[n] = eval("lambda x: x + %d" % n)
print(sum(f(1) for f in many.values()))
gen = compile("\n".join("x%d = %d" % (k, k) for k in range(300)) + "\ny = x299 + x0\n", "m", "exec")
d = {}
exec(gen, d)
print(d["y"], len([k for k in d if k.startswith("x")]))
