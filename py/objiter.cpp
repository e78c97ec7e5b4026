// The iterator types behind enumerate, filter, map, reversed and zip.
// Each is its own iterator; the inner iterators are created on the heap when the object is made.
#include "py/builtin.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"

// ---- enumerate(iterable, start=0) -----------------------------------------------------------------

struct ko_obj_enumerate_t {
    ko_obj_base_t base;
    ko_obj_t iter;
    ko_obj_t cur;  // the next count: a small int while it fits, then a long integer
};

// Neither argument is keyword-only, so start may also be given by position; left out, it is small
// int 0.
static ko_obj_t enumerate_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ko_obj_t *args) {
    enum { ARG_iterable, ARG_start };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_iterable, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_start, KO_ARG_OBJ, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, args, allowed_args, vals);
    ko_obj_enumerate_t *o = ko_obj_malloc(ko_obj_enumerate_t, type);
    // The iterator is obtained before start is looked at, so an error from the iterable comes
    // ahead of one from a bad start value.
    o->iter = ko_getiter(vals[ARG_iterable].u_obj, nullptr);
    ko_obj_t start = vals[ARG_start].u_obj;
    // An exact int, small or long, is kept as it is. Any other object goes through ko_obj_get_int,
    // so cur is an int object from the outset and the additions in enumerate_iternext never meet
    // another type.
    if (!KO_OBJ_IS_SMALL_INT(start) && !ko_obj_is_exact_type(start, &ko_type_int)) {
        start = ko_obj_new_int(ko_obj_get_int(start));
    }
    o->cur = start;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t enumerate_iternext(ko_obj_t self_in) {
    ko_obj_enumerate_t *self = (ko_obj_enumerate_t *)KO_OBJ_TO_PTR(self_in);
    // The inner iterator moves first: when it ends or raises, the count is left unchanged.
    ko_obj_t next = ko_iternext(self->iter);
    if (next == KO_OBJ_STOP_ITERATION) {
        return KO_OBJ_STOP_ITERATION;
    }
    // The pair takes the count before it is advanced: with start=5 the first item is paired with 5
    // and cur becomes 6.
    ko_obj_t items[2] = {self->cur, next};
    // The strict comparison leaves room for the addition: one below KO_SMALL_INT_MAX still steps
    // to the maximum here, while the maximum itself takes the general addition, which yields a
    // long integer. From then on the small-int test fails and later steps add through
    // ko_binary_op.
    if (KO_OBJ_IS_SMALL_INT(self->cur) && KO_OBJ_SMALL_INT_VALUE(self->cur) < KO_SMALL_INT_MAX) {
        self->cur = KO_OBJ_NEW_SMALL_INT(KO_OBJ_SMALL_INT_VALUE(self->cur) + 1);
    } else {
        self->cur = ko_binary_op(KO_BINARY_OP_ADD, self->cur, KO_OBJ_NEW_SMALL_INT(1));
    }
    return ko_obj_new_tuple(2, items);
}

// With KO_TYPE_FLAG_ITER_IS_ITERNEXT the iter slot holds the step function itself, not a function
// that creates an iterator as in the list type.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_enumerate, KO_QSTR_enumerate, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, enumerate_make_new,
                         iter, (const void *)enumerate_iternext);

// ---- filter(function, iterable) -------------------------------------------------------------------

struct ko_obj_filter_t {
    ko_obj_base_t base;
    // None here means that items are tested for their own truth.
    ko_obj_t fun;
    ko_obj_t iter;
};

static ko_obj_t filter_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 2, 2, false);
    ko_obj_filter_t *o = ko_obj_malloc(ko_obj_filter_t, type);
    o->fun = args[0];
    o->iter = ko_getiter(args[1], nullptr);
    return KO_OBJ_FROM_PTR(o);
}

// One call may consume many inner items, since rejected ones are skipped in the loop. With None as
// the function, the items 0, 0, 3 give 3 on the first call.
static ko_obj_t filter_iternext(ko_obj_t self_in) {
    ko_obj_filter_t *self = (ko_obj_filter_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t next;
    while ((next = ko_iternext(self->iter)) != KO_OBJ_STOP_ITERATION) {
        ko_obj_t val = self->fun == ko_const_none ? next : ko_call_function_1(self->fun, next);
        if (ko_obj_is_true(val)) {
            // The item is delivered, not the function's result, which serves only as the test.
            return next;
        }
    }
    return KO_OBJ_STOP_ITERATION;
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_filter, KO_QSTR_filter, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, filter_make_new,
                         iter, (const void *)filter_iternext);

// ---- map(function, *iterables) --------------------------------------------------------------------

struct ko_obj_map_t {
    ko_obj_base_t base;
    // Length of iters, and the number of arguments passed to fun on each step.
    size_t n_iters;
    ko_obj_t fun;
    ko_obj_t iters[];
};

// At least two arguments are required, so n_iters is never zero and map_iternext needs no check
// for an empty set of iterators.
static ko_obj_t map_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                             const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 2, KO_OBJ_FUN_ARGS_MAX, false);
    // The iterators sit in the same block as the object. args[0] is the function, so three
    // arguments give room for two iterators, and iters[i] comes from args[i + 1].
    ko_obj_map_t *o = ko_obj_malloc_var(ko_obj_map_t, iters, ko_obj_t, n_args - 1, type);
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < n_args - 1; i++) {
        o->iters[i] = ko_getiter(args[i + 1], nullptr);
    }
    return KO_OBJ_FROM_PTR(o);
}

