# The feature names of __future__ can be imported, as real programs do at their top.
from __future__ import annotations
from __future__ import division, print_function, generator_stop, absolute_import
import __future__

print(sorted(n for n in dir(__future__) if not n.startswith("_")))
print(bool(annotations), bool(division))


def typed(x: int) -> str:
    return str(x)


print(typed(3))
try:
    from __future__ import braces
except ImportError as e:
    print("ImportError")
