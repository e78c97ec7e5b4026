// The slice type and the sequence helpers shared by lists, tuples, strings and bytes:
// slice resolution, repetition, extraction, lexicographic comparison and search.
#include "py/objslice.h"

#include <cstring>

#include "py/message.h"
#include "py/mpz.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- slice -----------------------------------------------------------------------------------

ko_obj_t ko_obj_new_slice(ko_obj_t start, ko_obj_t stop, ko_obj_t step) {
    // The bounds are stored as given, with no check of type or value. Errors such as a zero step
    // appear only when the slice is resolved against a length.
    ko_obj_slice_t *o = ko_obj_malloc(ko_obj_slice_t, &ko_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return KO_OBJ_FROM_PTR(o);
}

// Hands back the raw objects, so an omitted part is still None and a negative bound is not yet
// resolved.
void ko_obj_slice_get(ko_obj_t self_in, ko_obj_t *start, ko_obj_t *stop, ko_obj_t *step) {
    ko_obj_slice_t *self = (ko_obj_slice_t *)KO_OBJ_TO_PTR(self_in);
    *start = self->start;
    *stop = self->stop;
    *step = self->step;
}

// Clamps a given bound: negative values count from the end, then the result is kept in
// [lo, hi]. Computed in 64 bits so that huge bounds cannot wrap.
// A long integer beyond the machine word only says which end it lies past.
long long ko_slice_bound_value(ko_obj_t v) {
    // Small ints are the usual case and need no call.
    if (KO_OBJ_IS_SMALL_INT(v)) {
        return KO_OBJ_SMALL_INT_VALUE(v);
    }
    if (ko_obj_is_exact_type(v, &ko_type_int)) {
        ko_int_t x;
        if (!mpz_as_int_checked(&((ko_obj_int_t *)KO_OBJ_TO_PTR(v))->mpz, &x)) {
            // 2^40 exceeds any 32-bit length, so adding a length to the negative form still leaves
            // it far below zero and the clamp picks the correct end.
            return ko_obj_int_sign(v) < 0 ? -(1LL << 40) : (1LL << 40);
        }
        return x;
    }
    return ko_obj_get_int(v);
}

static ko_int_t slice_bound(ko_obj_t v, ko_int_t length, ko_int_t lo, ko_int_t hi) {
    long long i = ko_slice_bound_value(v);
    // The length is added once only. With length 5, -2 becomes 3, while -9 becomes -4 and is then
    // raised to lo.
    if (i < 0) {
        i += length;
    }
    if (i < lo) {
        i = lo;
    } else if (i > hi) {
        i = hi;
    }
    return (ko_int_t)i;
}

// Turns the stored objects into word-sized bounds for a sequence of the given length. The stop is
// exclusive in both directions: with length 5, [::-1] gives start 4, stop -1 and step -1.
void ko_obj_slice_indices(ko_obj_t self_in, ko_int_t length, ko_bound_slice_t *result) {
    ko_obj_slice_t *self = (ko_obj_slice_t *)KO_OBJ_TO_PTR(self_in);
    ko_int_t step = 1;
    if (self->step != ko_const_none) {
        step = KO_OBJ_IS_SMALL_INT(self->step) ? KO_OBJ_SMALL_INT_VALUE(self->step)
                                                : ko_obj_get_int(self->step);
        if (step == 0) {
            ko_raise_ValueError_varg(KO_ERROR_TEXT("%q step cannot be zero"), (qstr)KO_QSTR_slice);
        }
    }
    ko_int_t start, stop;
    // The permitted interval depends on the direction. Going forward, length is a valid stop just
    // past the end; going backward, -1 is the stop just before the first item and length - 1 is
    // the highest start.
    if (step > 0) {
        start = self->start == ko_const_none ? 0 : slice_bound(self->start, length, 0, length);
        stop = self->stop == ko_const_none ? length : slice_bound(self->stop, length, 0, length);
    } else {
        start = self->start == ko_const_none ? length - 1
                                             : slice_bound(self->start, length, -1, length - 1);
        // An omitted stop gives -1 directly. Passed through slice_bound, -1 would count from the
        // end and become length - 1.
        stop = self->stop == ko_const_none ? -1 : slice_bound(self->stop, length, -1, length - 1);
    }
    result->start = start;
    result->stop = stop;
    result->step = step;
}

static void slice_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_slice_t *o = (ko_obj_slice_t *)KO_OBJ_TO_PTR(o_in);
    ko_print_str(print, "slice(");
    ko_obj_print_helper(print, o->start, PRINT_REPR);
    ko_print_str(print, ", ");
    ko_obj_print_helper(print, o->stop, PRINT_REPR);
    ko_print_str(print, ", ");
    ko_obj_print_helper(print, o->step, PRINT_REPR);
    ko_print_str(print, ")");
}

