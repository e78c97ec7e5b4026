// Exception objects: the exception and traceback records, the built-in exception classes, the
// constructors, the raise helpers and the printed form of an exception with its traceback.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/message.h"
#include "py/nlr.h"
#include "py/obj.h"

struct ko_obj_tuple_t;
struct ko_obj_module_t;

// Traceback data: triples (source file qstr, line number, block name qstr), innermost frame first.
// Both counters are 16 bits, so recording stops once a traceback holds KO_TRACEBACK_MAX_WORDS.
struct ko_obj_traceback_t {
    ko_obj_base_t base;
    uint16_t alloc;  // words allocated
    uint16_t len;    // words used
    size_t *data;
};
static_assert(sizeof(ko_obj_traceback_t) == 12);
constexpr size_t KO_TRACEBACK_ENTRY_WORDS = 3;
constexpr size_t KO_TRACEBACK_MAX_WORDS = 0xFFFF / KO_TRACEBACK_ENTRY_WORDS * KO_TRACEBACK_ENTRY_WORDS;

struct ko_obj_exception_t {
    ko_obj_base_t base;
    ko_obj_tuple_t *args;            // the shared empty tuple when there are none
    ko_obj_traceback_t *traceback;   // the shared empty traceback until an entry is recorded
    ko_obj_exception_t *cause;       // __cause__, or null
    ko_obj_exception_t *context;     // __context__, or null
    bool suppress_context;
    bool marked;                     // set while printing, so a looping chain prints once
};
static_assert(sizeof(ko_obj_exception_t) == 24);

// ---- Classes ---------------------------------------------------------------------------------

extern const ko_obj_type_t ko_type_traceback;
extern const ko_obj_traceback_t ko_const_empty_traceback_obj;

// Every class but the root, with its base and its name (written out so the build collects it).
#define KO_EXCEPTION_SUBCLASSES(X)                                \
    X(Exception, BaseException, KO_QSTR_Exception)              \
    X(GeneratorExit, BaseException, KO_QSTR_GeneratorExit)      \
    X(KeyboardInterrupt, BaseException, KO_QSTR_KeyboardInterrupt) \
    X(ReloadException, BaseException, KO_QSTR_ReloadException)  \
    X(SystemExit, BaseException, KO_QSTR_SystemExit)            \
    X(ArithmeticError, Exception, KO_QSTR_ArithmeticError)      \
    X(AssertionError, Exception, KO_QSTR_AssertionError)        \
    X(AttributeError, Exception, KO_QSTR_AttributeError)        \
    X(EOFError, Exception, KO_QSTR_EOFError)                    \
    X(ImportError, Exception, KO_QSTR_ImportError)              \
    X(LookupError, Exception, KO_QSTR_LookupError)              \
    X(MemoryError, Exception, KO_QSTR_MemoryError)              \
    X(NameError, Exception, KO_QSTR_NameError)                  \
    X(OSError, Exception, KO_QSTR_OSError)                      \
    X(RuntimeError, Exception, KO_QSTR_RuntimeError)            \
    X(StopAsyncIteration, Exception, KO_QSTR_StopAsyncIteration) \
    X(StopIteration, Exception, KO_QSTR_StopIteration)          \
    X(SyntaxError, Exception, KO_QSTR_SyntaxError)              \
    X(TypeError, Exception, KO_QSTR_TypeError)                  \
    X(ValueError, Exception, KO_QSTR_ValueError)                \
    X(Warning, Exception, KO_QSTR_Warning)                      \
    X(OverflowError, ArithmeticError, KO_QSTR_OverflowError)    \
    X(ZeroDivisionError, ArithmeticError, KO_QSTR_ZeroDivisionError) \
    X(IndexError, LookupError, KO_QSTR_IndexError)              \
    X(KeyError, LookupError, KO_QSTR_KeyError)                  \
    X(ConnectionError, OSError, KO_QSTR_ConnectionError)        \
    X(TimeoutError, OSError, KO_QSTR_TimeoutError)              \
    X(BrokenPipeError, ConnectionError, KO_QSTR_BrokenPipeError) \
    X(NotImplementedError, RuntimeError, KO_QSTR_NotImplementedError) \
    X(IndentationError, SyntaxError, KO_QSTR_IndentationError)  \
    X(UnicodeError, ValueError, KO_QSTR_UnicodeError)           \
    X(FutureWarning, Warning, KO_QSTR_FutureWarning)

