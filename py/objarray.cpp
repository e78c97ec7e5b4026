// The bytearray, array.array and memoryview types: construction, growth, indexing and slicing,
// operators, printing, iteration and the buffer protocol over the one shared array record.
#include "py/objarray.h"

#include <cstring>

#include "py/binary.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objpolyiter.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// ---- Helpers ------------------------------------------------------------------------------------

static inline ko_obj_array_t *as_array(ko_obj_t o) { return (ko_obj_array_t *)KO_OBJ_TO_PTR(o); }
// The typecode byte carries flags beside the item code: borrowed for a bytearray, writable for a
// view. Anything that needs the code itself must mask it this way, or a flagged object would
// present a different code to the ko_binary functions.
static inline char array_code(const ko_obj_array_t *o) {
    return (char)(o->typecode & KO_ARRAY_TYPECODE_MASK);
}
static inline size_t array_item_size(const ko_obj_array_t *o) {
    return ko_binary_get_size('@', array_code(o), nullptr);
}
// The three types share one record, but the free field changes meaning with this test: in an array
// or bytearray it counts spare item slots after len, in a memoryview it is the offset of the first
// item, counted in items. Check the type before using free.
static inline bool is_memoryview(const ko_obj_array_t *o) { return o->base.type == &ko_type_memoryview; }
static inline bool is_writable_view(const ko_obj_array_t *o) {
    return (o->typecode & KO_MEMORYVIEW_WRITABLE) != 0;
}
// Arrays and bytearrays may move their storage when they grow or shrink.
static inline bool is_resizable(ko_obj_t o) {
    // The match is on the exact type, so an instance of a Python subclass is not resizable here;
    // memoryview_make_new looks for the native array inside such an instance for this reason.
    return ko_obj_is_exact_type(o, &ko_type_array) || ko_obj_is_exact_type(o, &ko_type_bytearray);
}
static inline bool is_str(ko_obj_t o) {
    return KO_OBJ_IS_QSTR(o) || ko_obj_is_exact_type(o, &ko_type_str);
}
static inline bool is_array_kind(ko_obj_t o) {
    return is_resizable(o) || ko_obj_is_exact_type(o, &ko_type_memoryview);
}