static ko_obj_t slice_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    (void)op;
    (void)o_in;
    return KO_OBJ_NULL;  // slices answer nothing: not hashable
}

static ko_obj_t slice_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ko_obj_t *args) {
    if (type != &ko_type_slice) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Cannot subclass slice"));
    }
    ko_arg_check_num(n_args, n_kw, 1, 3, false);
    // A single argument is the stop, as with range; the start and the step stay None.
    if (n_args == 1) {
        return ko_obj_new_slice(ko_const_none, args[0], ko_const_none);
    }
    return ko_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : ko_const_none);
}

// Shows the resolved bounds to Python code: slice(None, None, 2).indices(5) gives (0, 5, 2).
static ko_obj_t slice_indices(ko_obj_t self_in, ko_obj_t length_obj) {
    ko_bound_slice_t b;
    ko_obj_slice_indices(self_in, ko_obj_get_int(length_obj), &b);
    // Bounds near a machine-word length do not fit a small int.
    ko_obj_t items[3] = {ko_obj_new_int(b.start), ko_obj_new_int(b.stop), ko_obj_new_int(b.step)};
    return ko_obj_new_tuple(3, items);
}
static KO_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // read-only
    }
    ko_obj_slice_t *self = (ko_obj_slice_t *)KO_OBJ_TO_PTR(self_in);
    if (attr == KO_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == KO_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == KO_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == KO_QSTR_indices) {
        // The type has no method table, so the method is bound by hand: the function goes in
        // dest[0] and the receiver in dest[1].
        dest[0] = KO_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_slice, KO_QSTR_slice, KO_TYPE_FLAG_NONE,
    make_new, slice_make_new,
    print, slice_print,
    unary_op, slice_unary_op,
    attr, slice_attr);

// ---- Sequence helpers ---------------------------------------------------------------------

size_t ko_seq_multiply_len(size_t len, size_t n) {
    // Widened before multiplying so that the product cannot wrap on a 32-bit size_t. 1000 items
    // repeated 3000000 times give 3000000000, which is above the limit and raises. n is unsigned,
    // so a negative count must be replaced before the call.
    unsigned long long total = (unsigned long long)len * n;
    if (total > 0x7FFFFFFFull) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("small int overflow"));
    }
    return (size_t)total;
}

// Writes the copies one after another; dest must not overlap items, as memcpy requires. With times
// 0 nothing is written.
void ko_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t bytes = item_sz * len;  // the caller sized dest with ko_seq_multiply_len
    uint8_t *d = (uint8_t *)dest;
    for (size_t i = 0; i < times; ++i) {
        std::memcpy(d, items, bytes);
        d += bytes;
    }
}

// Returns true for step 1, when the slice is one contiguous run from start up to stop and can be
// copied as a block.
bool ko_seq_get_fast_slice_indexes(ko_uint_t len, ko_obj_t slice, ko_bound_slice_t *indexes) {
    ko_obj_slice_indices(slice, (ko_int_t)len, indexes);
    if (indexes->step < 0) {
        // For a negative step the stop becomes inclusive, which is the form ko_seq_extract_slice
        // expects. With length 5, [::-1] changes from 4 and -1 to 4 and 0.
        indexes->stop++;
    }
    // Crossed bounds are brought to one empty form per direction, so [3:1] becomes 3 and 3. Going
    // backward, emptiness is shown by a stop one above the start, since equal bounds there mean
    // one item.
    if (indexes->step > 0 && indexes->stop < indexes->start) {
        indexes->stop = indexes->start;
    } else if (indexes->step < 0 && indexes->start < indexes->stop) {
        indexes->stop = indexes->start + 1;
    }
    return indexes->step == 1;
}

// The number of items is known from the bounds, so the list is made at its final size at once
// instead of growing by appends.
ko_obj_t ko_seq_extract_slice(const ko_obj_t *seq, ko_bound_slice_t *indexes) {
    // The bounds lie in [-1, length], so their differences fit; the step may be any word.
    ko_int_t start = indexes->start, stop = indexes->stop, step = indexes->step;
    size_t n = 0;
    if (step < 0 && start >= stop) {
        // The stop is inclusive here, so the count is the distance in whole steps plus one: from 4
        // to 0 by -2 gives 4 / 2 + 1 = 3. Negating in unsigned arithmetic also works for the
        // lowest word, whose magnitude has no signed form.
        n = (ko_uint_t)(start - stop) / ((ko_uint_t)0 - (ko_uint_t)step) + 1;
    } else if (step > 0 && start < stop) {
        // The stop is exclusive here, hence the -1: from 0 to 5 by 2 gives 4 / 2 + 1 = 3 items.
        n = (ko_uint_t)(stop - start - 1) / (ko_uint_t)step + 1;
    }
    ko_obj_t res = ko_obj_new_list(n, nullptr);
    ko_obj_t *items = ((ko_obj_list_t *)KO_OBJ_TO_PTR(res))->items;
    // The position is advanced only between items, so it never leaves the array (nor wraps).
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            start += step;
        }
        items[i] = seq[start];
    }
    return res;
}

