// The range type and its iterator. Lengths and element values are computed in 64 bits so that
// ranges spanning most of the 32-bit space neither wrap nor loop for ever.
#include "py/objrange.h"

#include "py/argcheck.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// ---- Iterator -----------------------------------------------------------------------------------

static ko_obj_t range_it_iternext(ko_obj_t o_in) {
    // The iterator keeps no reference to the range: cur, stop and step are its whole state, so
    // changing cur here affects no other iterator over the same range.
    ko_obj_range_it_t *o = (ko_obj_range_it_t *)KO_OBJ_TO_PTR(o_in);
    // The sign of step picks the direction of the test, and stop itself is excluded. A start
    // already at or beyond stop ends at once, so range(5, 0) yields nothing.
    if ((o->step > 0 && o->cur < o->stop) || (o->step < 0 && o->cur > o->stop)) {
        // The value is taken before cur moves on, because cur holds the element still to be
        // produced.
        ko_int_t value = o->cur;
        long long next = (long long)o->cur + o->step;
        // Past the stop (or past the machine range) the iterator is exhausted.
        o->cur = (next > INT32_MAX || next < INT32_MIN) ? o->stop : (ko_int_t)next;
        return ko_obj_new_int(value);
    }
    return KO_OBJ_STOP_ITERATION;
}

// The flag marks the iter slot as holding the step function itself, not a function that makes an
// iterator.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_range_it, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, (const void *)range_it_iternext);

ko_obj_t ko_obj_new_range_iterator(ko_int_t cur, ko_int_t stop, ko_int_t step,
                                   ko_obj_iter_buf_t *iter_buf) {
    // With a lent buffer nothing is allocated, and the iterator is usable only as long as that
    // buffer. The type is then set for both cases, since the buffer has no valid header yet.
    ko_obj_range_it_t *o = iter_buf != nullptr ? (ko_obj_range_it_t *)iter_buf
                                               : ko_obj_malloc(ko_obj_range_it_t, &ko_type_range_it);
    o->base.type = &ko_type_range_it;
    o->cur = cur;
    o->stop = stop;
    o->step = step;
    return KO_OBJ_FROM_PTR(o);
}

// ---- range -------------------------------------------------------------------------------------

static long long range_len(const ko_obj_range_t *self) {
    // The distance is rounded up to whole steps. For range(0, 10, 3), 10 + 3 - 1 = 12 and 12 / 3
    // gives 4 elements; for range(10, 0, -3), -10 - 3 + 1 = -12 and -12 / -3 gives 4 again.
    long long len = (long long)self->stop - self->start + self->step;
    len += self->step > 0 ? -1 : 1;
    len /= self->step;
    // A range that points away from its stop comes out negative: range(5, 0) gives -5, which
    // counts as empty.
    return len < 0 ? 0 : len;
}

static void range_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_range_t *self = (ko_obj_range_t *)KO_OBJ_TO_PTR(self_in);
    ko_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    if (self->step == 1) {
        ko_print_str(print, ")");
    } else {
        ko_printf(print, ", %d)", (int)self->step);
    }
}

// Stores the three values unchecked. Callers must pass a nonzero step, because range_len divides
// by it.
static ko_obj_t range_new(ko_int_t start, ko_int_t stop, ko_int_t step) {
    ko_obj_range_t *o = ko_obj_malloc(ko_obj_range_t, &ko_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t range_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 1, 3, false);
    ko_int_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = ko_obj_get_int(args[0]);
    } else {
        start = ko_obj_get_int(args[0]);
        stop = ko_obj_get_int(args[1]);
        if (n_args == 3) {
            step = ko_obj_get_int(args[2]);
            // Only this form can bring in a zero step; the shorter forms keep the default of 1.
            if (step == 0) {
                ko_raise_ValueError_varg(KO_ERROR_TEXT("%q step cannot be zero"),
                                         (qstr)KO_QSTR_range);
            }
        }
    }
    return range_new(start, stop, step);
}

static ko_obj_t range_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_range_t *self = (ko_obj_range_t *)KO_OBJ_TO_PTR(self_in);
    long long len = range_len(self);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(len > 0);
        case KO_UNARY_OP_LEN:
            // The length can exceed a signed word: range(-2147483648, 2147483647) has 4294967295
            // elements, so the wider constructor takes over above INT32_MAX.
            return len <= INT32_MAX ? ko_obj_new_int((ko_int_t)len) : ko_obj_new_int_from_ll(len);
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t range_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    // Only a load passes the sentinel. A store or a delete gets the null object, meaning that the
    // operation is not supported.
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;
    }
    ko_obj_range_t *self = (ko_obj_range_t *)KO_OBJ_TO_PTR(self_in);
    long long len = range_len(self);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        // The slice resolver takes a signed word as its length, so a longer range cannot be
        // sliced, although it can still be indexed.
        if (len > INT32_MAX) {
            ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("small int overflow"));
        }
        ko_bound_slice_t slice;
        ko_obj_slice_indices(index, (ko_int_t)len, &slice);
        // The slice bounds are element positions, mapped back to values. For range(0, 10, 3)[1:3]
        // they are 1 and 3, giving start 3, stop 9 and step 3, hence 3 and 6. A reversed slice may
        // have stop -1, which maps to one step before the first element.
        long long start = (long long)self->start + (long long)self->step * slice.start;
        long long stop = (long long)self->start + (long long)self->step * slice.stop;
        long long step = (long long)self->step * slice.step;
        if (start > INT32_MAX || start < INT32_MIN || stop > INT32_MAX || stop < INT32_MIN ||
            step > INT32_MAX || step < INT32_MIN) {
            ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("small int overflow"));
        }
        // The new step is a product of two nonzero steps, so it meets range_new's precondition.
        return range_new((ko_int_t)start, (ko_int_t)stop, (ko_int_t)step);
    }
    // A length up to 2^32 - 1 still fits the index helper's unsigned length.
    size_t i = ko_get_index(self->base.type, (size_t)len, index, false);
    long long v = (long long)self->start + (long long)i * self->step;
    return v >= INT32_MIN && v <= INT32_MAX ? ko_obj_new_int((ko_int_t)v) : ko_obj_new_int_from_ll(v);
}

static ko_obj_t range_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    ko_obj_range_t *o = (ko_obj_range_t *)KO_OBJ_TO_PTR(o_in);
    return ko_obj_new_range_iterator(o->start, o->stop, o->step, iter_buf);
}

static void range_attr(ko_obj_t o_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // read-only
    }
    ko_obj_range_t *o = (ko_obj_range_t *)KO_OBJ_TO_PTR(o_in);
    if (attr == KO_QSTR_start) {
        dest[0] = ko_obj_new_int(o->start);
    } else if (attr == KO_QSTR_stop) {
        dest[0] = ko_obj_new_int(o->stop);
    } else if (attr == KO_QSTR_step) {
        dest[0] = ko_obj_new_int(o->step);
    }
}

// No flag is set here, so the iter slot holds range_getiter, which makes a fresh iterator for each
// loop and leaves the range itself unchanged.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_range, KO_QSTR_range, KO_TYPE_FLAG_NONE,
    make_new, range_make_new,
    print, range_print,
    unary_op, range_unary_op,
    attr, range_attr,
    subscr, range_subscr,
    iter, (const void *)range_getiter);