#define KO_EXCEPTION_CLASSES(X) X(BaseException, none, KO_QSTR_BaseException) KO_EXCEPTION_SUBCLASSES(X)

#define KO_DECLARE_EXCEPTION_TYPE_(name, base, q) extern const ko_obj_type_t ko_type_##name;
KO_EXCEPTION_CLASSES(KO_DECLARE_EXCEPTION_TYPE_)
#undef KO_DECLARE_EXCEPTION_TYPE_

// Thrown into a generator by close(). In RAM, outside the heap and the root section: no
// traceback is recorded on it, and ko_init must reset it (ko_obj_exception_reset_preallocated)
// so that no cause or context from an earlier run survives.
extern ko_obj_exception_t ko_static_GeneratorExit_obj;

// ---- Slots, construction and inspection ------------------------------------------------------

ko_obj_t ko_obj_exception_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ko_obj_t *args);
void ko_obj_exception_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind);
void ko_obj_exception_attr(ko_obj_t self, qstr attr, ko_obj_t *dest);
// Whether the chaining attribute attr (__cause__, __context__, __suppress_context__ or
// __traceback__) of a native exception can hold value (null: a delete).
bool ko_obj_exception_field_accepts(qstr attr, ko_obj_t value);

ko_obj_t ko_obj_new_exception(const ko_obj_type_t *type);
ko_obj_t ko_obj_new_exception_args(const ko_obj_type_t *type, size_t n_args, const ko_obj_t *args);
ko_obj_t ko_obj_new_exception_arg1(const ko_obj_type_t *type, ko_obj_t arg);
ko_obj_t ko_obj_new_exception_msg(const ko_obj_type_t *type, ko_rom_error_text_t msg);
ko_obj_t ko_obj_new_exception_msg_varg(const ko_obj_type_t *type, ko_rom_error_text_t fmt, ...);
ko_obj_t ko_obj_new_exception_msg_vlist(const ko_obj_type_t *type, ko_rom_error_text_t fmt,
                                        va_list args);

// Sets exc up in place as an instance of type with no arguments (the pre-allocated exceptions).
void ko_obj_exception_initialize0(ko_obj_exception_t *exc, const ko_obj_type_t *type);
// Readies a pre-allocated exception for its next raise: no traceback, no cause or context left
// over from the previous one. Allocates nothing, so it may run in interrupt context.
void ko_obj_exception_reset_preallocated(ko_obj_exception_t *exc);
void ko_obj_exception_clear_traceback(ko_obj_t exc);
void ko_obj_exception_add_traceback(ko_obj_t exc, qstr file, size_t line, qstr block);
void ko_obj_exception_get_traceback(ko_obj_t exc, size_t *n, size_t **values);
ko_obj_t ko_obj_exception_get_value(ko_obj_t exc);
ko_obj_exception_t *ko_obj_exception_get_native(ko_obj_t exc);

bool ko_obj_is_exception_type(ko_obj_t obj);
bool ko_obj_is_exception_instance(ko_obj_t obj);
bool ko_obj_is_native_exception_instance(ko_obj_t obj);
bool ko_obj_exception_match(ko_obj_t exc, const ko_obj_type_t *type);

// ko_obj_print_exception and ko_obj_print_exception_with_limit are declared in py/obj.h.

// ---- Raising: every function here ends in nlr_jump ---------------------------------------------