// Both comparison helpers turn LESS forms into MORE forms by exchanging the operands, so element
// comparisons only ever use MORE or MORE_EQUAL.
bool ko_seq_cmp_bytes(ko_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2) {
    // Different lengths rule out equality without reading any data.
    if (op == KO_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (op == KO_BINARY_OP_LESS || op == KO_BINARY_OP_LESS_EQUAL) {
        const uint8_t *t = data1;
        data1 = data2;
        data2 = t;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == KO_BINARY_OP_LESS ? KO_BINARY_OP_MORE : KO_BINARY_OP_MORE_EQUAL;
    }
    size_t min_len = len1 < len2 ? len1 : len2;
    // The guard avoids calling memcmp for an empty operand, whose pointer may be null.
    int res = min_len ? std::memcmp(data1, data2, min_len) : 0;
    if (op == KO_BINARY_OP_EQUAL) {
        return res == 0;
    }
    if (res < 0) {
        return false;
    }
    if (res > 0) {
        return true;
    }
    // When one operand is a prefix of the other, the longer one is greater. For b"ab" < b"abc" the
    // exchange makes b"abc" the first operand, and 3 > 2 gives true.
    if (len1 != len2) {
        return len1 > len2;
    }
    return op == KO_BINARY_OP_MORE_EQUAL;
}

static inline bool seq_item_is_exact_str(ko_obj_t o) {
    return KO_OBJ_IS_QSTR(o) || ko_obj_is_exact_type(o, &ko_type_str);
}

bool ko_seq_cmp_objs(ko_binary_op_t op, const ko_obj_t *items1, size_t len1, const ko_obj_t *items2,
                     size_t len2) {
    if (op == KO_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    // Ordering a sequence orders its items, which may be sequences again.
    ko_cstack_check_inline();
    if (op == KO_BINARY_OP_LESS || op == KO_BINARY_OP_LESS_EQUAL) {
        const ko_obj_t *t = items1;
        items1 = items2;
        items2 = t;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == KO_BINARY_OP_LESS ? KO_BINARY_OP_MORE : KO_BINARY_OP_MORE_EQUAL;
    }
    size_t len = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < len; i++) {
        ko_obj_t a = items1[i], b = items2[i];
        if (seq_item_is_exact_str(a) && seq_item_is_exact_str(b)) {
            // Two exact strings: equal exactly when their bytes are, and otherwise ordered by
            // them, so one comparison of the bytes answers both questions.
            if (a == b) {
                continue;
            }
            size_t la, lb;
            const char *da = ko_obj_str_get_data_no_check(a, &la);
            const char *db = ko_obj_str_get_data_no_check(b, &lb);
            int c = std::memcmp(da, db, la < lb ? la : lb);
            if (c == 0 && la == lb) {
                continue;
            }
            if (op == KO_BINARY_OP_EQUAL) {
                return false;
            }
            return c != 0 ? c > 0 : la > lb;
        }
        if (ko_seq_items_equal(a, b)) {
            continue;
        }
        if (op == KO_BINARY_OP_EQUAL) {
            return false;
        }
        return ko_binary_op_order(op, items1[i], items2[i]) == ko_const_true;
    }
    if (len1 != len2) {
        return len1 > len2;
    }
    return op != KO_BINARY_OP_MORE;
}

// args holds the sequence, the value and then an optional start and stop. The result is a position
// in the whole sequence, not relative to start.
ko_obj_t ko_seq_index_obj(const ko_obj_t *items, size_t len, size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *type = ko_obj_get_type(args[0]);
    ko_obj_t value = args[1];
    size_t start = 0, stop = len;
    if (n_args >= 3) {
        start = ko_get_index(type, len, args[2], true);
        if (n_args >= 4) {
            stop = ko_get_index(type, len, args[3], true);
        }
    }
    for (size_t i = start; i < stop; i++) {
        if (ko_obj_equal(items[i], value)) {
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)i);
        }
    }
    // Also reached when start is not below stop, since the loop then does not run.
    ko_raise_ValueError(KO_ERROR_TEXT("object not in sequence"));
}

// Unlike the index search this one covers the whole sequence, and a missing value gives 0 instead
// of an error.
ko_obj_t ko_seq_count_obj(const ko_obj_t *items, size_t len, ko_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < len; i++) {
        if (ko_obj_equal(items[i], value)) {
            count++;
        }
    }
    return KO_OBJ_NEW_SMALL_INT((ko_int_t)count);
}
