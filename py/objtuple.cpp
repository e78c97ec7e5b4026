// The tuple type: construction, printing, comparison, concatenation, repetition, hashing,
// indexing and slicing, and the iterator built in the caller's buffer.
#include "py/objtuple.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objpolyiter.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Implements the built-in tuple as a header followed by its items in one block. Construction goes
// through ko_obj_new_tuple, where length zero comes back as one shared constant, so code that
// fills a new tuple must first rule out the empty case. The unary, binary, subscript, count, index
// and iterator operations first pass their operand through native_tuple, which reduces a subclass
// instance to the real tuple inside it; printing and the plain accessors read the record directly.
// Operations that do not apply return KO_OBJ_NULL instead of raising.
ko_obj_t ko_obj_cast_to_native_base(ko_obj_t self_in, ko_const_obj_t native_type);

const ko_obj_tuple_t ko_const_empty_tuple_obj = {{&ko_type_tuple}, 0, {}};

// Allocates header and items together and either copies the caller's array or leaves the slots
// null for the caller to fill. The array stays the caller's property: tuple_make_new frees its own
// right after this call.
ko_obj_t ko_obj_new_tuple(size_t n, const ko_obj_t *items) {
    if (n == 0) {
        // Empty tuples share one constant object, so the result for n == 0 must not be written to
        // or freed.
        return ko_const_empty_tuple;
    }
    ko_obj_tuple_t *o = ko_obj_malloc_var(ko_obj_tuple_t, items, ko_obj_t, n, &ko_type_tuple);
    o->len = n;
    if (items != nullptr) {
        if (n <= 4) {
            // Pairs and triples are most tuples: a plain loop beats the library call's set-up.
            for (size_t i = 0; i < n; i++) {
                o->items[i] = items[i];
            }
        } else {
            std::memcpy(o->items, items, n * sizeof(ko_obj_t));
        }
    } else {
        // The null fill gives unfilled slots a defined value until the caller stores into them, as
        // concatenation and repetition do.
        std::memset(o->items, 0, n * sizeof(ko_obj_t));
    }
    return KO_OBJ_FROM_PTR(o);
}

// Hands out a pointer into the tuple itself, not a copy, so the items must not be used after the
// tuple is gone. The argument is read as a tuple record without passing through native_tuple.
void ko_obj_tuple_get(ko_obj_t self_in, size_t *len, ko_obj_t **items) {
    ko_obj_tuple_t *self = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

void ko_obj_tuple_del(ko_obj_t self_in) {
    ko_obj_tuple_t *self = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in);
    // The shared empty tuple is a static constant, not heap memory, so it must not reach m_free.
    if (self_in != ko_const_empty_tuple) {
        m_free(self);
    }
}

// The native tuple behind a tuple or an instance of a tuple subclass.
static ko_obj_tuple_t *native_tuple(ko_obj_t o) {
    // A type whose iter slot is ko_obj_tuple_getiter has the tuple layout and can be read as it
    // stands. Anything else goes through the cast, which for an instance of a tuple subclass
    // yields the tuple in subobj[0] and raises if that part is not built yet.
    if (!ko_obj_is_exact_type(o, &ko_type_tuple) &&
        KO_OBJ_TYPE_GET_SLOT_OR_NULL(ko_obj_get_type(o), iter) != (const void *)ko_obj_tuple_getiter) {
        o = ko_obj_cast_to_native_base(o, &ko_type_tuple);
    }
    return (ko_obj_tuple_t *)KO_OBJ_TO_PTR(o);
}

// Reads o_in directly as a tuple; for a subclass instance, instance_print passes the native part
// here. Apart from JSON, items print in repr form even under str, so ('a',) keeps the quotes
// around a.
void ko_obj_tuple_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    ko_obj_tuple_t *o = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(o_in);
    const char *item_sep = ", ";
    if (kind == PRINT_JSON) {
        // JSON output relies on print being the first part of a ko_print_ext_t, which carries the
        // separator; another printer must not be passed with PRINT_JSON.
        item_sep = ((const ko_print_ext_t *)print)->item_separator;
        ko_print_str(print, "[");
    } else {
        ko_print_str(print, "(");
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ko_print_str(print, item_sep);
        }
        ko_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        ko_print_str(print, "]");
    } else {
        // A single item needs the trailing comma, giving (5,) and not a parenthesised 5; length 0
        // gives ().
        if (o->len == 1) {
            ko_print_str(print, ",");
        }
        ko_print_str(print, ")");
    }
}