[[noreturn]] void ko_raise_msg(const ko_obj_type_t *type, ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_msg_varg(const ko_obj_type_t *type, ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_msg_vlist(const ko_obj_type_t *type, ko_rom_error_text_t fmt, va_list args);
[[noreturn]] void ko_raise_msg_str(const ko_obj_type_t *type, const char *text);
[[noreturn]] void ko_raise_ValueError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_TypeError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_AttributeError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_RuntimeError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_IndexError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_NotImplementedError(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_OSError_msg(ko_rom_error_text_t msg);
[[noreturn]] void ko_raise_ValueError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_TypeError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_RuntimeError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_IndexError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_NotImplementedError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_OverflowError_varg(ko_rom_error_text_t fmt, ...);
[[noreturn]] void ko_raise_type_arg(const ko_obj_type_t *type, ko_obj_t arg);
[[noreturn]] void ko_raise_OSError(int errno_);
[[noreturn]] void ko_raise_OSError_errno_str(int errno_, ko_obj_t str);
[[noreturn]] void ko_raise_StopIteration(ko_obj_t arg);
[[noreturn]] void ko_raise_TypeError_int_conversion(ko_const_obj_t arg);
[[noreturn]] void ko_raise_ZeroDivisionError();
[[noreturn]] void ko_raise_recursion_depth();

// ---- Error numbers ---------------------------------------------------------------------------

// The error numbers of the errno module, in ascending order: name, value, name qstr.
#define KO_ERRNO_TABLE(X) \
    X(EPERM, 1, KO_QSTR_EPERM)                     \
    X(ENOENT, 2, KO_QSTR_ENOENT)                   \
    X(EIO, 5, KO_QSTR_EIO)                         \
    X(EBADF, 9, KO_QSTR_EBADF)                     \
    X(EAGAIN, 11, KO_QSTR_EAGAIN)                  \
    X(ENOMEM, 12, KO_QSTR_ENOMEM)                  \
    X(EACCES, 13, KO_QSTR_EACCES)                  \
    X(EEXIST, 17, KO_QSTR_EEXIST)                  \
    X(ENODEV, 19, KO_QSTR_ENODEV)                  \
    X(EISDIR, 21, KO_QSTR_EISDIR)                  \
    X(EINVAL, 22, KO_QSTR_EINVAL)                  \
    X(ENOSPC, 28, KO_QSTR_ENOSPC)                  \
    X(EROFS, 30, KO_QSTR_EROFS)                    \
    X(EOPNOTSUPP, 95, KO_QSTR_EOPNOTSUPP)          \
    X(ECONNRESET, 104, KO_QSTR_ECONNRESET)         \
    X(ENOBUFS, 105, KO_QSTR_ENOBUFS)               \
    X(ECONNREFUSED, 111, KO_QSTR_ECONNREFUSED)     \
    X(EADDRINUSE, 112, KO_QSTR_EADDRINUSE)         \
    X(ECONNABORTED, 113, KO_QSTR_ECONNABORTED)     \
    X(ETIMEDOUT, 116, KO_QSTR_ETIMEDOUT)           \
    X(EHOSTUNREACH, 118, KO_QSTR_EHOSTUNREACH)     \
    X(EINPROGRESS, 119, KO_QSTR_EINPROGRESS)       \
    X(EALREADY, 120, KO_QSTR_EALREADY)             \
    X(ENOTCONN, 128, KO_QSTR_ENOTCONN)            

enum : int {
#define KO_ERRNO_ENUM_(name, value, q) KO_##name = value,
    KO_ERRNO_TABLE(KO_ERRNO_ENUM_)
#undef KO_ERRNO_ENUM_
};

// The errorcode name of an error number (0 when it is not in the table).
qstr ko_errno_to_str(ko_obj_t errno_val);
// A text for an error number: a descriptive sentence expanded into buf when it fits, else the
// name; null when the number has neither. Callers pass a buffer of KO_ERRNO_STR_BUF_LEN bytes.
constexpr size_t KO_ERRNO_STR_BUF_LEN = 50;
const char *ko_common_errno_to_str(ko_obj_t errno_val, char *buf, size_t len);

// The modules, for the built-in module table.
extern const ko_obj_module_t ko_module_errno;
extern const ko_obj_module_t ko_module_traceback;
