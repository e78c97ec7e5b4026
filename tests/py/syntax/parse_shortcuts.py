# The parser skips sub-rules that cannot start with the current token. Each case below reaches one
# such decision: an optional part left out, a required part missing after something was consumed,
# a list ending (with or without a trailing separator) and alternatives passed over. Each source
# is compiled and its code run, or its error reported.
cases = [
    "x = 1\n",
    "x = -~+1\n",
    "x = not not 0\n",
    "x = 1 if 0 else 2\n",
    "x = 2 ** -1\n",
    "x = [1, 2,]\n",
    "x = (1,)\n",
    "x = {1: 2,}\n",
    "x = {1, 2,}\n",
    "def f(a, b=1,): return a\nx = f(1,)\n",
    "x = lambda: 0\nx = x()\n",
    "x = [i for i in range(3) if i]\n",
    "x = 'a' 'b'\n",
    "x = ...\n",
    "x = None\n",
    "x = (yield)\n",
    "x = [1, 2][::1]\n",
    "x = [1, 2][:]\n",
    "import os.path as p\nx = 1\n",
    "from os import (path,)\nx = 1\n",
    "x = 1;\n",
    "x = 1; y = 2;\n",
    "def f(*, a): return a\nx = f(a=3)\n",
    "@staticmethod\ndef f(): pass\nx = 1\n",
    "class A(): pass\nx = 1\n",
    "x = 1 +\n",
    "x = (1 +)\n",
    "x = [1,,]\n",
    "x = (,)\n",
    "x = {:1}\n",
    "x = 1 if 2\n",
    "x = 1 if 2 else\n",
    "x = not\n",
    "x = -\n",
    "x = f(\n",
    "x = f(a for)\n",
    "x = a.\n",
    "x = a[]\n",
    "x = lambda\n",
    "def (): pass\n",
    "def f(a,,): pass\n",
    "class : pass\n",
    "import\n",
    "from . import\n",
    "for in x: pass\n",
    "while: pass\n",
    "with: pass\n",
    "try: pass\n",
    "if 1: pass\nelif: pass\n",
    "x = *\n",
    "x = **y\n",
    "@\ndef f(): pass\n",
    "x = 1 2\n",
    "x = ) \n",
    "del\n",
    "assert\n",
    "raise from x\n",
    "global\n",
    "return\n",
    "x: int = 1\n",
    "x = [*a, *b] if 0 else 0\n",
    "async = 1\n",
    "x = 1 < < 2\n",
    "x = a if b else c if d else\n",
]
for src in cases:
    try:
        code = compile(src, "case", "exec")
    except SyntaxError as e:
        print(type(e).__name__, e.args[0] if e.args else "", repr(src))
        continue
    ns = {"a": 1, "b": 2, "c": 3, "d": 4}
    try:
        exec(code, ns)
        print("ok", ns.get("x"), repr(src))
    except Exception as e:
        print("run", type(e).__name__, repr(src))
for src in ["1 +", "(1, 2,)", "not", "-1", "[x for x in ()]", "(lambda: 1)()", "a if"]:
    try:
        print("eval", eval(src, {"a": 1}), repr(src))
    except SyntaxError as e:
        print("eval", type(e).__name__, repr(src))
