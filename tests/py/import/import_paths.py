# Import of files and packages along sys.path, relative imports and failed loads.
import sys
sys.path.insert(0, "impdata")

import pkg
print(pkg.VALUE, pkg.sub.NAME)
import pkg.rel
print(pkg.rel.WHO)
from pkg import sub
print(sub is pkg.sub)

import nsdir.leaf
print(nsdir.leaf.X, hasattr(nsdir, "__path__"))

import both
print(both.KIND)

try:
    import failing
except ValueError as e:
    print("ValueError", e)
print("failing" in sys.modules)

try:
    import no_such_module_here
except ImportError as e:
    print("ImportError", e)

try:
    from . import anything
except ImportError:
    print("relative import refused")

import sys as s2
print(s2 is sys, "pkg" in sys.modules)