// Adds two item counts. A wrapped sum would pass for a small size and lead to a block too short
// for the copy that follows, so overflow is reported as a failed allocation instead.
static size_t add_size(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

// The storage a view reads now. A view over an array or bytearray follows that object's current
// storage, so a resize never leaves it pointing at a freed block; a view the array has shrunk
// under refuses to touch memory past the array's end.
static uint8_t *view_items(ko_obj_array_t *o) {
    // The returned pointer does not include the view's item offset; callers add free themselves or
    // go through array_data. For an array or bytearray the stored pointer is returned as it is.
    if (is_memoryview(o)) {
        ko_obj_memoryview_t *v = (ko_obj_memoryview_t *)o;
        // A view with no owner, or with one that is not an array or bytearray, keeps the pointer
        // it was built with, and no bounds are checked again.
        if (v->owner != KO_OBJ_NULL && is_resizable(v->owner)) {
            ko_obj_array_t *a = as_array(v->owner);
            // Spare slots do not count as available, only the owner's live items do, so a view is
            // refused as soon as the length drops below its end even if the block is still large
            // enough.
            size_t have = a->len * array_item_size(a);
            size_t need;
            // Example: a view of 2-byte items with byte_base 4, offset 2 and length 3 needs 4 + (2
            // + 3) * 2 = 14 bytes. An owner holding 7 such items has 14 and passes; with 6 items
            // it has 12 and the access raises.
            if (__builtin_add_overflow(v->byte_base, (o->free + o->len) * array_item_size(o), &need) ||
                need > have) {
                ko_raise_ValueError(KO_ERROR_TEXT("memoryview: underlying buffer was resized"));
            }
            // The refreshed pointer is written back into the view, so items in a view may be stale
            // until this function has run; code that dereferences it has to come through here
            // first.
            o->items = (uint8_t *)a->items + v->byte_base;
        }
    }
    return (uint8_t *)o->items;
}

// The first item of the object's data (a view's offset applied).
static uint8_t *array_data(ko_obj_array_t *o) {
    uint8_t *items = view_items(o);
    if (is_memoryview(o)) {
        items += o->free * array_item_size(o);
    }
    return items;
}

// A str offers its bytes as a buffer, but is not a byte sequence for these operations.
static bool get_buffer_not_str(ko_obj_t o, ko_buffer_info_t *b, ko_uint_t flags) {
    // The str test comes first, so for a str the buffer record is left unfilled; read it only when
    // this returns true.
    return !is_str(o) && ko_get_buffer(o, b, flags);
}

// Makes an array with exactly n items and no spare slots. The bytearray code selects the bytearray
// type and every other code gives array.array, so the code alone decides which Python type
// results.
static ko_obj_array_t *array_new(char typecode, size_t n) {
    size_t sz = ko_binary_get_size('@', typecode, nullptr);
    const ko_obj_type_t *t = typecode == KO_BYTEARRAY_TYPECODE ? &ko_type_bytearray : &ko_type_array;
    ko_obj_array_t *o = ko_obj_malloc(ko_obj_array_t, t);
    o->typecode = (uint8_t)typecode;
    o->free = 0;
    o->len = n;
    o->items = m_malloc(m_array_bytes(n, sz));  // zeroed
    return o;
}

// Lent memory is not ours to move, grow or give back.
static void check_resizable(const ko_obj_array_t *o) {
    // Views are let through because their flag in the same byte has another meaning, writable
    // rather than borrowed.
    if (!is_memoryview(o) && (o->typecode & KO_BYTEARRAY_BORROWED)) {
        ko_raise_ValueError(KO_ERROR_TEXT("borrowed buffer can't be resized"));
    }
}

// Resizes the storage to exactly n items (free becomes 0).
static void array_set_capacity(ko_obj_array_t *o, size_t n) {
    // The check precedes the reallocation, so a borrowed buffer raises with nothing changed. len
    // is not touched here: a caller that grows the array must fill the new slots and then raise
    // len itself.
    check_resizable(o);
    o->items = m_realloc(o->items, m_array_bytes(n, array_item_size(o)));
    o->free = 0;
}

// After the length dropped by k items: keep the slots as free space while the count fits.
static void array_release(ko_obj_array_t *o, size_t k) {
    check_resizable(o);
    // len must already be the reduced length when this is called, since the reallocation trims to
    // it. The limit is there because free can only record counts up to KO_ARRAY_FREE_MAX.
    if ((size_t)o->free + k > KO_ARRAY_FREE_MAX) {
        array_set_capacity(o, o->len);
    } else {
        o->free += k;
    }
}

// Starts a view with no owner, which view_items treats as fixed memory. The caller must fill in
// every field of arr.
static ko_obj_memoryview_t *memoryview_alloc() {
    ko_obj_memoryview_t *v = ko_obj_malloc(ko_obj_memoryview_t, &ko_type_memoryview);
    v->owner = KO_OBJ_NULL;
    v->byte_base = 0;
    return v;
}

// src must be a real memoryview, because the owner and byte_base behind the array record are read
// too. The copy shares the storage but has its own offset and length, which slicing and casting
// then change without affecting the source view.
static ko_obj_memoryview_t *memoryview_copy(ko_obj_array_t *src) {
    ko_obj_memoryview_t *v = memoryview_alloc();
    ko_obj_memoryview_t *s = (ko_obj_memoryview_t *)src;
    v->arr.typecode = src->typecode;
    v->arr.free = src->free;
    v->arr.len = src->len;
    v->arr.items = src->items;
    v->owner = s->owner;
    v->byte_base = s->byte_base;
    return v;
}

// ---- Constructors -------------------------------------------------------------------------------

ko_obj_t ko_obj_new_array(char typecode, size_t n) { return KO_OBJ_FROM_PTR(array_new(typecode, n)); }

ko_obj_t ko_obj_new_bytearray(size_t n, const void *items) {
    ko_obj_array_t *o = array_new(KO_BYTEARRAY_TYPECODE, n);
    // With n equal to 0 the source pointer is not used, so it may be null.
    if (n > 0) {
        std::memcpy(o->items, items, n);
    }
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_bytearray_of_zeros(size_t n) {
    return KO_OBJ_FROM_PTR(array_new(KO_BYTEARRAY_TYPECODE, n));
}

// Wraps the given memory without copying. No borrowed flag is set, so a later growth passes items
// to m_realloc; memory that cannot be reallocated belongs in ko_obj_new_bytearray_borrowed.
ko_obj_t ko_obj_new_bytearray_by_ref(size_t n, void *items) {
    ko_obj_array_t *o = ko_obj_malloc(ko_obj_array_t, &ko_type_bytearray);
    o->typecode = (uint8_t)KO_BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items;
    return KO_OBJ_FROM_PTR(o);
}

// The flag makes every change of length raise ValueError, while writes that keep the length still
// go straight to the lent memory. free stays 0, so an append cannot slip past the check by using a
// spare slot.
ko_obj_t ko_obj_new_bytearray_borrowed(size_t n, void *items) {
    ko_obj_t o = ko_obj_new_bytearray_by_ref(n, items);
    ((ko_obj_array_t *)KO_OBJ_TO_PTR(o))->typecode |= KO_BYTEARRAY_BORROWED;
    return o;
}

// Detaches a bytearray from lent memory once the lender takes it back. The borrowed flag stays
// set. Views over the bytearray are cut off as well: view_items finds 0 bytes available and raises
// for any view that still has items.
void ko_obj_bytearray_release_borrowed(ko_obj_t self) {
    // Empty, over a byte of static memory (never written: the length stays 0 and the bytearray
    // still cannot grow), so nothing kept of it reaches the lent memory again.
    static uint8_t nothing;
    ko_obj_array_t *o = (ko_obj_array_t *)KO_OBJ_TO_PTR(self);
    o->len = 0;
    o->free = 0;
    o->items = &nothing;
}

// Builds a view over raw memory with no owner, so view_items uses items unchanged and the caller
// must keep that memory valid for as long as the view or any slice of it is in use.
static ko_obj_t new_memoryview(char typecode, size_t n, void *items, bool writable) {
    ko_binary_get_size('@', typecode, nullptr);  // validates the code
    ko_obj_memoryview_t *v = memoryview_alloc();
    v->arr.typecode = (uint8_t)typecode | (writable ? KO_MEMORYVIEW_WRITABLE : 0);
    v->arr.free = 0;
    v->arr.len = n;
    v->arr.items = items;
    return KO_OBJ_FROM_PTR(v);
}

ko_obj_t ko_obj_new_memoryview(char typecode, size_t n, void *items) {
    return new_memoryview(typecode, n, items, false);
}

ko_obj_t ko_obj_new_memoryview_writable(char typecode, size_t n, void *items) {
    return new_memoryview(typecode, n, items, true);
}

// ---- Append and extend --------------------------------------------------------------------------

ko_obj_t ko_obj_array_append(ko_obj_t self_in, ko_obj_t arg) {
    // self must be an array or bytearray: in a view free is an offset, and the counting below
    // would corrupt it.
    ko_obj_array_t *self = as_array(self_in);
    size_t sz = array_item_size(self);
    if (self->free == 0) {
        check_resizable(self);
        // Grow by 8 items at once; the 7 beyond the new one start zeroed.
        size_t n = add_size(self->len, 8);
        self->items = m_realloc(self->items, m_array_bytes(n, sz));
        std::memset((uint8_t *)self->items + (self->len + 1) * sz, 0, 7 * sz);
        // All 8 new slots count as free, including the one about to be filled; the decrement below
        // brings it to 7. An array of 2 items thus ends with len 3, free 7 and storage for 10.
        self->free = 8;
    }
    // The store comes before the counters change. If the value does not suit the typecode and this
    // raises, the length is as before and len + free still matches the storage.
    ko_binary_set_val_array(array_code(self), self->items, self->len, arg);
    self->len++;
    self->free--;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_obj_array_append_obj, ko_obj_array_append);

ko_obj_t ko_obj_array_extend(ko_obj_t self_in, ko_obj_t arg_in) {
    ko_obj_array_t *self = as_array(self_in);
    size_t sz = array_item_size(self);
    ko_buffer_info_t b;
    // Buffers are copied as raw bytes without comparing typecodes, whereas other iterables go
    // through append and are converted item by item.
    if (get_buffer_not_str(arg_in, &b, KO_BUFFER_READ)) {
        // Only whole items are taken: 7 source bytes give 1 item when the item size is 4.
        size_t n = b.len / sz;
        if (n == 0) {
            return ko_const_none;
        }
        // Unlike append, growth here is exact: the storage becomes len + n items and no spare
        // slots remain.
        if (self->free < n) {
            array_set_capacity(self, add_size(self->len, n));
            // The argument may be this array or view its storage, which may just have moved.
            ko_get_buffer(arg_in, &b, KO_BUFFER_READ);
        } else {
            self->free -= n;
        }
        std::memmove((uint8_t *)self->items + self->len * sz, b.buf, n * sz);
        // The length is raised only after the copy, so the source, if it is this same array, is
        // still read at its old length.
        self->len += n;
        return ko_const_none;
    }
    // A str also arrives here, having been turned away as a buffer. Items appended before the
    // iterator or a conversion raises stay in the array.
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(arg_in, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        ko_obj_array_append(self_in, item);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_obj_array_extend_obj, ko_obj_array_extend);

// ---- Construction from Python -------------------------------------------------------------------

static ko_obj_t array_construct(char typecode, ko_obj_t init) {
    ko_buffer_info_t b;
    // A bytearray takes the raw bytes of any buffer except a str, but an array takes raw bytes
    // only from bytes and bytearray. Building an 'h' array from a 'b' array therefore goes through
    // iteration, so each value is widened instead of pairs of bytes being merged.
    bool take_bytes = typecode == KO_BYTEARRAY_TYPECODE
                          ? !is_str(init)
                          : ko_obj_is_exact_type(init, &ko_type_bytes) ||
                                ko_obj_is_exact_type(init, &ko_type_bytearray);
    if (take_bytes && ko_get_buffer(init, &b, KO_BUFFER_READ)) {
        size_t sz = ko_binary_get_size('@', typecode, nullptr);
        if (b.len % sz != 0) {
            ko_raise_ValueError(KO_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        ko_obj_array_t *o = array_new(typecode, b.len / sz);
        if (b.len > 0) {
            std::memcpy(o->items, b.buf, b.len);
        }
        return KO_OBJ_FROM_PTR(o);
    }
    ko_obj_t len_in = ko_obj_len_maybe(init);
    size_t cap = 0;
    if (len_in != KO_OBJ_NULL) {
        ko_int_t l = ko_obj_get_int(len_in);
        cap = l > 0 ? (size_t)l : 0;
    }
    // The array is created at its hinted length, so the first cap items are stored in place
    // without touching len or free; append takes over past that. With a hint of 2 and 3 items
    // delivered, the third grows the storage to 10 and leaves len 3, free 7.
    ko_obj_array_t *o = array_new(typecode, cap);
    ko_obj_t self = KO_OBJ_FROM_PTR(o);
    // The stated length is only a hint: an iterator may deliver fewer or more items.
    size_t i = 0;
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(init, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        if (i < cap) {
            ko_binary_set_val_array(typecode, o->items, i, item);
        } else {
            ko_obj_array_append(self, item);
        }
        i++;
    }
    // Fewer items than hinted: with a hint of 10 and 6 delivered, len becomes 6 and the other 4
    // slots turn into free space. len has to be lowered before the release, which may trim the
    // storage to it.
    if (i < cap) {
        o->len = i;
        array_release(o, cap - i);
    }
    return self;
}

static ko_obj_t bytearray_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return KO_OBJ_FROM_PTR(array_new(KO_BYTEARRAY_TYPECODE, 0));
    }
    ko_obj_t a = args[0];
    // Strings are tested before everything else because array_construct would not take one as a
    // buffer and would iterate over its characters instead.
    if (is_str(a)) {
        if (n_args == 1) {
            ko_raise_TypeError(KO_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = ko_obj_str_get_data(a, &len);
        return ko_obj_new_bytearray(len, data);
    }
    // An integer argument is a count of zero bytes, not an item. True and False are immediate
    // words outside both integer tests, so they are compared by word.
    if (KO_OBJ_IS_SMALL_INT(a) || ko_obj_is_exact_type(a, &ko_type_int) || a == ko_const_true ||
        a == ko_const_false) {
        if (n_args == 2) {
            ko_raise_TypeError(KO_ERROR_TEXT("wrong number of arguments"));
        }
        ko_int_t n = ko_obj_get_int(a);
        if (n < 0) {
            ko_raise_ValueError(KO_ERROR_TEXT("negative count"));
        }
        return ko_obj_new_bytearray_of_zeros((size_t)n);
    }
    return array_construct(KO_BYTEARRAY_TYPECODE, a);
}

// A one-character code of an array item; 'x' and the bytearray code are not item types.
static char get_typecode_arg(ko_obj_t code_in) {
    size_t l;
    const char *tc = ko_obj_str_get_data(code_in, &l);
    // The length test has to come first, as tc[0] is only meaningful for a string of exactly one
    // character.
    if (l != 1 || tc[0] == 'x' || tc[0] == KO_BYTEARRAY_TYPECODE) {
        ko_raise_ValueError(KO_ERROR_TEXT("bad typecode"));
    }
    // The size is not needed; the call is made so that an unknown code is rejected here, before
    // any storage is allocated for it.
    ko_binary_get_size('@', tc[0], nullptr);
    return tc[0];
}

static ko_obj_t array_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 1, 2, false);
    char typecode = get_typecode_arg(args[0]);
    if (n_args == 1) {
        return KO_OBJ_FROM_PTR(array_new(typecode, 0));
    }
    return array_construct(typecode, args[1]);
}

static ko_obj_t memoryview_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    ko_obj_t arg = args[0];
    ko_buffer_info_t b;
    // Anything without a readable buffer raises here, so the rest can rely on b being filled in.
    ko_get_buffer_raise(arg, &b, KO_BUFFER_READ);
    if (ko_obj_is_exact_type(arg, &ko_type_memoryview)) {
        // Same storage and offset as the inner view.
        return KO_OBJ_FROM_PTR(memoryview_copy(as_array(arg)));
    }
    ko_buffer_info_t wb;
    // Writability is found by asking for a write buffer without raising; a source that refuses
    // gives a read-only view, and the contents used below still come from the read request.
    bool writable = ko_get_buffer(arg, &wb, KO_BUFFER_WRITE);
    // Follow the native array inside an instance of a subclass, which is what may be resized.
    ko_obj_t owner = arg;
    if (!is_resizable(arg)) {
        ko_obj_t native = ko_obj_cast_to_native_base(arg, &ko_type_bytearray);
        if (native == KO_OBJ_NULL) {
            native = ko_obj_cast_to_native_base(arg, &ko_type_array);
        }
        if (native != KO_OBJ_NULL) {
            owner = native;
        }
    }
    char code = (char)(b.typecode & KO_ARRAY_TYPECODE_MASK);
    size_t sz = ko_binary_get_size('@', code, nullptr);
    ko_obj_memoryview_t *v = memoryview_alloc();
    v->arr.typecode = (uint8_t)code | (writable ? KO_MEMORYVIEW_WRITABLE : 0);
    v->arr.free = 0;
    v->arr.len = b.len / sz;
    v->arr.items = b.buf;
    // The owner is recorded even when it cannot be resized. If it is an array or bytearray,
    // view_items recomputes the data pointer from it on each access, and b.buf serves only as the
    // starting value.
    v->owner = owner;
    v->byte_base = 0;
    return KO_OBJ_FROM_PTR(v);
}

// ---- Printing -----------------------------------------------------------------------------------

static void array_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_array_t *o = as_array(o_in);
    // Only bytearray and array list this function as their print slot, so items can be read
    // directly without the view checks.
    if (o->base.type == &ko_type_bytearray) {
        ko_print_str(print, "bytearray(b");
        ko_str_print_quoted(print, (const uint8_t *)o->items, o->len, true);
        ko_print_str(print, ")");
        return;
    }
    char code = array_code(o);
    ko_printf(print, "array('%c'", code);
    // An empty array prints without a list, as array('h'), and a filled one as array('h', [1, 2]).
    if (o->len > 0) {
        ko_print_str(print, ", [");
        for (size_t i = 0; i < o->len; i++) {
            if (i > 0) {
                ko_print_str(print, ", ");
            }
            ko_obj_print_helper(print, ko_binary_get_val_array(code, o->items, i), PRINT_REPR);
        }
        ko_print_str(print, "]");
    }
    ko_print_str(print, ")");
}

// ---- Operators ----------------------------------------------------------------------------------

static ko_obj_t array_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    ko_obj_array_t *o = as_array(o_in);
    // A null result means the operation is not handled here. Only the length is consulted, so
    // neither case notices that a view's owner has shrunk.
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(o->len != 0);
        case KO_UNARY_OP_LEN:
            return ko_obj_new_int_from_uint((ko_uint_t)o->len);
        default:
            return KO_OBJ_NULL;
    }
}

