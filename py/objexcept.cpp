// Exception objects: the built-in exception classes, construction that never fails for lack of
// memory, traceback recording, attributes, raise helpers and the printed form with chains.
#include "py/objexcept.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// The supervisor's check that the machine stack is intact; printing a traceback needs stack.
bool stack_ok();

// ---- Classes -----------------------------------------------------------------------------------

static void traceback_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<%q object at %p>", (qstr)KO_QSTR_traceback, self);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_traceback, KO_QSTR_traceback, KO_TYPE_FLAG_NONE,
                         print, traceback_print);

// Stands for "no traceback yet" and is shared by exceptions that have none. It is compared by
// address and must stay unwritten; ko_obj_exception_add_traceback swaps in a fresh record before
// it stores an entry.
const ko_obj_traceback_t ko_const_empty_traceback_obj = {{&ko_type_traceback}, 0, 0, nullptr};

// Root of the exception classes. The constructor slot doubles as the mark by which
// is_native_exception_type knows that an instance has the ko_obj_exception_t layout.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_BaseException, KO_QSTR_BaseException, KO_TYPE_FLAG_NONE,
                         make_new, ko_obj_exception_make_new,
                         print, ko_obj_exception_print,
                         attr, ko_obj_exception_attr);

// Defined in table order, so each base is defined before the classes that name it.
#define KO_DEFINE_EXCEPTION_TYPE_(name, base, q)                          \
    KO_DEFINE_CONST_OBJ_TYPE(ko_type_##name, q, KO_TYPE_FLAG_NONE,        \
                             make_new, ko_obj_exception_make_new,         \
                             print, ko_obj_exception_print,               \
                             attr, ko_obj_exception_attr,                 \
                             parent, &ko_type_##base);
// The classes share one constructor, printer and attribute handler, and differ in name and parent.
// A class added to the list also changes the count asserted below.
KO_EXCEPTION_SUBCLASSES(KO_DEFINE_EXCEPTION_TYPE_)
#undef KO_DEFINE_EXCEPTION_TYPE_

#define KO_COUNT_EXCEPTION_TYPE_(name, base, q) +1
static_assert(0 KO_EXCEPTION_CLASSES(KO_COUNT_EXCEPTION_TYPE_) == 33, "33 built-in exception classes");
#undef KO_COUNT_EXCEPTION_TYPE_

// Ready-made instance that needs no heap. Because it is shared, ko_obj_exception_add_traceback
// refuses to record entries on it.
ko_obj_exception_t ko_static_GeneratorExit_obj = {
    {&ko_type_GeneratorExit}, (ko_obj_tuple_t *)&ko_const_empty_tuple_obj,
    (ko_obj_traceback_t *)&ko_const_empty_traceback_obj, nullptr, nullptr, false, false};

// ---- Helpers -----------------------------------------------------------------------------------

static ko_obj_traceback_t *empty_traceback() {
    // The cast drops const only to fit the field's type. Code that receives this pointer may
    // replace it in an exception but must not write through it; the same holds for the empty tuple
    // below.
    return (ko_obj_traceback_t *)&ko_const_empty_traceback_obj;
}

static ko_obj_tuple_t *empty_tuple() {
    return (ko_obj_tuple_t *)&ko_const_empty_tuple_obj;
}

// Every allocation here degrades instead of raising; without a heap there is nothing to try.
static void *alloc_maybe(size_t n) {
    // Null is an ordinary answer here, and callers switch to a static object or do without.
    // Raising instead would build another exception while one is already being built.
    return gc_alloc_possible() ? m_malloc_maybe(n) : nullptr;
}

// True for the built-in classes only. A class defined in Python is recognised by the subclass test
// in ko_obj_is_exception_type.
static bool is_native_exception_type(const ko_obj_type_t *type) {
    return KO_OBJ_TYPE_GET_SLOT_OR_NULL(type, make_new) == ko_obj_exception_make_new;
}

// ---- Construction ------------------------------------------------------------------------------

void ko_obj_exception_initialize0(ko_obj_exception_t *exc, const ko_obj_type_t *type) {
    // Allocates nothing and sets each field, so it also suits static storage that still holds the
    // previous exception.
    exc->base.type = type;
    exc->args = empty_tuple();
    exc->traceback = empty_traceback();
    exc->cause = nullptr;
    exc->context = nullptr;
    exc->suppress_context = false;
    exc->marked = false;
}

// Clears what an earlier raise left behind but keeps the type and arguments, unlike
// ko_obj_exception_initialize0, so a preallocated exception can be raised again with its own
// message.
void ko_obj_exception_reset_preallocated(ko_obj_exception_t *exc) {
    exc->traceback = empty_traceback();
    exc->cause = nullptr;
    exc->context = nullptr;
    exc->suppress_context = false;
    exc->marked = false;
}

// The basis of the other construction helpers. When memory is short it still returns an exception
// of the right type: first the arguments may be lost, then the object itself becomes the emergency
// one. Keywords are rejected, and that check can itself raise.
ko_obj_t ko_obj_exception_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, KO_OBJ_FUN_ARGS_MAX, false);
    ko_obj_exception_t *o = (ko_obj_exception_t *)alloc_maybe(sizeof(ko_obj_exception_t));
    if (o == nullptr) {
        // There is a single emergency object, so a second exception made in the same straits
        // overwrites the first.
        o = &ko_state_ctx.vm.ko_emergency_exception_obj;
    }
    ko_obj_exception_initialize0(o, type);
    // The division keeps the size sum below from wrapping round, which would allocate too little
    // for the copy. With no arguments the shared empty tuple stays in place.
    if (n_args > 0 && n_args <= (SIZE_MAX - sizeof(ko_obj_tuple_t)) / sizeof(ko_obj_t)) {
        ko_obj_tuple_t *t =
            (ko_obj_tuple_t *)alloc_maybe(sizeof(ko_obj_tuple_t) + n_args * sizeof(ko_obj_t));
        // On failure the exception keeps the empty tuple. new_exception_emergency_text depends on
        // that to notice that its argument was lost.
        if (t != nullptr) {
            t->base.type = &ko_type_tuple;
            t->len = n_args;
            // The items are copied, so the caller's array may be a local, as it is in
            // ko_raise_OSError_errno_str.
            std::memcpy(t->items, args, n_args * sizeof(ko_obj_t));
            o->args = t;
        }
    }
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_exception(const ko_obj_type_t *type) {
    return ko_obj_exception_make_new(type, 0, 0, nullptr);
}