static ko_obj_t tuple_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return ko_const_empty_tuple;
    }
    // Tuples cannot change, so an exact tuple is returned as it is. A subclass instance is not
    // exact and is iterated into a new plain tuple.
    if (ko_obj_is_exact_type(args[0], &ko_type_tuple)) {
        return args[0];
    }
    // Collect into a temporary array that doubles when full, then copy into the tuple.
    size_t alloc = 4, len = 0;
    ko_obj_t *items = m_new(ko_obj_t, alloc);
    // The buffer may hold the iterator itself, so it has to stay in scope until the loop ends.
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(args[0], &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iterable)) != KO_OBJ_STOP_ITERATION) {
        // Growth happens before the store, so len never passes alloc: the fifth item moves 4 slots
        // to 8, the ninth moves 8 to 16.
        if (len >= alloc) {
            items = m_renew(ko_obj_t, items, alloc, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    ko_obj_t tuple = ko_obj_new_tuple(len, items);
    m_del(ko_obj_t, items, alloc);
    return tuple;
}

ko_obj_t ko_obj_tuple_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    // Works on the native part, so a subclass instance has the truth value, hash and length of the
    // tuple it holds.
    ko_obj_tuple_t *self = native_tuple(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->len != 0);
        case KO_UNARY_OP_HASH:
            // A tuple of tuples hashes its items recursively.
            ko_cstack_check_inline();
            return KO_OBJ_NEW_SMALL_INT(ko_obj_tuple_hash_value(self));
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)self->len);
        default:
            return KO_OBJ_NULL;
    }
}

ko_obj_t ko_obj_tuple_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_obj_tuple_t *lhs = native_tuple(lhs_in);
    switch (op) {
        case KO_BINARY_OP_ADD:
        case KO_BINARY_OP_INPLACE_ADD: {
            // The right operand must derive from tuple; otherwise KO_OBJ_NULL reports the
            // operation as unsupported. native_tuple below depends on this check, because its cast
            // returns null for unrelated objects.
            if (!ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR(ko_obj_get_type(rhs_in)),
                                         KO_OBJ_FROM_PTR(&ko_type_tuple))) {
                return KO_OBJ_NULL;
            }
            ko_obj_tuple_t *rhs = native_tuple(rhs_in);
            size_t n = lhs->len + rhs->len;
            ko_obj_tuple_t *s = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_obj_new_tuple(n, nullptr));
            // With both sides empty, s is the shared constant and nothing is copied. Otherwise the
            // two copies fill every slot: (1, 2) + (3,) gives n = 3, two items at offset 0 and one
            // at offset 2.
            if (n == 0) {
                return KO_OBJ_FROM_PTR(s);
            }
            std::memcpy(s->items, lhs->items, lhs->len * sizeof(ko_obj_t));
            std::memcpy(s->items + lhs->len, rhs->items, rhs->len * sizeof(ko_obj_t));
            return KO_OBJ_FROM_PTR(s);
        }
        case KO_BINARY_OP_MULTIPLY:
        case KO_BINARY_OP_INPLACE_MULTIPLY: {
            ko_int_t n;
            if (!ko_obj_get_int_maybe(rhs_in, &n)) {
                return KO_OBJ_NULL;
            }
            // Zero and negative counts give the empty tuple; the test must come before the cast to
            // size_t, where -1 would become a huge count.
            if (n <= 0) {
                return ko_const_empty_tuple;
            }
            size_t new_len = ko_seq_multiply_len(lhs->len, (size_t)n);
            // An empty result leaves here, before ko_seq_multiply could treat the shared constant
            // as a destination.
            if (new_len == 0) {
                return ko_const_empty_tuple;
            }
            ko_obj_tuple_t *s = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(ko_obj_new_tuple(new_len, nullptr));
            ko_seq_multiply(lhs->items, sizeof(ko_obj_t), lhs->len, (size_t)n, s->items);
            return KO_OBJ_FROM_PTR(s);
        }
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_MORE_EQUAL: {
            const ko_obj_type_t *rt = ko_obj_get_type(rhs_in);
            // Accepts tuple-like native types, recognised by their iter slot, and run-time classes
            // derived from tuple. Other operands give KO_OBJ_NULL, so a comparison with a list is
            // not decided here.
            if (KO_OBJ_TYPE_GET_SLOT_OR_NULL(rt, iter) != (const void *)ko_obj_tuple_getiter &&
                !((rt->flags & KO_TYPE_FLAG_INSTANCE_TYPE) &&
                  ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR(rt), KO_OBJ_FROM_PTR(&ko_type_tuple)))) {
                return KO_OBJ_NULL;
            }
            ko_obj_tuple_t *rhs = native_tuple(rhs_in);
            return ko_obj_new_bool(ko_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        default:
            return KO_OBJ_NULL;
    }
}

