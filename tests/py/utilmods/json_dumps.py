# json.dumps: the exact text for every type and option: default and custom separators, indent
# by number and by string, sort_keys, ensure_ascii on and off, NaN and infinities, key
# conversion, skipkeys, the default hook, and the errors.
import json

DOC = {"name": "sensor-1", "ok": True, "none": None, "reading": [1, 2.5, -3], "nested": {"a": [], "b": {}},
       "tuple": (1, "x")}
print(json.dumps(DOC, sort_keys=True))
print(json.dumps(DOC, sort_keys=True, separators=(",", ":")))
print(json.dumps(DOC, sort_keys=True, indent=2))
print(json.dumps([1, [2, [3]]], indent="\t"))
print(json.dumps({"a": [1, 2]}, indent=0))
print(json.dumps({"a": [1, 2]}, indent=-3))
print(json.dumps([[], {}, [[]]], indent=1))
print(json.dumps({"b": 1, "a": 2}, indent=1, separators=(" ,", " = "), sort_keys=True))

for v in (None, True, False, 0, -7, 2**70, -(2**65), 1.5, -0.25, 1e20, float("nan"), float("inf"),
          -float("inf"), "", "plain", 'quote " and \\ slash /', "\n\r\t\b\f\x00\x1f\x7f",
          "caf\u00e9 \u20ac \U0001f600", [], (), {}):
    print(json.dumps(v), json.dumps(v, ensure_ascii=False))

print(json.dumps({1: "int", 2.5: "float", True: "t", False: "f", None: "n"}, sort_keys=False) ==
      '{"1": "int", "2.5": "float", "true": "t", "false": "f", "null": "n"}' or "key order differs")
print(json.dumps({1: "a"}), json.dumps({None: 0}), json.dumps({False: 0}))
print(json.dumps({(1, 2): "x", "k": 1}, skipkeys=True), json.dumps({(1,): 0}, skipkeys=True))
print(json.dumps({"z": 1, "a": 2, "m": 3}, sort_keys=True))

class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

print(json.dumps([Point(1, 2)], default=lambda p: {"x": p.x, "y": p.y}, sort_keys=True))
print(json.dumps({"p": Point(3, 4)}, default=lambda p: [p.x, p.y], separators=(",", ":")))

loop = []
loop.append(loop)
d = {}
d["self"] = d
for bad in (lambda: json.dumps(Point(0, 0)), lambda: json.dumps({(1, 2): 0}), lambda: json.dumps(loop),
            lambda: json.dumps(d), lambda: json.dumps(float("nan"), allow_nan=False),
            lambda: json.dumps([float("inf")], allow_nan=False), lambda: json.dumps(b"bytes"),
            lambda: json.dumps({1, 2})):
    try:
        print(bad())
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)

import io
f = io.StringIO()
json.dump({"k": [1, 2]}, f, separators=(",", ":"))
json.dump("tail", f)
print(f.getvalue())