ko_obj_t ko_obj_new_exception_args(const ko_obj_type_t *type, size_t n_args, const ko_obj_t *args) {
    return ko_obj_exception_make_new(type, n_args, 0, args);
}

ko_obj_t ko_obj_new_exception_arg1(const ko_obj_type_t *type, ko_obj_t arg) {
    // The address of the parameter serves as a one-element array, which is fine because the
    // constructor copies it before returning.
    return ko_obj_exception_make_new(type, 1, 0, &arg);
}

namespace {

// A print sink into a heap buffer that grows by what is needed plus 16 bytes and truncates when
// the heap refuses; one byte is always kept for the terminator.
struct msg_buf_t {
    // Heap block being filled; it may move whenever the sink grows it, so the final pointer must
    // be read from here after formatting.
    char *buf;
    // Bytes written so far, without the terminator.
    size_t len;
    // Size of the block. It stays greater than len, which leaves room for the terminator.
    size_t alloc;
};

void msg_buf_strn(void *data, const char *str, size_t n) {
    msg_buf_t *b = (msg_buf_t *)data;
    // The extra 1 is for the terminator. With len 10, alloc 12 and n 5, 16 bytes are needed, so
    // the block grows to 12 + 5 + 16 = 33.
    if (b->len + n + 1 > b->alloc) {
        size_t new_alloc = b->alloc + n + 16;
        char *p = (char *)m_realloc_maybe(b->buf, new_alloc, true);
        if (p != nullptr) {
            b->buf = p;
            b->alloc = new_alloc;
        } else {
            // Growth failed, so only what fits is copied: with len 10 and alloc 12, one byte. The
            // old block remains valid, and later calls continue to cut in the same way.
            n = b->alloc - 1 - b->len;
        }
    }
    std::memcpy(b->buf + b->len, str, n);
    b->len += n;
}

// Static room for the message of an exception raised when the heap cannot hold the string object
// or its text: a full heap, or an allocation from a finaliser while the heap is locked. The memory
// errors' own texts must survive exactly then, so the message goes here, truncated to fit, and
// the exception (usually the emergency one) gets it as its single argument. Shared by every
// such raise, like the emergency exception itself.
constexpr size_t EMERGENCY_MSG_LEN = 64;
char emergency_msg_buf[EMERGENCY_MSG_LEN];
// The data pointer, length and hash are filled in for each use; only the type is fixed.
ko_obj_str_t emergency_msg_str = {{&ko_type_str}, 0, 0, nullptr};
// A one-element tuple: the tuple header followed by the room for its item.
union {
    ko_obj_tuple_t tuple;
    uint8_t room[sizeof(ko_obj_tuple_t) + sizeof(ko_obj_t)];
} emergency_msg_args;

void emergency_buf_strn(void *data, const char *str, size_t n) {
    size_t *len = (size_t *)data;
    // One byte is held back for the terminator. With 60 bytes already written the room is 3, so a
    // piece of 10 is cut to 3; once 63 are in, further pieces add nothing.
    size_t room = EMERGENCY_MSG_LEN - 1 - *len;
    if (n > room) {
        n = room;
    }
    std::memcpy(emergency_msg_buf + *len, str, n);
    *len += n;
}

// Builds the message without the heap. Each use overwrites the text, string object and tuple of
// the previous one, so a message that must outlive the next such raise has to be copied.
ko_obj_t new_exception_emergency_text(const ko_obj_type_t *type, ko_rom_error_text_t fmt,
                                      va_list *args) {
    size_t len = 0;
    ko_print_t print = {&len, emergency_buf_strn};
    if (args == nullptr) {
        // A fixed text is expanded on the stack first and then cut to the static room, because the
        // full text may be longer than that room.
        char text[KO_DECOMPRESS_MAX];
        decompress(fmt, text);
        emergency_buf_strn(&len, text, std::strlen(text));
    } else {
        ko_vcprintf(&print, fmt, *args);
    }
    emergency_msg_buf[len] = '\0';
    emergency_msg_str.data = (const uint8_t *)emergency_msg_buf;
    emergency_msg_str.len = len;
    // The hash must match the new text, since the static string object was hashed for whatever
    // message it held before.
    emergency_msg_str.hash = qstr_compute_hash(emergency_msg_buf, len);
    ko_obj_t str = KO_OBJ_FROM_PTR(&emergency_msg_str);
    ko_obj_t exc = ko_obj_new_exception_arg1(type, str);
    ko_obj_exception_t *e = (ko_obj_exception_t *)KO_OBJ_TO_PTR(exc);
    // An empty tuple means that even the argument tuple could not be allocated. The static one
    // takes its place, so the message is reachable through args as usual.
    if (e->args->len == 0) {
        emergency_msg_args.tuple.base.type = &ko_type_tuple;
        emergency_msg_args.tuple.len = 1;
        emergency_msg_args.tuple.items[0] = str;
        e->args = &emergency_msg_args.tuple;
    }
    return exc;
}

// The exception with a message made from fmt: formatted with args, or expanded as is when
// args is null. The text is given up piece by piece as memory runs out.
ko_obj_t new_exception_text(const ko_obj_type_t *type, ko_rom_error_text_t fmt, va_list *args) {
    // A null text gives an exception without arguments, which is what ko_raise_TypeError(nullptr)
    // relies on. Without a heap the message is dropped as well.
    if (fmt == nullptr || !gc_alloc_possible()) {
        return ko_obj_new_exception(type);
    }
    ko_obj_str_t *str = (ko_obj_str_t *)alloc_maybe(sizeof(ko_obj_str_t));
    if (str == nullptr) {
        // args has not been read yet at either fallback, so the emergency path can still format
        // from the start. A va_list can be walked only once, so no fallback may follow the
        // formatting below.
        return new_exception_emergency_text(type, fmt, args);
    }
    str->base.type = &ko_type_str;
    // The first size is that of the expanded format including its terminator. It is exact for a
    // fixed text; for a formatted one it is a starting guess that msg_buf_strn enlarges.
    msg_buf_t b = {nullptr, 0, decompress_length(fmt)};
    b.buf = (char *)m_malloc_maybe_without_collect(b.alloc);
    if (b.buf == nullptr) {
        // No room for the text: it goes to the static room instead (the string object just
        // made is left to the collector).
        return new_exception_emergency_text(type, fmt, args);
    }
    if (args == nullptr) {
        decompress(fmt, b.buf);
        // decompress filled the whole block, so the length is the block size less the terminator.
        b.len = b.alloc - 1;
    } else {
        ko_print_t print = {&b, msg_buf_strn};
        ko_vcprintf(&print, fmt, *args);
    }
    b.buf[b.len] = '\0';
    // Taken from b only now, because formatting may have moved the block.
    str->data = (const uint8_t *)b.buf;
    str->len = b.len;
    str->hash = qstr_compute_hash((const char *)str->data, str->len);
    return ko_obj_new_exception_arg1(type, KO_OBJ_FROM_PTR(str));
}

}  // namespace

