# Compile errors are raised as SyntaxError (or IndentationError) with a message; the texts are
# this system's own, so the expected output is written by hand.
cases = [
    "x = (1,\n",
    "def f(:\n  pass\n",
    "if x\n  pass\n",
    "1 = x\n",
    "f() = 1\n",
    "a, *b, *c = d\n",
    "*a\n",
    "del f()\n",
    "return 5\n",
    "yield 1\n",
    "break\n",
    "continue\n",
    "def f():\n  x = 1\n  global x\n",
    "nonlocal q\n",
    "def f():\n  nonlocal q\n",
    "def f(a, a):\n  pass\n",
    "def f(a=1, b):\n  pass\n",
    "def f(**k, a):\n  pass\n",
    "f(a=1, 2)\n",
    "f(**k, 2)\n",
    "f(**k, *a)\n",
    "f(1=2)\n",
    "try:\n  pass\nexcept:\n  pass\nexcept ValueError:\n  pass\n",
    "def f():\n  from os import *\n",
    "{1: 2, 3}\n",
    "{1, 2: 3}\n",
    "await x\n",
    "async def f():\n  yield from g\n",
    "def f():\n  async for x in y:\n    pass\n",
    "class A:\n  def f():\n    return super().f()\n",
    "[(i := 1) for i in range(3)]\n",
    "class A:\n  r = [(y := i) for i in range(3)]\n",
    "x = 'abc\n",
    "x = $\n",
    "  x = 1\n",
    "if 1:\n    x = 1\n  y = 2\n",
    "if 1:\nx = 1\n",
    "x = 0b12\n",
    "from kestrix import const\nX = const(len('a'))\n",
    "f'{x'\n",
    "f'{'\n",
    "x = f'{a!x}'\n",
    "lambda: (yield)\n" if False else "lambda x, x: 0\n",
    "for x in 1, 2:\n  pass\nelse\n",
    "print 'x'\n",
    "x += 1, 2 = 3\n",
    "(a, b) += 1\n",
]
for src in cases:
    try:
        compile(src, "x", "exec")
        print("compiled:", repr(src))
    except SyntaxError as e:
        print(type(e).__name__, e.args[0] if e.args else "")
print(issubclass(IndentationError, SyntaxError))
try:
    exec("def g():\n  return 1\nreturn 2\n")
except SyntaxError as e:
    print("exec", type(e).__name__)
try:
    eval("1 +")
except SyntaxError as e:
    print("eval", type(e).__name__)
