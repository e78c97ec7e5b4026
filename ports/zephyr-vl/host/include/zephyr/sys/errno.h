// Error numbers of the operating system, as every kernel and driver call reports them (negated).
// The host C library's own values differ; its header is read first so these definitions win.
#pragma once

#include <errno.h>

// Replaces the host's errno macros with the operating system's numbering, so code compiled here
// sees the same values as on the board. Every name is held twice: once in this list as a name and
// value pair, and once as a plain #define further down that code and #if lines can use. Between
// the two, the host's macros are undefined, because redefining a macro with another value is an
// error or a warning. C++ files then run the list through a static_assert, which ties both copies
// together. A new error number needs an entry in the list, an #undef and a #define.
#define KO_HOST_ERRNO_LIST(X)                                                                     \
    X(EPERM, 1) X(ENOENT, 2) X(ESRCH, 3) X(EINTR, 4) X(EIO, 5) X(ENXIO, 6) X(E2BIG, 7)           \
    X(ENOEXEC, 8) X(EBADF, 9) X(ECHILD, 10) X(EAGAIN, 11) X(ENOMEM, 12) X(EACCES, 13)            \
    X(EFAULT, 14) X(ENOTBLK, 15) X(EBUSY, 16) X(EEXIST, 17) X(EXDEV, 18) X(ENODEV, 19)           \
    X(ENOTDIR, 20) X(EISDIR, 21) X(EINVAL, 22) X(ENFILE, 23) X(EMFILE, 24) X(ENOTTY, 25)         \
    X(ETXTBSY, 26) X(EFBIG, 27) X(ENOSPC, 28) X(ESPIPE, 29) X(EROFS, 30) X(EMLINK, 31)           \
    X(EPIPE, 32) X(EDOM, 33) X(ERANGE, 34) X(ENOMSG, 35) X(EDEADLK, 45) X(ENOLCK, 46)            \
    X(ENOSTR, 60) X(ENODATA, 61) X(ETIME, 62) X(ENOSR, 63) X(EPROTO, 71) X(EBADMSG, 77)          \
    X(ENOSYS, 88) X(ENOTEMPTY, 90) X(ENAMETOOLONG, 91) X(ELOOP, 92) X(EOPNOTSUPP, 95)            \
    X(EPFNOSUPPORT, 96) X(ECONNRESET, 104) X(ENOBUFS, 105) X(EAFNOSUPPORT, 106)                  \
    X(EPROTOTYPE, 107) X(ENOTSOCK, 108) X(ENOPROTOOPT, 109) X(ESHUTDOWN, 110)                    \
    X(ECONNREFUSED, 111) X(EADDRINUSE, 112) X(ECONNABORTED, 113) X(ENETUNREACH, 114)             \
    X(ENETDOWN, 115) X(ETIMEDOUT, 116) X(EHOSTDOWN, 117) X(EHOSTUNREACH, 118)                    \
    X(EINPROGRESS, 119) X(EALREADY, 120) X(EDESTADDRREQ, 121) X(EMSGSIZE, 122)                   \
    X(EPROTONOSUPPORT, 123) X(ESOCKTNOSUPPORT, 124) X(EADDRNOTAVAIL, 125) X(ENETRESET, 126)      \
    X(EISCONN, 127) X(ENOTCONN, 128) X(ETOOMANYREFS, 129) X(ENOTSUP, 134) X(EILSEQ, 138)         \
    X(EOVERFLOW, 139) X(ECANCELED, 140)

#undef EPERM
#undef ENOENT
#undef ESRCH
#undef EINTR
#undef EIO
#undef ENXIO
#undef E2BIG
#undef ENOEXEC
#undef EBADF
#undef ECHILD
#undef EAGAIN
#undef ENOMEM
#undef EACCES
#undef EFAULT
#undef ENOTBLK
#undef EBUSY
#undef EEXIST
#undef EXDEV
#undef ENODEV
#undef ENOTDIR
#undef EISDIR
#undef EINVAL
#undef ENFILE
#undef EMFILE
#undef ENOTTY
#undef ETXTBSY
#undef EFBIG
#undef ENOSPC
#undef ESPIPE
#undef EROFS
#undef EMLINK
#undef EPIPE
#undef EDOM
#undef ERANGE
#undef ENOMSG
#undef EDEADLK
#undef ENOLCK
#undef ENOSTR
#undef ENODATA
#undef ETIME
#undef ENOSR
#undef EPROTO
#undef EBADMSG
#undef ENOSYS
#undef ENOTEMPTY
#undef ENAMETOOLONG
#undef ELOOP
#undef EOPNOTSUPP
#undef EPFNOSUPPORT
#undef ECONNRESET
#undef ENOBUFS
#undef EAFNOSUPPORT
#undef EPROTOTYPE
#undef ENOTSOCK
#undef ENOPROTOOPT
#undef ESHUTDOWN
#undef ECONNREFUSED
#undef EADDRINUSE
#undef ECONNABORTED
#undef ENETUNREACH
#undef ENETDOWN
#undef ETIMEDOUT
#undef EHOSTDOWN
#undef EHOSTUNREACH
#undef EINPROGRESS
#undef EALREADY
#undef EDESTADDRREQ
#undef EMSGSIZE
#undef EPROTONOSUPPORT
#undef ESOCKTNOSUPPORT
#undef EADDRNOTAVAIL
#undef ENETRESET
#undef EISCONN
#undef ENOTCONN
#undef ETOOMANYREFS
#undef ENOTSUP
#undef EILSEQ
#undef EOVERFLOW
#undef ECANCELED
#undef EWOULDBLOCK
#undef EDEADLOCK