ko_obj_t ko_obj_new_exception_msg(const ko_obj_type_t *type, ko_rom_error_text_t msg) {
    return new_exception_text(type, msg, nullptr);
}

ko_obj_t ko_obj_new_exception_msg_vlist(const ko_obj_type_t *type, ko_rom_error_text_t fmt,
                                        va_list args) {
    va_list copy;
    // A va_list parameter can decay to a pointer on platforms where the type is an array, and then
    // its address would have the wrong type. The local copy has a proper address to pass on, and
    // the caller's list is left unread.
    va_copy(copy, args);
    ko_obj_t exc = new_exception_text(type, fmt, &copy);
    va_end(copy);
    return exc;
}

ko_obj_t ko_obj_new_exception_msg_varg(const ko_obj_type_t *type, ko_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ko_obj_t exc = ko_obj_new_exception_msg_vlist(type, fmt, args);
    va_end(args);
    return exc;
}

// ---- Inspection --------------------------------------------------------------------------------

bool ko_obj_is_exception_type(ko_obj_t obj) {
    // Only type objects can be exception classes, so other values are turned away before obj is
    // read as a type.
    if (!ko_obj_is_exact_type(obj, &ko_type_type)) {
        return false;
    }
    const ko_obj_type_t *t = (const ko_obj_type_t *)obj;
    // The constructor test settles built-in classes cheaply; the walk up the parents is needed for
    // classes written in Python.
    return is_native_exception_type(t) || ko_obj_is_subclass_fast(obj, &ko_type_BaseException);
}

