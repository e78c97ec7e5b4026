# The sys and kestrix modules, module attributes and the built-ins override.
import sys
import kestrix
import builtins
print(sys.version_info, sys.byteorder, sys.platform, sys.implementation.name, sys.maxsize)
print(type(sys.path) is list, type(sys.argv) is list, "sys" in sys.modules)
print(kestrix.const(5), builtins.__name__, builtins.len is len)
try:
    kestrix.new_attr = 1
except AttributeError as e:
    print("AttributeError", e)
builtins.shared_name = 42
print(shared_name)
import usys
print(usys is sys)
try:
    sys.exit(3)
except SystemExit as e:
    print("SystemExit", e.args)
