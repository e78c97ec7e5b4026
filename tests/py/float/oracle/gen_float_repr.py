# Writes float_repr.py.exp from the reference model.
# Run with python3 from any directory; it needs only the model in f32.py beside it.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from f32 import f32, repr32, stored  # noqa: E402

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
vals = [0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.3, 0.5, 1.5, 2.5, 100.0, 1e6, 1e15, 1e16, 1e17,
        123456789.0, 3.4028234e38, 1e-45, 1.17549435e-38, 0.0001, 0.00001, 1234.5678, -0.007,
        6.02e23, 65504.0, 1e-10, 3.14159265, 2.718281828, 1e38, 16777216.0, 16777217.0,
        0.333333333, 9.999999, 99999.99, 1e-5, 12345678.9]
S = lambda x: stored(f32(x))
out = []
for v in vals:
    r = repr32(S(v))
    out.append("%s %s" % (r, r))
op = lambda x: repr32(S(x))
out.append(" ".join(op(a / b) for a, b in ((1.0, 3.0), (2.0, 3.0), (1.0, 7.0), (10.0, 3.0))))
t = S(0.1)
out.append(" ".join([op(S(0.1) + S(0.2)), op(S(0.1) * 3), op(S(1.1) * S(1.1)), op(100.0 / 7)]))
out.append("[0.5, 1.25] (%s,) {'k': 2.0}" % repr32(S(1e20)))
out.append("inf -inf nan -inf")
out.append("inf -inf 0.0 -0.0")
out.append("round trip ok")
with open(os.path.join(here, "float_repr.py.exp"), "w") as f:
    f.write("\n".join(out) + "\n")