bool ko_obj_is_exception_instance(ko_obj_t obj) {
    return ko_obj_is_exception_type(KO_OBJ_FROM_PTR(ko_obj_get_type(obj)));
}

bool ko_obj_is_native_exception_instance(ko_obj_t obj) {
    return is_native_exception_type(ko_obj_get_type(obj));
}

// Accepts a class as well as an instance, by reducing an instance to its type first. A subclass
// matches its base: a ValueError instance matches Exception.
bool ko_obj_exception_match(ko_obj_t exc, const ko_obj_type_t *type) {
    if (ko_obj_is_exception_instance(exc)) {
        exc = KO_OBJ_FROM_PTR(ko_obj_get_type(exc));
    }
    return ko_obj_is_subclass_fast(exc, type);
}

// Null for an instance of a Python subclass whose native part is not initialised yet.
ko_obj_exception_t *ko_obj_exception_get_native(ko_obj_t exc) {
    if (ko_obj_is_native_exception_instance(exc)) {
        return (ko_obj_exception_t *)KO_OBJ_TO_PTR(exc);
    }
    if (ko_obj_is_exception_instance(exc)) {
        // A Python subclass instance keeps its built-in part as its first sub-object, and the
        // arguments, traceback and flags are stored there.
        ko_obj_t sub = ((ko_obj_instance_t *)KO_OBJ_TO_PTR(exc))->subobj[0];
        if (ko_obj_is_native_exception_instance(sub)) {
            return (ko_obj_exception_t *)KO_OBJ_TO_PTR(sub);
        }
    }
    return nullptr;
}

// Returns the first argument, which for StopIteration is the returned value. No arguments, or no
// native part, reads as None.
ko_obj_t ko_obj_exception_get_value(ko_obj_t exc) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(exc);
    if (self == nullptr || self->args->len == 0) {
        return ko_const_none;
    }
    return self->args->items[0];
}

// ---- Traceback recording -------------------------------------------------------------------------

void ko_obj_exception_clear_traceback(ko_obj_t exc) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(exc);
    if (self != nullptr) {
        self->traceback = empty_traceback();
    }
}

// Appends one frame to the record. Memory trouble is silent: the new entry is dropped, while
// earlier entries and the exception survive.
void ko_obj_exception_add_traceback(ko_obj_t exc, qstr file, size_t line, qstr block) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(exc);
    if (self == nullptr || self == &ko_static_GeneratorExit_obj) {
        return;
    }
    ko_obj_traceback_t *tb = self->traceback;
    // The record is created on the first entry, so an exception that is never traced costs no more
    // than the shared empty one.
    if (tb == nullptr || tb == &ko_const_empty_traceback_obj) {
        tb = (ko_obj_traceback_t *)alloc_maybe(sizeof(ko_obj_traceback_t));
        if (tb == nullptr) {
            tb = &ko_state_ctx.vm.ko_emergency_traceback_obj;
        }
        tb->base.type = &ko_type_traceback;
        // The fields must be reset even for the emergency record, which may still describe an
        // earlier exception.
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        self->traceback = tb;
    }
    if (tb->data == nullptr) {
        size_t *data = (size_t *)alloc_maybe(KO_TRACEBACK_ENTRY_WORDS * sizeof(size_t));
        if (data == nullptr) {
            // Leaves the record with no data, so the next call tries this allocation again.
            return;
        }
        tb->data = data;
        tb->alloc = KO_TRACEBACK_ENTRY_WORDS;
        tb->len = 0;
    } else if ((size_t)tb->alloc - tb->len < KO_TRACEBACK_ENTRY_WORDS) {
        // The counters are 16 bits: an exception re-raised in a loop stops recording here
        // rather than wrapping round and writing past its data.
        size_t new_alloc = (size_t)tb->alloc + KO_TRACEBACK_ENTRY_WORDS;
        if (new_alloc > KO_TRACEBACK_MAX_WORDS) {
            return;
        }
        // Grows by a single entry at a time. On failure the old block and its entries are still in
        // place, since the fields are updated only after success.
        size_t *data = (size_t *)m_realloc_maybe(tb->data, new_alloc * sizeof(size_t), true);
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc = (uint16_t)new_alloc;
    }
    size_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len = (uint16_t)(tb->len + KO_TRACEBACK_ENTRY_WORDS);
}

