# Error texts raised across the interpreter and its modules, with their %q, %s, %d and %c
# parts filled in: each line is the code run, the class raised and its message.
tests = [
 "1/0", "1//0", "1%0", "1.0/0", "int('x')", "int('12', 99)", "[].pop()", "{}.pop(1)", "[1][5]", "(1,)[3]", "'abc'[9]",
 "len(5)", "len(True)", "None()", "1+'a'", "'a'+1", "[]+()", "abs('a')", "undefined_name", "object().x", "(1).x",
 "import no_such_module", "from sys import nothing", "chr(-1)", "ord('ab')", "range(1,2,0)", "int.from_bytes()",
 "{}[[]]", "hash([])", "set().pop()", "[].index(3)", "'a'.index('b')", "iter(5)", "next(iter([]))", "bytes(-1)",
 "bytearray('x')", "'%d' % 'a'", "'%s %s' % (1,)", "'{}'.format()", "'{0'.format(1)", "float('x')",
 "divmod(1, 0)", "pow(2, -1, 5)", "2 ** -1 % 0", "int(1e400)", "sorted([1,'a'])", "max([])", "min()", "getattr(1, 'zz')",
 "a, b = 1, 2, 3", "a, b = [1]", "[1, 2].remove(3)", "dict([1])", "list(5)", "tuple(1)", "'a' * 'b'", "~'a'", "-'a'",
 "1 < 'a'", "isinstance(1, 5)", "issubclass(1, int)", "super()", "type(1, 2)", "object(1)", "print(**{'x': 1})",
 "(lambda x: x)()", "(lambda x: x)(1, 2)", "(lambda: 1)(a=2)", "def f(*, k): pass\nf()", "raise 5", "raise ValueError from 5",
 "assert False", "assert False, 'msg'", "globals()['x']", "del undefined_thing", "x = 5; x()",
 "exec('1 +')", "eval('def')", "compile('x', 'f', 'bad')", "exec('return 1')", "exec('break')", "exec('nonlocal x')",
 "memoryview(5)", "round('a')", "b'\\xff'.decode()", "int('')", "complex('x')", "[1,2,3][::0]",
 "zip(1)", "map(1, 2)", "enumerate(1)", "reversed(5)", "frozenset(1)", "slice()", "StopIteration().value.x",
]
for t in tests:
    try:
        exec(t, {})
        print('NO ERROR', t)
    except BaseException as e:
        print('%-30s %s: %s' % (t.replace('\n', ';')[:30], type(e).__name__, e))