static ko_int_t array_get_buffer(ko_obj_t o_in, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    ko_obj_array_t *o = as_array(o_in);
    // A nonzero return means the request is refused. Only read-only views refuse, and only when
    // write access is asked for.
    if (is_memoryview(o) && (flags & KO_BUFFER_WRITE) && !is_writable_view(o)) {
        return 1;
    }
    // For a view this can raise ValueError if its array has shrunk. The pointer is valid until the
    // next resize of the underlying array, so callers that resize must ask for the buffer again.
    bufinfo->buf = array_data(o);
    bufinfo->len = o->len * array_item_size(o);
    bufinfo->typecode = array_code(o);
    return 0;
}

static bool code_is_unsigned(int c) { return c == KO_BYTEARRAY_TYPECODE || (c >= 'A' && c <= 'Z'); }
// Upper-case codes fold to lower case; a bytearray counts as unsigned bytes.
static int fold_code(int c) {
    if (c == KO_BYTEARRAY_TYPECODE) {
        c = 'B';
    }
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

static ko_obj_t array_compare(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_buffer_info_t lb, rb;
    array_get_buffer(lhs_in, &lb, KO_BUFFER_READ);
    // Something that offers no buffer is simply unequal, while the ordering operators report
    // themselves as unsupported.
    if (!get_buffer_not_str(rhs_in, &rb, KO_BUFFER_READ)) {
        return op == KO_BINARY_OP_EQUAL ? ko_const_false : KO_OBJ_NULL;
    }
    int lc = fold_code(lb.typecode);
    // Folding lets 'h' and 'H', or a bytearray and 'b', count as the same layout. Floating-point
    // items are excluded because equal bytes do not mean equal values: NaN differs from itself,
    // and 0.0 equals -0.0 with different bits.
    if (lc != fold_code(rb.typecode) || lc == 'f' || lc == 'd') {
        ko_raise_NotImplementedError(nullptr);
    }
    if (op == KO_BINARY_OP_EQUAL) {
        // The lengths are compared first, so memcmp runs only over a size both buffers have, and
        // two empty buffers are equal without their pointers being used.
        return ko_obj_new_bool(lb.len == rb.len && (lb.len == 0 || std::memcmp(lb.buf, rb.buf, lb.len) == 0));
    }
    if (!code_is_unsigned(lb.typecode) && !code_is_unsigned(rb.typecode)) {
        ko_raise_NotImplementedError(nullptr);
    }
    size_t sz = ko_binary_get_size('@', (char)lc, nullptr);
    if (sz == 1) {
        return ko_obj_new_bool(ko_seq_cmp_bytes(op, (const uint8_t *)lb.buf, lb.len,
                                                (const uint8_t *)rb.buf, rb.len));
    }
    // Wider items compare by value (the bytes are little-endian), item by item.
    size_t n1 = lb.len / sz, n2 = rb.len / sz;
    int cmp = 0;
    for (size_t i = 0; i < n1 && i < n2 && cmp == 0; i++) {
        // Byte order would mislead here: 256 is stored as 00 01 and 1 as 01 00, so a plain memcmp
        // would rank 256 below 1. Reading whole items gives the numeric order.
        unsigned long long a = (unsigned long long)ko_binary_get_int(sz, false, false, (const uint8_t *)lb.buf + i * sz);
        unsigned long long c = (unsigned long long)ko_binary_get_int(sz, false, false, (const uint8_t *)rb.buf + i * sz);
        cmp = a < c ? -1 : a > c ? 1 : 0;
    }
    // When one sequence is a prefix of the other, the shorter is the smaller, as with Python
    // lists.
    if (cmp == 0) {
        cmp = n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
    }
    switch (op) {
        case KO_BINARY_OP_LESS:
            return ko_obj_new_bool(cmp < 0);
        case KO_BINARY_OP_LESS_EQUAL:
            return ko_obj_new_bool(cmp <= 0);
        case KO_BINARY_OP_MORE:
            return ko_obj_new_bool(cmp > 0);
        // Equality has already been answered above, so of the operators array_binary_op passes on,
        // only MORE_EQUAL is left.
        default:
            return ko_obj_new_bool(cmp >= 0);
    }
}

static ko_obj_t array_multiply(ko_obj_array_t *lhs, ko_obj_t times_in, bool in_place) {
    ko_int_t n;
    // A multiplier that is not an integer yields null, not an exception, which leaves the
    // operation unsupported.
    if (!ko_obj_get_int_maybe(times_in, &n)) {
        return KO_OBJ_NULL;
    }
    // As for other Python sequences, a negative count acts like 0 and gives an empty result.
    if (n < 0) {
        n = 0;
    }
    size_t sz = array_item_size(lhs);
    size_t old_len = lhs->len;
    size_t new_len = ko_seq_multiply_len(old_len, (size_t)n);
    // The value is discarded; the call is here for its check of the byte size, ahead of any change
    // to the array.
    m_array_bytes(new_len, sz);
    if (!in_place) {
        ko_obj_array_t *res = array_new(array_code(lhs), new_len);
        ko_seq_multiply(lhs->items, sz, old_len, (size_t)n, res->items);
        return KO_OBJ_FROM_PTR(res);
    }
    if (new_len > old_len) {
        array_set_capacity(lhs, new_len);
        uint8_t *items = (uint8_t *)lhs->items;
        // The original items already form block 0, so copying starts at 1. With 3 items and n = 4
        // the storage holds 12, and the block is copied to positions 3, 6 and 9.
        for (size_t i = 1; i < (size_t)n; i++) {
            std::memcpy(items + i * old_len * sz, items, old_len * sz);
        }
    } else if (new_len < old_len) {
        // Reached only when n is 0 and the array had items. Multiplying by 1, or an empty array by
        // anything, changes no length and so works on borrowed memory too.
        array_set_capacity(lhs, new_len);
    }
    lhs->len = new_len;
    return KO_OBJ_FROM_PTR(lhs);
}

static ko_obj_t array_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_obj_array_t *lhs = as_array(lhs_in);
    bool mv = is_memoryview(lhs);
    // Views support comparison only: the arithmetic cases return null for them, since a view has
    // no storage of its own to extend.
    switch (op) {
        case KO_BINARY_OP_ADD: {
            if (mv) {
                return KO_OBJ_NULL;
            }
            ko_buffer_info_t b;
            if (!get_buffer_not_str(rhs_in, &b, KO_BUFFER_READ)) {
                return KO_OBJ_NULL;
            }
            size_t sz = array_item_size(lhs);
            size_t n_rhs = b.len / sz;
            // The result takes the left operand's typecode, and the right side's bytes are copied
            // in raw as whole items of that size.
            ko_obj_array_t *res = array_new(array_code(lhs), add_size(lhs->len, n_rhs));
            if (lhs->len > 0) {
                std::memcpy(res->items, lhs->items, lhs->len * sz);
            }
            if (n_rhs > 0) {
                std::memcpy((uint8_t *)res->items + lhs->len * sz, b.buf, n_rhs * sz);
            }
            return KO_OBJ_FROM_PTR(res);
        }
        case KO_BINARY_OP_INPLACE_ADD:
            if (mv) {
                return KO_OBJ_NULL;
            }
            ko_obj_array_extend(lhs_in, rhs_in);
            // The same object is returned, so the name being assigned keeps referring to the array
            // that other references see.
            return lhs_in;
        case KO_BINARY_OP_MULTIPLY:
        // For the reflected form the array is still passed as the left operand, so both orders
        // share one path.
        case KO_BINARY_OP_REVERSE_MULTIPLY:
            return mv ? KO_OBJ_NULL : array_multiply(lhs, rhs_in, false);
        case KO_BINARY_OP_INPLACE_MULTIPLY:
            return mv ? KO_OBJ_NULL : array_multiply(lhs, rhs_in, true);
        case KO_BINARY_OP_CONTAINS: {
            if (lhs->base.type != &ko_type_bytearray) {
                return KO_OBJ_NULL;  // the runtime searches by iteration
            }
            if (KO_OBJ_IS_SMALL_INT(rhs_in) || ko_obj_is_exact_type(rhs_in, &ko_type_int)) {
                ko_raise_NotImplementedError(nullptr);
            }
            ko_buffer_info_t b;
            if (!get_buffer_not_str(rhs_in, &b, KO_BUFFER_READ)) {
                return ko_const_false;
            }
            // An empty sequence is found in every bytearray, including an empty one, and the
            // search is skipped.
            if (b.len == 0) {
                return ko_const_true;
            }
            return ko_obj_new_bool(find_subbytes((const uint8_t *)lhs->items, lhs->len,
                                                 (const uint8_t *)b.buf, b.len, 1) != nullptr);
        }
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs_in, rhs_in);
        default:
            return KO_OBJ_NULL;
    }
}