// The count is in words, not entries; divide by KO_TRACEBACK_ENTRY_WORDS for the frames. The
// pointer leads into the live record, so it may go stale when another entry is added.
void ko_obj_exception_get_traceback(ko_obj_t exc, size_t *n, size_t **values) {
    ko_obj_exception_t *self = ko_obj_exception_get_native(exc);
    if (self == nullptr || self->traceback == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = self->traceback->len;
    *values = self->traceback->data;
}

// ---- Attributes --------------------------------------------------------------------------------

static ko_obj_t field_or_none(ko_obj_exception_t *e) {
    // The pointer may refer to a Python subclass instance, which is right here because it is
    // handed back as an object. To read exception fields through it, use
    // ko_obj_exception_get_native first.
    return e == nullptr ? ko_const_none : KO_OBJ_FROM_PTR(e);
}

static ko_obj_t arg_or_none(ko_obj_exception_t *self, size_t i) {
    return self->args->len > i ? self->args->items[i] : ko_const_none;
}

// Leaving dest[0] untouched reports the attribute as absent. The common names are handled first,
// and the operating system fields only for OSError and its subclasses.
static void exception_attr_load(ko_obj_exception_t *self, qstr attr, ko_obj_t *dest) {
    bool is_os_error = ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR(self->base.type), &ko_type_OSError);
    switch (attr) {
        case KO_QSTR_args:
            dest[0] = KO_OBJ_FROM_PTR(self->args);
            return;
        case KO_QSTR___cause__:
            dest[0] = field_or_none(self->cause);
            return;
        case KO_QSTR___context__:
            dest[0] = field_or_none(self->context);
            return;
        case KO_QSTR___suppress_context__:
            dest[0] = ko_obj_new_bool(self->suppress_context);
            return;
        case KO_QSTR___traceback__:
            dest[0] = self->traceback == nullptr ? ko_const_none : KO_OBJ_FROM_PTR(self->traceback);
            return;
        case KO_QSTR_value:
            // Only StopIteration itself has this attribute; other types return with dest
            // unchanged.
            if (self->base.type == &ko_type_StopIteration) {
                dest[0] = arg_or_none(self, 0);
            }
            return;
        default:
            break;
    }
    if (!is_os_error) {
        return;
    }
    switch (attr) {
        case KO_QSTR_errno:
            dest[0] = arg_or_none(self, 0);
            break;
        case KO_QSTR_strerror:
            // With only a number given, the text is looked up when asked for, and an unknown
            // number gives None. With two or more arguments the second is taken as the text, so
            // OSError(5, 'x').strerror is 'x'.
            if (self->args->len == 1) {
                char buf[KO_ERRNO_STR_BUF_LEN];
                const char *text = ko_common_errno_to_str(self->args->items[0], buf, sizeof(buf));
                dest[0] = text == nullptr ? ko_const_none : ko_obj_new_str(text, std::strlen(text));
            } else {
                dest[0] = arg_or_none(self, 1);
            }
            break;
        case KO_QSTR_filename:
            dest[0] = arg_or_none(self, 2);
            break;
        case KO_QSTR_filename2:
            dest[0] = arg_or_none(self, 4);
            break;
        default:
            break;
    }
}

// Never returns, so callers need no exit after it. The message also names None, because clearing
// the field is allowed.
[[noreturn]] static void attr_type_error(qstr attr, qstr expected, ko_obj_t value) {
    ko_raise_msg_varg(&ko_type_TypeError, KO_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                      attr, expected, (qstr)KO_QSTR_None, ko_obj_get_type_qstr(value));
}

static ko_obj_exception_t *exception_or_null(qstr attr, ko_obj_t value) {
    if (value == KO_OBJ_NULL || value == ko_const_none) {
        return nullptr;
    }
    // Instances of Python subclasses pass too. The pointer returned is then the instance and not
    // its native part, which keeps the object identity for later loads.
    if (!ko_obj_is_exception_instance(value)) {
        attr_type_error(attr, KO_QSTR_BaseException, value);
    }
    return (ko_obj_exception_t *)KO_OBJ_TO_PTR(value);
}

bool ko_obj_exception_field_accepts(qstr attr, ko_obj_t value) {
    if (value == KO_OBJ_NULL || value == ko_const_none) {
        return true;
    }
    switch (attr) {
        case KO_QSTR___cause__:
        case KO_QSTR___context__:
            return ko_obj_is_exception_instance(value);
        case KO_QSTR___traceback__:
            return ko_obj_is_exact_type(value, &ko_type_traceback);
        default:
            return true;
    }
}

// A null value (del) clears the field, like storing None.
static void exception_attr_store(ko_obj_exception_t *self, qstr attr, ko_obj_t *dest) {
    ko_obj_t value = dest[1];
    switch (attr) {
        case KO_QSTR___cause__:
            // The check raises before the assignment takes place, so a bad value leaves the old
            // cause and the flag as they were.
            self->cause = exception_or_null(attr, value);
            // An explicit cause hides the implicit context in reports. The flag is set even when
            // the cause is None, which is how "raise X from None" silences the chain.
            self->suppress_context = true;
            break;
        case KO_QSTR___context__:
            self->context = exception_or_null(attr, value);
            break;
        case KO_QSTR___suppress_context__:
            self->suppress_context = value != KO_OBJ_NULL && ko_obj_is_true(value);
            break;
        case KO_QSTR___traceback__:
            if (value == KO_OBJ_NULL || value == ko_const_none) {
                // The shared empty record stands for no traceback, so a later load gives an empty
                // traceback object and not None.
                self->traceback = empty_traceback();
            } else if (ko_obj_is_exact_type(value, &ko_type_traceback)) {
                self->traceback = (ko_obj_traceback_t *)KO_OBJ_TO_PTR(value);
            } else {
                attr_type_error(attr, KO_QSTR_traceback, value);
            }
            break;
        default:
            // Leaves the sentinel in dest[0], which tells the caller that the attribute was not
            // handled; the line after the switch reports success.
            return;
    }
    dest[0] = KO_OBJ_NULL;
}

