// The bounded deque of the collections module: a ring of maxlen + 1 slots (one always empty)
// with appends and pops at both ends, indexing and iteration.
#include "py/objdeque.h"

#include "py/malloc.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objpolyiter.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Keeps a double-ended queue in a fixed ring of slots. i_get marks the leftmost item and i_put the
// free slot after the rightmost, so equal indexes mean empty, and the spare slot keeps a full ring
// from looking the same. Construction and extend both feed items through the right-hand append.
// When the ring is full, an append drops the item at the opposite end, or raises IndexError if the
// overflow flag is set. Vacated slots are set to null, which the iterator relies on.
static inline ko_obj_deque_t *as_deque(ko_obj_t o) { return (ko_obj_deque_t *)KO_OBJ_TO_PTR(o); }

// When i_put has wrapped below i_get, alloc is added first, so the unsigned result cannot go
// negative. With alloc 5, i_get 3 and i_put 1, the length is 1 + 5 - 3 = 3, in slots 3, 4 and 0.
static size_t deque_len(const ko_obj_deque_t *d) {
    return d->i_put >= d->i_get ? d->i_put - d->i_get : d->i_put + d->alloc - d->i_get;
}

static ko_obj_t deque_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 2, 3, false);
    ko_obj_t maxlen_in = args[1];
    if (!KO_OBJ_IS_SMALL_INT(maxlen_in) && ko_obj_is_exact_type(maxlen_in, &ko_type_int) &&
        ko_obj_int_sign(maxlen_in) > 0) {
        m_malloc_fail(SIZE_MAX);  // no ring of that many slots can exist
    }
    ko_int_t maxlen = ko_obj_get_int(maxlen_in);
    if (maxlen < 0) {
        ko_raise_ValueError(nullptr);
    }
    ko_obj_deque_t *o = ko_obj_malloc(ko_obj_deque_t, type);
    // maxlen + 1 cannot wrap (maxlen is at most INT32_MAX); the slot count times the word size is
    // checked by m_new, so a ring too large for memory raises MemoryError.
    o->alloc = (size_t)maxlen + 1;
    o->i_get = 0;
    o->i_put = 0;
    o->items = m_new0(ko_obj_t, o->alloc);
    o->flags = n_args > 2 ? (uint32_t)ko_obj_get_int(args[2]) : 0;
    ko_obj_t self = KO_OBJ_FROM_PTR(o);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(args[0], &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        // An iterable longer than maxlen leaves its last maxlen items, or raises if the overflow
        // flag is set. With maxlen 0 the ring has one slot, and an append without the flag clears
        // it again at once.
        ko_obj_deque_append(self, item);
    }
    return self;
}

