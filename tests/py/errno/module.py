# The errno module: every constant, errorcode mapping numbers back to names, and the texts
# OSError prints for each number (a sentence for the common ones, the name for the rest).
import errno
names = ['EPERM','ENOENT','EIO','EBADF','EAGAIN','ENOMEM','EACCES','EEXIST','ENODEV','EISDIR','EINVAL','ENOSPC','EROFS','EOPNOTSUPP','ECONNRESET','ENOBUFS','ECONNREFUSED','EADDRINUSE','ECONNABORTED','ETIMEDOUT','EHOSTUNREACH','EINPROGRESS','EALREADY','ENOTCONN']
for n in names:
    v = getattr(errno, n)
    print(n, v, errno.errorcode[v])
print(len(errno.errorcode))
print(sorted(errno.errorcode.items()))
for n in names:
    v = getattr(errno, n)
    e = OSError(v)
    print(v, e, '|', e.strerror, '|', repr(e))
print(OSError(2, 'No such', 'f.txt'), OSError(2,'a','b').args)
print(OSError('plain'), OSError(), OSError(1,2,3))
print(OSError(-1), OSError(0))
try:
    open('/nonexistent_file_xyz')
except OSError as e:
    print(e.errno == errno.ENOENT, e)
print(type(errno).__name__, errno.__name__)
# errorcode is a dict: lookups of unknown numbers fail like any dict.
print(errno.errorcode.get(3), 3 in errno.errorcode, 2 in errno.errorcode)
try:
    errno.errorcode[999]
except KeyError as e:
    print('KeyError', e)
try:
    errno.ENOTANERRNO
except AttributeError:
    print('AttributeError')
print(OSError(errno.EEXIST, 'exists', 'path').filename, OSError(errno.ENOSPC).strerror)