// The value argument selects the operation: the sentinel means load, null means delete, anything
// else is a store. Just the load goes on.
ko_obj_t ko_obj_tuple_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    if (value != KO_OBJ_SENTINEL) {
        return KO_OBJ_NULL;  // immutable
    }
    ko_obj_tuple_t *self = native_tuple(self_in);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_bound_slice_t slice;
        if (!ko_seq_get_fast_slice_indexes(self->len, index, &slice)) {
            ko_raise_NotImplementedError(
                KO_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // The slice is a copy and keeps no link to the source: (10, 20, 30, 40)[1:3] has start 1
        // and stop 3, so two items are copied from offset 1. An empty range gives the shared empty
        // tuple.
        return ko_obj_new_tuple((size_t)(slice.stop - slice.start), self->items + slice.start);
    }
    // The item is read without a further check, so ko_get_index has to return an offset below len
    // or raise.
    size_t i = ko_get_index(self->base.type, self->len, index, false);
    return self->items[i];
}

static ko_obj_t tuple_count(ko_obj_t self_in, ko_obj_t value) {
    ko_obj_tuple_t *self = native_tuple(self_in);
    return ko_seq_count_obj(self->items, self->len, value);
}
static KO_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

// Takes two to four arguments including self: the value, then optional bounds. The whole argument
// array is passed on, self included.
static ko_obj_t tuple_index(size_t n_args, const ko_obj_t *args) {
    ko_obj_tuple_t *self = native_tuple(args[0]);
    return ko_seq_index_obj(self->items, self->len, n_args, args);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const ko_rom_map_elem_t tuple_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_count), KO_ROM_PTR(&tuple_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_index), KO_ROM_PTR(&tuple_index_obj)},
};
static KO_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

// The iterator lives in the caller's buffer: iterating a tuple allocates nothing.
static ko_obj_t tuple_it_iternext(ko_obj_t self_in) {
    // The stored object is read without a cast because ko_obj_tuple_getiter has already put the
    // native tuple there.
    ko_obj_polymorph_index_iter_t *self = (ko_obj_polymorph_index_iter_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_tuple_t *t = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(self->obj);
    if (self->cur < t->len) {
        // cur advances with the read and stops at len, so calls after the end keep returning the
        // stop marker.
        return t->items[self->cur++];
    }
    return KO_OBJ_STOP_ITERATION;
}

// Besides making iterators, the address of this function marks types with the tuple layout:
// native_tuple and the comparison code test the iter slot against it. A type that does not share
// ko_obj_tuple_t must not install it.
ko_obj_t ko_obj_tuple_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    return ko_obj_new_polymorph_index_iter(tuple_it_iternext, KO_OBJ_FROM_PTR(native_tuple(o_in)),
                                           0, iter_buf);
}

// Subscription only reads a slice's three words and never keeps the slice, so x[a:b] may hand
// it a slice built on the interpreter's stack.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_tuple, KO_QSTR_tuple,
    KO_TYPE_FLAG_PRINT_JSON | KO_TYPE_FLAG_ACCEPTS_STACK_SLICE,
    make_new, tuple_make_new,
    print, ko_obj_tuple_print,
    unary_op, ko_obj_tuple_unary_op,
    binary_op, ko_obj_tuple_binary_op,
    subscr, ko_obj_tuple_subscr,
    iter, (const void *)ko_obj_tuple_getiter,
    locals_dict, &tuple_locals_dict);