ko_obj_t ko_obj_deque_append(ko_obj_t self_in, ko_obj_t arg) {
    ko_obj_deque_t *self = as_deque(self_in);
    size_t new_i_put = self->i_put + 1;
    if (new_i_put == self->alloc) {
        new_i_put = 0;
    }
    // Tested before anything is written, so a refused append leaves the deque unchanged.
    if ((self->flags & KO_DEQUE_FLAG_CHECK_OVERFLOW) && new_i_put == self->i_get) {
        ko_raise_IndexError(KO_ERROR_TEXT("full"));
    }
    self->items[self->i_put] = arg;
    self->i_put = new_i_put;
    // With alloc 3, i_get 0 and i_put 2, the new item goes into slot 2 and i_put wraps to 0. That
    // meets i_get, so slot 0 is cleared and i_get becomes 1, leaving two items and a free slot.
    if (self->i_put == self->i_get) {
        // Full: the leftmost item is dropped.
        self->items[self->i_get] = KO_OBJ_NULL;
        if (++self->i_get == self->alloc) {
            self->i_get = 0;
        }
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, ko_obj_deque_append);

static ko_obj_t deque_appendleft(ko_obj_t self_in, ko_obj_t arg) {
    ko_obj_deque_t *self = as_deque(self_in);
    // i_get sits on an occupied slot, so it must step back before the store, whereas i_put already
    // names a free slot.
    size_t new_i_get = self->i_get == 0 ? self->alloc - 1 : self->i_get - 1;
    if ((self->flags & KO_DEQUE_FLAG_CHECK_OVERFLOW) && new_i_get == self->i_put) {
        ko_raise_IndexError(KO_ERROR_TEXT("full"));
    }
    self->items[new_i_get] = arg;
    self->i_get = new_i_get;
    if (self->i_get == self->i_put) {
        // Full: the rightmost item is dropped.
        self->i_put = self->i_put == 0 ? self->alloc - 1 : self->i_put - 1;
        self->items[self->i_put] = KO_OBJ_NULL;
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

// Items are added one at a time, so those appended before an exception stay in the deque.
static ko_obj_t deque_extend(ko_obj_t self_in, ko_obj_t arg_in) {
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(arg_in, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        ko_obj_deque_append(self_in, item);
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);

static ko_obj_t deque_pop(ko_obj_t self_in) {
    ko_obj_deque_t *self = as_deque(self_in);
    if (self->i_get == self->i_put) {
        ko_raise_IndexError(KO_ERROR_TEXT("empty"));
    }
    // i_put is one past the last item, so it steps back first and then names the item to return.
    self->i_put = self->i_put == 0 ? self->alloc - 1 : self->i_put - 1;
    ko_obj_t ret = self->items[self->i_put];
    self->items[self->i_put] = KO_OBJ_NULL;
    return ret;
}
static KO_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

static ko_obj_t deque_popleft(ko_obj_t self_in) {
    ko_obj_deque_t *self = as_deque(self_in);
    if (self->i_get == self->i_put) {
        ko_raise_IndexError(KO_ERROR_TEXT("empty"));
    }
    ko_obj_t ret = self->items[self->i_get];
    // Clearing the slot drops the ring's reference to the item, so it does not keep the object
    // alive, and gives a running iterator its end mark.
    self->items[self->i_get] = KO_OBJ_NULL;
    if (++self->i_get == self->alloc) {
        self->i_get = 0;
    }
    return ret;
}
static KO_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

static ko_obj_t deque_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_deque_t *self = as_deque(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->i_get != self->i_put);
        case KO_UNARY_OP_LEN:
            return ko_obj_new_int_from_uint((ko_uint_t)deque_len(self));
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t deque_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    // The value argument selects the operation: null deletes, KO_OBJ_SENTINEL loads, and other
    // values are stored.
    if (value == KO_OBJ_NULL) {
        return KO_OBJ_NULL;  // deleting items is not supported
    }
    ko_obj_deque_t *self = as_deque(self_in);
    size_t i = ko_get_index(self->base.type, deque_len(self), index, false);
    // i < len < alloc, so one subtraction brings the sum back into the ring.
    size_t pos = self->i_get + i;
    if (pos >= self->alloc) {
        pos -= self->alloc;
    }
    if (value == KO_OBJ_SENTINEL) {
        return self->items[pos];
    }
    self->items[pos] = value;
    return ko_const_none;
}

static ko_obj_t deque_it_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_index_iter_t *it = (ko_obj_polymorph_index_iter_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_deque_t *d = as_deque(it->obj);
    // cur is a ring slot, not an index from the left, and i_put is read afresh on each step, so
    // items appended on the right during iteration can still be reached.
    if (it->cur == d->i_put || it->cur >= d->alloc) {
        return KO_OBJ_STOP_ITERATION;
    }
    ko_obj_t item = d->items[it->cur];  // null (the end) if popped under the iterator
    if (++it->cur == d->alloc) {
        it->cur = 0;
    }
    return item;
}

static ko_obj_t deque_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    return ko_obj_new_polymorph_index_iter(deque_it_iternext, self_in, as_deque(self_in)->i_get, iter_buf);
}

static const ko_rom_map_elem_t deque_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_append), KO_ROM_PTR(&deque_append_obj)},
    {KO_ROM_QSTR(KO_QSTR_appendleft), KO_ROM_PTR(&deque_appendleft_obj)},
    {KO_ROM_QSTR(KO_QSTR_extend), KO_ROM_PTR(&deque_extend_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&deque_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_popleft), KO_ROM_PTR(&deque_popleft_obj)},
};
static KO_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

// The flag marks the iter slot as holding a function that creates an iterator, not one that steps
// it; the cast to a plain pointer hides that difference.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_deque, KO_QSTR_deque, KO_TYPE_FLAG_ITER_IS_GETITER,
    make_new, deque_make_new,
    unary_op, deque_unary_op,
    subscr, deque_subscr,
    iter, (const void *)deque_getiter,
    locals_dict, &deque_locals_dict);
