# Writes float_parse.py.exp from the reference model (single-precision values, our messages).
# Run with python3 from any directory; it needs only the model in f32.py beside it.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from f32 import f32, fmt, repr32, stored  # noqa: E402

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ERR = "ValueError invalid syntax for number"


def pf(s):
    """float() of s by our rules, or None for the syntax error."""
    t = s.strip().replace("_", "")
    if t == "":
        return None
    low = t.lower()
    if low.lstrip("+-") in ("inf", "infinity", "nan"):
        if low.count("-") + low.count("+") > 1:
            return None
        return float(low)
    try:
        v = float(t)
    except ValueError:
        return None
    if "j" in low or "x" in low:
        return None
    return stored(f32(v))


out = []
for s in ["  -1_000.5e-1_0 ", "1.5", "-2.25", "+3", ".5", "5.", "1e3", "1E+3", "2.5e-3",
          "Infinity", "-inf", "INF", "nan", "-NaN", "1e200", "-1e200", "1e-200", "-1e-200",
          "1e1000000000000", "1e-1000000000000", "0e0", "-0", "000123.4500",
          "100000000000000000000000000000000000000", "340282346638528859811704183484516925440",
          "0.000000000000000000000000000000000000000000000000000000000001e60", "\t7\n"]:
    out.append("%r %s" % (s, repr32(pf(s))))
out.append("2.5 -0.5")
for s in ["", " ", "1e", "1e+", "-", "+", ".", "e5", "1.2.3", "1j", "abc", "1 2", "infx",
          "nan1", "--1", "0x10", "1_e5"]:
    v = pf(s)
    out.append("%r %s" % (s, ERR if v is None else repr32(v)))
out.append("(1+2j) 2j (1+0j) (-1.5-2.5j) 3j")
out.append("1j -1j (inf+nanj) (1000+%sj)" % fmt(stored(f32(1e-3)), "g", 99))
out.append("0.0 0.0")
for s in ["", "1+", "1+2", "j+1", "1j2", "(1+2j)", "1 2j", "1++2j"]:
    out.append("%r %s" % (s, ERR))
out.append(" ".join(repr32(stored(f32(v))) for v in (1e39, -1e39, 1e-46, 3.4028235e38, 3.4028236e38)))
out += ["SyntaxError invalid syntax for number"] * 3
# A complex part prints without the ".0" of a float.
out.append("inf -0.0 %sj" % fmt(stored(f32(10.25e10)), "g", 99))
with open(os.path.join(here, "float_parse.py.exp"), "w") as f:
    f.write("\n".join(out) + "\n")
