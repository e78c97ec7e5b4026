# f-strings: conversions, format specs (also nested ones), escaped braces, joins with plain
# literals (whose braces stay literal), quotes inside fields, and multi-line strings.
name = "velmora"
n = 42
pi = 3.25
w = 8
items = [1, 2]
d = {"k": "v"}
print(f"{name}", f"{n}{n}", f"-{n}-", f"{n + 1}", f"{items[0]}", f"{d['k']}")
print(f"{name!r}", f"{name!s}", f"{n:5}|", f"{n:<5}|", f"{n:>5}|", f"{n:^6}|", f"{n:05d}")
print(f"{pi:.1f}", f"{n:x}", f"{n:#o}", f"{n:b}", f"{-n:+d}", f"{1234567:,}")
print(f"{n:{w}}|", f"{pi:{w}.{2}f}|", f"{name:>{w}}|", f"{name:{'^'}{w}}|")
print(f"{{}}", f"{{{n}}}", f"a{{b}}c", "{plain}" f"{n}", f"{n}" "{plain}", "{0}" f"{{x}}")
print(f'{"quoted"}', f"{'single'}", f'''{"tri"}''', f"{n!r:>4}")
print(f"""multi
{name}
line""")
print(f"{ (lambda: 'lam')() }", f"{n if n else 0}", f"{[x * 2 for x in items]}")
print(f"{n=}" if False else "skip", f"{'a' + 'b'}", f"{len(name)}")
nested = "%s" % f"{n}"
print(nested, f"" == "", len(f""))
print(F"{n}", rf"\n{n}", fr"{n}\t")
x = 5
print(f"{x}" f"{x}" "x" f"{x!r}")


class P:
    def __repr__(self):
        return "Prepr"

    def __str__(self):
        return "Pstr"


print(f"{P()}", f"{P()!r}", f"{P()!s:>6}|", f"{P()=}", f"{n=}", f"{n = }", f"{n=:>4}")