// These stay literal macros because the preprocessor cannot create #define lines from the list
// above.
#define EPERM 1
#define ENOENT 2
#define ESRCH 3
#define EINTR 4
#define EIO 5
#define ENXIO 6
#define E2BIG 7
#define ENOEXEC 8
#define EBADF 9
#define ECHILD 10
#define EAGAIN 11
#define ENOMEM 12
#define EACCES 13
#define EFAULT 14
#define ENOTBLK 15
#define EBUSY 16
#define EEXIST 17
#define EXDEV 18
#define ENODEV 19
#define ENOTDIR 20
#define EISDIR 21
#define EINVAL 22
#define ENFILE 23
#define EMFILE 24
#define ENOTTY 25
#define ETXTBSY 26
#define EFBIG 27
#define ENOSPC 28
#define ESPIPE 29
#define EROFS 30
#define EMLINK 31
#define EPIPE 32
#define EDOM 33
#define ERANGE 34
#define ENOMSG 35
// The numbering is not continuous: it jumps from 35 to 45 here and has more gaps below, so a value
// must never be derived by counting from its neighbour.
#define EDEADLK 45
#define ENOLCK 46
#define ENOSTR 60
#define ENODATA 61
#define ETIME 62
#define ENOSR 63
#define EPROTO 71
#define EBADMSG 77
#define ENOSYS 88
#define ENOTEMPTY 90
#define ENAMETOOLONG 91
#define ELOOP 92
// EOPNOTSUPP (95) and ENOTSUP (134) are different numbers here, while Linux gives them one value.
// Code that tests for one does not catch the other.
#define EOPNOTSUPP 95
#define EPFNOSUPPORT 96
#define ECONNRESET 104
#define ENOBUFS 105
#define EAFNOSUPPORT 106
#define EPROTOTYPE 107
#define ENOTSOCK 108
#define ENOPROTOOPT 109
#define ESHUTDOWN 110
#define ECONNREFUSED 111
#define EADDRINUSE 112
#define ECONNABORTED 113
#define ENETUNREACH 114
#define ENETDOWN 115
#define ETIMEDOUT 116
#define EHOSTDOWN 117
#define EHOSTUNREACH 118
#define EINPROGRESS 119
// A driver call that reports -EALREADY therefore returns -120, whatever number the host's C
// library uses for that name.
#define EALREADY 120
#define EDESTADDRREQ 121
#define EMSGSIZE 122
#define EPROTONOSUPPORT 123
#define ESOCKTNOSUPPORT 124
#define EADDRNOTAVAIL 125
#define ENETRESET 126
#define EISCONN 127
#define ENOTCONN 128
#define ETOOMANYREFS 129
#define ENOTSUP 134
#define EILSEQ 138
#define EOVERFLOW 139
#define ECANCELED 140
// The two aliases expand to whatever their targets hold, so EWOULDBLOCK is 11 and EDEADLOCK is 45.
// They are not in the list, so the check below does not cover them. A switch cannot have cases for
// both an alias and its target.
#define EWOULDBLOCK EAGAIN
#define EDEADLOCK EDEADLK

#ifdef __cplusplus
// The name is compared as a macro but also turned into text, so a failed check prints which error
// number disagrees.
#define KO_HOST_ERRNO_CHECK(name, value) static_assert(name == value, #name);
// The first entry becomes static_assert(1 == 1, "EPERM"). A changed value in just one copy stops
// the build, as does a listed name without a #define. A #define that is absent from the list goes
// unnoticed.
KO_HOST_ERRNO_LIST(KO_HOST_ERRNO_CHECK)
#undef KO_HOST_ERRNO_CHECK
#endif