void ko_obj_exception_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    ko_obj_exception_t *self = (ko_obj_exception_t *)KO_OBJ_TO_PTR(self_in);
    // dest[0] carries the request: null asks for a load, the sentinel for a store or delete with
    // the value in dest[1].
    if (dest[0] == KO_OBJ_NULL) {
        exception_attr_load(self, attr, dest);
    } else if (dest[0] == KO_OBJ_SENTINEL) {
        exception_attr_store(self, attr, dest);
    }
}

// ---- Printing ----------------------------------------------------------------------------------

void ko_obj_exception_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_exception_t *self = (ko_obj_exception_t *)KO_OBJ_TO_PTR(self_in);
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    int k = kind & ~PRINT_EXC_SUBCLASS;
    size_t n = self->args->len;
    if (k == PRINT_REPR || k == PRINT_EXC) {
        if (!subclass) {
            ko_printf(print, "%q", (qstr)self->base.type->name);
        }
        if (k == PRINT_EXC) {
            ko_print_str(print, ": ");
        } else {
            // The args tuple as the tuple printer writes it: ValueError('x',).
            ko_obj_print_helper(print, KO_OBJ_FROM_PTR(self->args), PRINT_REPR);
            return;
        }
    }
    if (n == 0) {
        return;
    }
    // Only OSError itself spells out the error number; a subclass (native or Python) prints its
    // arguments plainly.
    if (!subclass && self->base.type == &ko_type_OSError && n <= 2 &&
        KO_OBJ_IS_SMALL_INT(self->args->items[0])) {
        char buf[KO_ERRNO_STR_BUF_LEN];
        const char *text = ko_common_errno_to_str(self->args->items[0], buf, sizeof(buf));
        if (text != nullptr) {
            ko_printf(print, "[Errno %d] %s", (int)KO_OBJ_SMALL_INT_VALUE(self->args->items[0]), text);
            if (n == 2) {
                ko_print_str(print, ": ");
                ko_obj_print_helper(print, self->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    if (n == 1) {
        ko_obj_print_helper(print, self->args->items[0], PRINT_STR);
    } else {
        ko_obj_print_helper(print, KO_OBJ_FROM_PTR(self->args), PRINT_REPR);
    }
}

// Prints a compressed fixed text; the stack buffer lives only for this call.
static void print_message(const ko_print_t *print, ko_rom_error_text_t msg) {
    char buf[KO_DECOMPRESS_MAX];
    ko_print_str(print, decompress(msg, buf));
}

// An attribute of an exception through the normal lookup (a Python subclass keeps these in its
// members); errors during the lookup count as "absent".
static ko_obj_t load_attr_quiet(ko_obj_t exc, qstr attr) {
    // A native exception is asked directly, without the general lookup and the jump buffer it
    // needs. Null in the result means absent.
    if (ko_obj_is_native_exception_instance(exc)) {
        ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
        ko_obj_exception_attr(exc, attr, dest);
        return dest[0];
    }
    // Volatile because it is assigned after nlr_push and read after a possible jump back, where an
    // ordinary local could have lost its value. A raise during the lookup leaves it null.
    volatile ko_obj_t result = KO_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
        ko_load_method_maybe(exc, attr, dest);
        result = dest[0];
        // Only the normal path pops the buffer; when an exception jumps back, it has been unlinked
        // already.
        nlr_pop();
    }
    return result;
}

static void print_traceback_entries(const ko_print_t *print, ko_obj_t exc, ko_int_t limit) {
    size_t n;
    size_t *values;
    ko_obj_exception_get_traceback(exc, &n, &values);
    size_t entries = n / KO_TRACEBACK_ENTRY_WORDS;
    if (entries == 0) {
        return;
    }
    // Entries are stored innermost first and printed outermost first: [first, last] below are
    // entry indexes counted from the outermost.
    size_t first = 0;
    size_t last = entries;
    // A positive limit keeps the outermost entries and a negative one the innermost; zero, or a
    // limit beyond the count, shows all. With 5 entries, limit 2 gives first 0 and last 2, while
    // limit -2 gives first 3 and last 5.
    if (limit > 0 && (size_t)limit < entries) {
        last = (size_t)limit;
    } else if (limit < 0 && (size_t)-(limit + 1) + 1 < entries) {
        first = entries - ((size_t)-(limit + 1) + 1);
    }
    print_message(print, KO_ERROR_TEXT("Traceback (most recent call last):\n"));
    for (size_t i = first; i < last; ++i) {
        // Turns the outermost-first index into the storage order: with 5 entries, i = 0 reads the
        // last stored entry, number 4.
        const size_t *e = &values[(entries - 1 - i) * KO_TRACEBACK_ENTRY_WORDS];
        ko_printf(print, "  File \"%q\", line %d", (qstr)e[0], (int)e[1]);
        // A frame without a block name ends its line after the number.
        if (e[2] != KO_QSTRnull && e[2] != KO_QSTR_) {
            ko_printf(print, ", in %q\n", (qstr)e[2]);
        } else {
            ko_print_str(print, "\n");
        }
    }
}

// The last line of a report: the exception's name and text. The text may run user code (a
// __str__ that raises); the report still ends cleanly, since the top level of a run has no
// handler left to catch a second exception.
static void print_exception_text(const ko_print_t *print, ko_obj_t exc, bool python_subclass) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // A Python subclass may define its own str, so it is printed through the normal str path
        // instead of the native report form.
        if (python_subclass) {
            // Its own name, then its str form (which may be its own __str__).
            ko_printf(print, "%q: ", (qstr)ko_obj_get_type_qstr(exc));
            ko_obj_print_helper(print, exc, PRINT_STR);
        } else {
            ko_obj_print_helper(print, exc, PRINT_EXC);
        }
        nlr_pop();
    } else {
        print_message(print, KO_ERROR_TEXT("<exception str() failed>"));
    }
}

