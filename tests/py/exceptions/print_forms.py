# print with sep, end and file, and the printed forms of nested containers, strings that need
# quoting, and exceptions inside containers.
import sys, io
print(1, 2, 3, sep='-', end='!\n')
print('a', 'b', sep='')
print('x', end='')
print()
print(sep='x', end='E\n')
print(1, 'two', None, True, 3.5, sep=', ')
print('to stdout', file=sys.stdout)
s = io.StringIO()
print('into', 'buffer', sep='|', end='$', file=s)
print(1, [2], file=s)
print(repr(s.getvalue()))
print(1, 2, sep=None, end=None)
print('multi\nline', 'tab\there')
nested = [1, (2, 3), {'a': [4, {'b': (5,)}]}, "q'uote", 'd"q', b'by\x00\n', [], (), {},
          (7,), set(), {8}, None, -0.0, 0.5, 2 ** 70, -(2 ** 70), True, ..., bytearray(b'z')]
print(nested)
print(repr(nested) == str(nested))
print(str(('a',)), repr('a\nb\t\\'), repr("it's"), repr('both \' and "'), repr('\x01\x7f'))
print({1: {2: {3: [4, [5, [6]]]}}})
print([[]], [[[]]], ((),), [()], {(): []}, [{}], ([],))
print([ValueError('m'), KeyError(), OSError(2), (IndexError('i', 1),)])
print(str([ValueError('m')]), repr({'e': ValueError()}))
print('%s|%r|%5s|%-5s|%.2s|%5.2s|%%' % ('ab', 'ab', 'ab', 'ab', 'abc', 'abc'))
print(repr('é'), 'é', [chr(233)], len('é'))