// ---- Indexing and slicing -----------------------------------------------------------------------

static ko_obj_t array_slice_load(ko_obj_array_t *o, size_t start, size_t count) {
    // Slicing a view shares the storage, whereas slicing an array copies the items. A view at
    // offset 2 sliced with [3:5] gives a view at offset 5 with length 2.
    if (is_memoryview(o)) {
        size_t off = o->free + start;
        // The offset is tested as a full-width size before it goes into free, which holds values
        // only up to KO_ARRAY_FREE_MAX.
        if (off > KO_ARRAY_FREE_MAX) {
            ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("memoryview offset too large"));
        }
        ko_obj_memoryview_t *v = memoryview_copy(o);
        v->arr.free = off;
        v->arr.len = count;
        return KO_OBJ_FROM_PTR(v);
    }
    // The copy has exactly count items and no borrowed flag, so a slice of a borrowed bytearray
    // can be resized freely.
    size_t sz = array_item_size(o);
    ko_obj_array_t *res = array_new(array_code(o), count);
    if (count > 0) {
        std::memcpy(res->items, (uint8_t *)o->items + start * sz, count * sz);
    }
    return KO_OBJ_FROM_PTR(res);
}

static ko_obj_t array_slice_store(ko_obj_array_t *o, size_t start, size_t stop, ko_obj_t value) {
    size_t sz = array_item_size(o);
    ko_buffer_info_t src;
    if (is_array_kind(value)) {
        // Only the item sizes must agree, not the codes: an 'H' array can be assigned into an 'h'
        // array, and its bits are taken unchanged.
        if (array_item_size(as_array(value)) != sz) {
            ko_raise_ValueError(KO_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        array_get_buffer(value, &src, KO_BUFFER_READ);
    } else if (sz == 1 && ko_obj_is_exact_type(value, &ko_type_bytes)) {
        ko_get_buffer_raise(value, &src, KO_BUFFER_READ);
    } else {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("array/bytes required on right side"));
    }
    size_t count = stop - start;
    size_t src_len = src.len / sz;
    if (is_memoryview(o)) {
        if (!is_writable_view(o)) {
            return KO_OBJ_NULL;
        }
        // A view cannot change the length of what it looks at, so the replacement must have
        // exactly as many items as the slice.
        if (src_len != count) {
            ko_raise_ValueError(KO_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        if (count > 0) {
            // Source and target may be overlapping parts of the same storage, for example when a
            // view is shifted onto itself, which memmove allows and memcpy does not.
            std::memmove(array_data(o) + start * sz, src.buf, count * sz);
        }
        return ko_const_none;
    }
    // The source may lie in this array's own storage, which the resize below moves: copy it out.
    const uint8_t *sp = (const uint8_t *)src.buf;
    uint8_t *tmp = nullptr;
    const uint8_t *lo = (const uint8_t *)o->items;
    const uint8_t *hi = lo + (o->len + o->free) * sz;
    // The two ranges are tested for overlap over the whole block, spare slots included. The copy
    // is also needed when nothing is reallocated, because moving the tail could overwrite the
    // source before it is read.
    if (src.len > 0 && sp < hi && sp + src.len > lo) {
        tmp = (uint8_t *)m_malloc(src.len);
        std::memcpy(tmp, sp, src.len);
        sp = tmp;
    }
    // Measured with the old length: these are the bytes after the replaced part, which have to
    // survive the move.
    size_t tail = (o->len - stop) * sz;
    if (src_len > count) {
        // Example: replacing [1:3] of 5 items with 4 items gives grow 2. Items 3 and 4 move to 5
        // and 6, len becomes 7, and the source fills 1 to 4.
        size_t grow = src_len - count;
        if (grow > o->free) {
            array_set_capacity(o, add_size(o->len, grow));
        } else {
            o->free -= grow;
        }
        // The pointer is read only now because the growth above may have moved the storage.
        uint8_t *items = (uint8_t *)o->items;
        std::memmove(items + (start + src_len) * sz, items + stop * sz, tail);
        o->len += grow;
    } else if (src_len < count) {
        // array_release makes the same check, but only after the tail has moved; raising here
        // leaves borrowed memory unchanged.
        check_resizable(o);
        size_t shrink = count - src_len;
        uint8_t *items = (uint8_t *)o->items;
        // Example: replacing [1:4] of 5 items with 1 item moves item 4 to position 2, clears
        // positions 3 and 4, and leaves len 3 with 2 slots to release.
        std::memmove(items + (start + src_len) * sz, items + stop * sz, tail);
        std::memset(items + (o->len - shrink) * sz, 0, shrink * sz);
        o->len -= shrink;
        array_release(o, shrink);
    }
    if (src_len > 0) {
        std::memcpy((uint8_t *)o->items + start * sz, sp, src_len * sz);
    }
    if (tmp != nullptr) {
        m_free(tmp);
    }
    return ko_const_none;
}

static ko_obj_t array_subscr(ko_obj_t self_in, ko_obj_t index_in, ko_obj_t value) {
    // One function serves three operations, told apart by value: null deletes, the sentinel loads,
    // and any other word is stored.
    if (value == KO_OBJ_NULL) {
        return KO_OBJ_NULL;  // deleting items is not supported
    }
    ko_obj_array_t *o = as_array(self_in);
    if (ko_obj_is_exact_type(index_in, &ko_type_slice)) {
        ko_bound_slice_t slice;
        if (!ko_seq_get_fast_slice_indexes(o->len, index_in, &slice)) {
            ko_raise_NotImplementedError(
                KO_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = (size_t)slice.start;
        // A stop before the start means an empty slice at start, so assigning to a[4:2] inserts at
        // 4 and the count stop - start cannot wrap below zero.
        size_t stop = slice.stop > slice.start ? (size_t)slice.stop : start;
        if (value == KO_OBJ_SENTINEL) {
            return array_slice_load(o, start, stop - start);
        }
        return array_slice_store(o, start, stop, value);
    }
    // The index is resolved against the view's own length, before the offset is added; otherwise a
    // negative index would count from the wrong end and the bounds check would pass items outside
    // the view.
    size_t idx = ko_get_index(o->base.type, o->len, index_in, false);
    bool mv = is_memoryview(o);
    if (value != KO_OBJ_SENTINEL && mv && !is_writable_view(o)) {
        return KO_OBJ_NULL;  // read-only view
    }
    uint8_t *items = view_items(o);
    // Only for a view is free an offset. In an array it counts spare slots, and adding it would
    // read past the requested item.
    if (mv) {
        idx += o->free;
    }
    if (value == KO_OBJ_SENTINEL) {
        return ko_binary_get_val_array(array_code(o), items, idx);
    }
    ko_binary_set_val_array(array_code(o), items, idx, value);
    return ko_const_none;
}

// ---- Iteration ----------------------------------------------------------------------------------

static ko_obj_t array_it_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_index_iter_t *it = (ko_obj_polymorph_index_iter_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_array_t *o = as_array(it->obj);
    // The length is read again at each step, so items appended during iteration are visited and a
    // shrunken array ends it early.
    if (it->cur >= o->len) {
        return KO_OBJ_STOP_ITERATION;
    }
    // Resolved at each step, as the loop body may have resized the owner. It runs before the
    // position advances, so an exception here does not skip an item.
    uint8_t *items = view_items(o);
    size_t idx = it->cur++ + (is_memoryview(o) ? o->free : 0);
    return ko_binary_get_val_array(array_code(o), items, idx);
}

static ko_obj_t array_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    return ko_obj_new_polymorph_index_iter(array_it_iternext, o_in, 0, iter_buf);
}

// ---- memoryview methods -------------------------------------------------------------------------

static ko_obj_t memoryview_cast(ko_obj_t self_in, ko_obj_t typecode_in) {
    ko_obj_array_t *self = as_array(self_in);
    char code = get_typecode_arg(typecode_in);
    size_t new_sz = ko_binary_get_size('@', code, nullptr);
    size_t old_sz = array_item_size(self);
    size_t nbytes = self->len * old_sz;
    // The cast reinterprets bytes without converting values, so the view's whole byte length must
    // divide into new items: 6 bytes cannot be cast to 4-byte items.
    if (nbytes % new_sz != 0) {
        ko_raise_TypeError(KO_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    // The new view starts exactly at the old view's first byte, whatever its alignment to the new
    // item size: the offset moves into the base instead of being rounded into other bytes.
    ko_obj_memoryview_t *v = memoryview_copy(self);
    // Example: an 'h' view at offset 3 with 4 items covers 8 bytes from byte 6. Cast to 'I' it
    // starts at byte 6 with offset 0 and length 2; byte 6 could not be expressed as a whole number
    // of 4-byte items.
    size_t shift = self->free * old_sz;
    v->arr.items = (uint8_t *)self->items + shift;
    // Both places must move: with a resizable owner view_items replaces items by the owner's
    // storage plus byte_base, and without one it uses items alone.
    if (v->owner != KO_OBJ_NULL && is_resizable(v->owner)) {
        v->byte_base += shift;
    }
    v->arr.free = 0;
    v->arr.len = nbytes / new_sz;
    // Writability is carried over from the old view, so a cast cannot turn a read-only view into a
    // writable one.
    v->arr.typecode = (uint8_t)code | (self->typecode & KO_MEMORYVIEW_WRITABLE);
    return KO_OBJ_FROM_PTR(v);
}
static KO_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

static ko_obj_t memoryview_hex(size_t n_args, const ko_obj_t *args) {
    return ko_obj_bytes_hex(n_args, args, &ko_type_str);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(memoryview_hex_obj, 1, 2, memoryview_hex);

static const ko_rom_map_elem_t memoryview_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_cast), KO_ROM_PTR(&memoryview_cast_obj)},
    {KO_ROM_QSTR(KO_QSTR_hex), KO_ROM_PTR(&memoryview_hex_obj)},
};
static KO_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_dict_table);

// ---- Types --------------------------------------------------------------------------------------

KO_DEFINE_CONST_OBJ_TYPE(ko_type_bytearray, KO_QSTR_bytearray,
    KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KO_TYPE_FLAG_ITER_IS_GETITER |
        KO_TYPE_FLAG_ACCEPTS_STACK_SLICE,
    make_new, bytearray_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, (const void *)array_getiter,
    buffer, array_get_buffer,
    locals_dict, &ko_obj_bytearray_locals_dict);

// Shares its slot functions with bytearray apart from the constructor and the method table; those
// functions tell the types apart by the type pointer or typecode of the object they are given.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_array, KO_QSTR_array,
    KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KO_TYPE_FLAG_ITER_IS_GETITER,
    make_new, array_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, (const void *)array_getiter,
    buffer, array_get_buffer,
    locals_dict, &ko_obj_array_locals_dict);

// There is no print slot here, and the shared functions branch on is_memoryview wherever offset,
// ownership or write access matters. A change to any array slot function therefore has to be
// checked against views as well.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_memoryview, KO_QSTR_memoryview,
    KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KO_TYPE_FLAG_ITER_IS_GETITER |
        KO_TYPE_FLAG_ACCEPTS_STACK_SLICE,
    make_new, memoryview_make_new,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, (const void *)array_getiter,
    buffer, array_get_buffer,
    locals_dict, &memoryview_locals_dict);