// One exception of a chain being printed, with the separator printed after its report.
struct chain_link_t {
    ko_obj_t exc;
    ko_rom_error_text_t separator;
};

// The exception exc was chained to (its context, or its cause when the context is suppressed or
// absent), with the separator that goes between the two reports; null when there is none.
static ko_obj_t chained_exception(ko_obj_t exc, ko_rom_error_text_t *separator) {
    ko_obj_t chained = KO_OBJ_NULL;
    ko_obj_t suppress = load_attr_quiet(exc, KO_QSTR___suppress_context__);
    if (suppress == KO_OBJ_NULL || !ko_obj_is_true(suppress)) {
        chained = load_attr_quiet(exc, KO_QSTR___context__);
        *separator = KO_ERROR_TEXT("During handling of the above exception, another exception occurred:");
    }
    if (chained == KO_OBJ_NULL || chained == ko_const_none) {
        chained = load_attr_quiet(exc, KO_QSTR___cause__);
        *separator = KO_ERROR_TEXT("The above exception was the direct cause of the following exception:");
    }
    if (chained == KO_OBJ_NULL || !ko_obj_is_exception_instance(chained)) {
        return KO_OBJ_NULL;
    }
    return chained;
}

static void print_one_report(const ko_print_t *print, ko_obj_t exc, ko_int_t limit) {
    print_traceback_entries(print, exc, limit);
    print_exception_text(print, exc, !ko_obj_is_native_exception_instance(exc));
    ko_print_str(print, "\n");
}

// The chain is collected first and printed oldest first, without recursion, so a chain of any
// length prints. Every exception in it is marked while it is printed, so a chain that leads back
// to one already printed ends there. When no memory is left for a longer list the oldest
// exceptions are left out.
void ko_obj_print_exception_chain(const ko_print_t *print, ko_obj_t exc, ko_int_t limit, bool chain) {
    ko_obj_exception_t *native = nullptr;
    if (ko_obj_is_exception_instance(exc) && stack_ok()) {
        native = ko_obj_exception_get_native(exc);
    }
    if (native == nullptr) {
        print_exception_text(print, exc, false);
        ko_print_str(print, "\n");
        return;
    }
    chain_link_t local[8];
    chain_link_t *links = local;
    size_t alloc = KO_ARRAY_SIZE(local);
    size_t n = 1;
    links[0] = {exc, nullptr};
    bool was_marked = native->marked;
    native->marked = true;
    while (chain) {
        ko_rom_error_text_t separator = nullptr;
        ko_obj_t chained = chained_exception(links[n - 1].exc, &separator);
        if (chained == KO_OBJ_NULL) {
            break;
        }
        ko_obj_exception_t *cn = ko_obj_exception_get_native(chained);
        if (cn == nullptr || cn->marked) {
            break;
        }
        if (n == alloc) {
            chain_link_t *grown = m_new_maybe(chain_link_t, alloc * 2);
            if (grown == nullptr) {
                break;
            }
            // An outgrown heap list is left to the collector.
            std::memcpy(grown, links, n * sizeof(chain_link_t));
            links = grown;
            alloc *= 2;
        }
        cn->marked = true;
        links[n++] = {chained, separator};
    }
    nlr_buf_t nlr;
    unsigned raised = nlr_push(&nlr);
    if (raised == 0) {
        for (size_t i = n; i-- > 0;) {
            print_one_report(print, links[i].exc, limit);
            if (i > 0) {
                ko_print_str(print, "\n");
                print_message(print, links[i].separator);
                ko_print_str(print, "\n\n");
            }
        }
        nlr_pop();
    }
    for (size_t i = 1; i < n; i++) {
        ko_obj_exception_get_native(links[i].exc)->marked = false;
    }
    native->marked = was_marked;
    if (raised != 0) {
        nlr_jump(nlr.ret_val);
    }
}

