# Writes float_format.py.exp from the reference model.
# Run with python3 from any directory; it needs only the model in f32.py beside it.
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from f32 import f32, fmt, repr32, stored  # noqa: E402

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
S = lambda x: stored(f32(x))
vals = [S(v) for v in [0.0, -0.0, 1.0, 0.1, -0.5, 2.5, 1.5e-5, 123456.789, 3.4028234e38,
                       1.1754944e-38, 1e16, 0.999999, 9.9999999, 65504.0, -1234.5678, 7e-10]]
vals.append(S(f32(1.0) / f32(3.0)))
vals += [math.inf, math.nan]


def pf(v, letter, prec, flags="", fill=" ", width=0, align=">", always_decimal=False,
       percent=False):
    """ko_print_float: the formatter's text, suffixes, then padding."""
    sign = "+" if "+" in flags else (" " if " " in flags else "")
    t = fmt(v, letter, prec, sign)
    if always_decimal and not any(c in t for c in ".en"):
        t += ".0"
    if percent:
        t += "%"
    pad = width - len(t)
    if pad <= 0:
        return t
    if align == "=":
        if t[0] < "0":
            return t[0] + fill * (pad) + t[1:]
        return fill * pad + t
    if align == "<":
        return t + fill * pad
    if align == "^":
        return fill * (pad // 2) + t + fill * (pad - pad // 2)
    return fill * pad + t


def pct(spec, v):
    m = re.fullmatch(r"%([-+ 0]*)(\d*)(?:\.(\d+))?([efgEFG])(\|?)", spec)
    flags, width, prec, letter, bar = m.groups()
    fill, align = ("0", "=") if "0" in flags else (" ", ">")
    if "-" in flags:
        align, fill = "<", " "
    return pf(v, letter, int(prec) if prec else -1, flags, fill, int(width or 0), align) + bar


specs = ["%.3f", "%f", "%e", "%g", "%G", "%.0f", "%.1e", "%.10g", "%.12f", "%.20e", "%.60f",
         "%10.4f|", "%-12.3e|", "%+g", "% .2f", "%012.3f", "%.0e", "%.2g"]
out = []
for v in vals:
    out.append(" ".join(pct(s, v) for s in specs))
for v in vals:
    out.append("|".join([
        pf(v, "e", 90),
        pf(v, "g", 3, always_decimal=True),
        pf(v, "g", 99, width=12, always_decimal=True),
        pf(f32(v * 100), "f", 2, percent=True),
        pf(v, "f", 2, width=11, align="^"),
        pf(v, "g", -1, fill="*", width=10, align="<"),
        pf(v, "e", 3, flags="+", width=12, align="="),
        pf(v, "f", 40),
    ]))
out.append(" ".join([pf(S(1e10), "f", 3), pf(S(4294967296.0), "f", 2), pf(S(1e20), "f", 1),
                     pf(S(-1e30), "f", -1)]))
with open(os.path.join(here, "float_format.py.exp"), "w") as f:
    f.write("\n".join(out) + "\n")