// Ends with the shortest input. Items already taken in the unfinished round are dropped: with
// inputs of three and two items, the third call consumes the first input's last item, then stops
// without calling fun.
static ko_obj_t map_iternext(ko_obj_t self_in) {
    ko_obj_map_t *self = (ko_obj_map_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t *nargs = m_new(ko_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        ko_obj_t next = ko_iternext(self->iters[i]);
        if (next == KO_OBJ_STOP_ITERATION) {
            // Only this early exit frees the array by hand; after a full round it is left to the
            // collector.
            m_del(ko_obj_t, nargs, self->n_iters);
            return KO_OBJ_STOP_ITERATION;
        }
        nargs[i] = next;
    }
    return ko_call_function_n_kw(self->fun, self->n_iters, 0, nargs);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_map, KO_QSTR_map, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, map_make_new,
                         iter, (const void *)map_iternext);

// ---- zip(*iterables) ------------------------------------------------------------------------------

struct ko_obj_zip_t {
    ko_obj_base_t base;
    size_t n_iters;
    ko_obj_t iters[];
};

// Zero iterables are accepted here, which is why zip_iternext checks for that case.
static ko_obj_t zip_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                             const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, KO_OBJ_FUN_ARGS_MAX, false);
    ko_obj_zip_t *o = ko_obj_malloc_var(ko_obj_zip_t, iters, ko_obj_t, n_args, type);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = ko_getiter(args[i], nullptr);
    }
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t zip_iternext(ko_obj_t self_in) {
    ko_obj_zip_t *self = (ko_obj_zip_t *)KO_OBJ_TO_PTR(self_in);
    // Without this test the loop below would run zero times and each call would return an empty
    // tuple, so the iteration would never end.
    if (self->n_iters == 0) {
        return KO_OBJ_STOP_ITERATION;
    }
    // The tuple is created unfilled and its slots are written in place, in the order of the
    // iterables; it is returned only once all of them are set.
    ko_obj_t tuple = ko_obj_new_tuple(self->n_iters, nullptr);
    size_t len;
    ko_obj_t *items;
    ko_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < self->n_iters; i++) {
        ko_obj_t next = ko_iternext(self->iters[i]);
        if (next == KO_OBJ_STOP_ITERATION) {
            // The partly filled tuple has not been handed out, so it can be deleted at once. Items
            // it already held are lost to the inputs they came from.
            ko_obj_tuple_del(tuple);
            return KO_OBJ_STOP_ITERATION;
        }
        items[i] = next;
    }
    return tuple;
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_zip, KO_QSTR_zip, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, zip_make_new,
                         iter, (const void *)zip_iternext);

// ---- reversed(sequence) ---------------------------------------------------------------------------

struct ko_obj_reversed_t {
    ko_obj_base_t base;
    // The sequence itself, not an iterator over it: items are fetched by index.
    ko_obj_t seq;
    size_t cur_index;  // items still to deliver
};

static ko_obj_t reversed_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    // An object that knows how to reverse itself is asked first.
    ko_obj_t dest[2];
    ko_load_method_maybe(args[0], KO_QSTR___reversed__, dest);
    // A null dest[0] means that no such method was found. Otherwise its result is returned as it
    // is, so the caller may receive an object of another type than this one.
    if (dest[0] != KO_OBJ_NULL) {
        return ko_call_method_n_kw(0, 0, dest);
    }
    ko_obj_reversed_t *o = ko_obj_malloc(ko_obj_reversed_t, type);
    o->seq = args[0];
    // The length is read once, so items appended later are not delivered.
    o->cur_index = (size_t)ko_obj_get_int(ko_obj_len(args[0]));
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t reversed_iternext(ko_obj_t self_in) {
    ko_obj_reversed_t *self = (ko_obj_reversed_t *)KO_OBJ_TO_PTR(self_in);
    // Testing for zero before the decrement keeps the unsigned counter from wrapping, and an
    // exhausted iterator stays exhausted.
    if (self->cur_index == 0) {
        return KO_OBJ_STOP_ITERATION;
    }
    // Decrementing first turns the count into an index: a length of 3 reads indexes 2, 1 and 0.
    self->cur_index--;
    // KO_OBJ_SENTINEL as the value asks the subscript operation to load; a null value would ask it
    // to delete.
    return ko_obj_subscr(self->seq, KO_OBJ_NEW_SMALL_INT((ko_int_t)self->cur_index), KO_OBJ_SENTINEL);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_reversed, KO_QSTR_reversed, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, reversed_make_new,
                         iter, (const void *)reversed_iternext);
