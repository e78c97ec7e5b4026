# json is an extensible built-in: a json.py on the path replaces it, while a zlib.py does not
# replace the regular built-in zlib.
import sys
import json
import zlib

print(hasattr(json, "JSONDecodeError"), hasattr(zlib, "SOURCE"))
sys.path.insert(0, "/override")
import json
import zlib
print(getattr(json, "SOURCE", "built-in"), json.dumps([1]), getattr(zlib, "SOURCE", "built-in"))