void ko_obj_print_exception_with_limit(const ko_print_t *print, ko_obj_t exc, ko_int_t limit) {
    ko_obj_print_exception_chain(print, exc, limit, true);
}

void ko_obj_print_exception(const ko_print_t *print, ko_obj_t exc) {
    ko_obj_print_exception_with_limit(print, exc, 0);
}

// ---- Raising -----------------------------------------------------------------------------------

void ko_raise_msg(const ko_obj_type_t *type, ko_rom_error_text_t msg) {
    // msg is a fixed text, so percent signs in it are not treated as formatting; use the varg form
    // for values. A null msg raises without arguments.
    nlr_raise(ko_obj_new_exception_msg(type, msg));
}

void ko_raise_msg_vlist(const ko_obj_type_t *type, ko_rom_error_text_t fmt, va_list args) {
    nlr_raise(ko_obj_new_exception_msg_vlist(type, fmt, args));
}

void ko_raise_msg_varg(const ko_obj_type_t *type, ko_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The argument list needs to last only until the message is built; control then leaves through
    // nlr_raise.
    ko_raise_msg_vlist(type, fmt, args);
}

void ko_raise_msg_str(const ko_obj_type_t *type, const char *text) {
    if (text == nullptr) {
        nlr_raise(ko_obj_new_exception(type));
    }
    // The text is passed as a value and not as the format, so percent signs in it are printed as
    // they are.
    ko_raise_msg_varg(type, KO_ERROR_TEXT("%s"), text);
}

// Generates two raisers per class, one for a fixed text and one that formats. The class name is
// pasted into both function names and the type, so it must match a ko_type_ object.
#define KO_RAISE_WITH_MSG_(name)                                      \
    void ko_raise_##name(ko_rom_error_text_t msg) {                   \
        ko_raise_msg(&ko_type_##name, msg);                           \
    }                                                                 \
    void ko_raise_##name##_varg(ko_rom_error_text_t fmt, ...) {       \
        va_list args;                                                 \
        va_start(args, fmt);                                          \
        ko_raise_msg_vlist(&ko_type_##name, fmt, args);               \
    }
KO_RAISE_WITH_MSG_(ValueError)
KO_RAISE_WITH_MSG_(TypeError)
KO_RAISE_WITH_MSG_(RuntimeError)
KO_RAISE_WITH_MSG_(IndexError)
KO_RAISE_WITH_MSG_(NotImplementedError)
#undef KO_RAISE_WITH_MSG_

void ko_raise_AttributeError(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_AttributeError, msg);
}

void ko_raise_OSError_msg(ko_rom_error_text_t msg) {
    ko_raise_msg(&ko_type_OSError, msg);
}

void ko_raise_OverflowError_varg(ko_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ko_raise_msg_vlist(&ko_type_OverflowError, fmt, args);
}

// The argument may be any object and is not turned into text, so KeyError can carry the missing
// key itself.
void ko_raise_type_arg(const ko_obj_type_t *type, ko_obj_t arg) {
    nlr_raise(ko_obj_new_exception_arg1(type, arg));
}

void ko_raise_OSError(int errno_) {
    // Stores only the number; the wording is found later, when the exception is printed or
    // strerror is read, so raising needs no memory for text.
    ko_raise_type_arg(&ko_type_OSError, KO_OBJ_NEW_SMALL_INT(errno_));
}

void ko_raise_OSError_errno_str(int errno_, ko_obj_t str) {
    // With two arguments, strerror returns str itself, while the printed form shows the system's
    // text followed by str.
    ko_obj_t args[2] = {KO_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(ko_obj_new_exception_args(&ko_type_OSError, 2, args));
}

void ko_raise_StopIteration(ko_obj_t arg) {
    // Null means a plain end of iteration: the exception has no arguments and its value reads as
    // None. None passed explicitly is stored as an argument but reads the same.
    if (arg == KO_OBJ_NULL) {
        nlr_raise(ko_obj_new_exception(&ko_type_StopIteration));
    }
    ko_raise_type_arg(&ko_type_StopIteration, arg);
}

void ko_raise_TypeError_int_conversion(ko_const_obj_t arg) {
    ko_raise_TypeError_varg(KO_ERROR_TEXT("can't convert %s to int"), ko_obj_get_type_str(arg));
}

void ko_raise_ZeroDivisionError() {
    ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("division by zero"));
}

void ko_raise_recursion_depth() {
    ko_raise_RuntimeError(KO_ERROR_TEXT("maximum recursion depth exceeded"));
}
