import sys, kestrix, usys
from kestrix import const
print(usys is sys)
print(sys.argv, type(sys.argv).__name__)
print(sys.version_info, sys.version_info[0], sys.version[:7])
print(sys.implementation.name, sys.implementation._machine, sys.implementation._kxb)
print(type(sys.implementation.version).__name__, len(sys.implementation.version))
print(sys.platform, sys.byteorder, sys.maxsize, type(sys.maxsize).__name__, sys.maxsize + 1)
print(type(sys.modules).__name__, sys.modules.get('__main__'))
print(kestrix.const(5), const('abc'), const(1 + 2))
X = const(40)
print(X + 2)
try:
    sys.exit(3)
except SystemExit as e:
    print('SystemExit', e.args)
try:
    sys.exit()
except SystemExit as e:
    print('SystemExit', e.args)
try:
    sys.exit('msg')
except SystemExit as e:
    print('SystemExit', e.args)
p = sys.path
sys.path = ['a', 'b']
print(sys.path)
sys.path = p
sys.path.append('/x')
print(sys.path[-1])
sys.argv.append('arg')
print(sys.argv)
print(sys.stdout is not None, hasattr(sys.stdout, 'write'))
sys.stdout.write('direct write\n')
print('to stderr', file=sys.stderr)
print(1, 2, sep='-', end='')
print()
print('a', 'b', sep='', end='!\n')
print(*range(3), sep=', ')
print(sep='x')
