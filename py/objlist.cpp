// The list type: storage growth and shrinking, methods, operators, slicing, the quicksort and
// the iterator. Loops that call user code re-read the item array, which that code may move.
#include "py/objlist.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objpolyiter.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Used by native_list to reach the list record behind an object whose exact type is not list.
ko_obj_t ko_obj_cast_to_native_base(ko_obj_t self_in, ko_const_obj_t native_type);

// Smallest capacity given to a new or cleared list. It must not be zero, because appending grows
// the array by doubling its capacity.
static constexpr size_t LIST_MIN_ALLOC = 4;

// Gives the list record for a list or an instance of a class derived from it. The exact-type test
// keeps plain lists off the slower cast. The record may be a different object from o, so code that
// must return the original object keeps the handle it was given.
static ko_obj_list_t *native_list(ko_obj_t o) {
    if (!ko_obj_is_exact_type(o, &ko_type_list)) {
        o = ko_obj_cast_to_native_base(o, &ko_type_list);
    }
    return (ko_obj_list_t *)KO_OBJ_TO_PTR(o);
}

// Sets up a record whose storage the caller provides. Capacity is n but at least the minimum: n =
// 0 gives 4 slots and n = 9 gives 9. The length is n straight away, so the caller has to fill
// those slots before anyone reads them.
void ko_obj_list_init(ko_obj_list_t *o, size_t n) {
    o->base.type = &ko_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new(ko_obj_t, o->alloc);  // heap memory comes zeroed: every slot is null
}

// Copies the item references, not the items. With items null the list has length n but null slots,
// which the caller must fill before the list is used, as the add and multiply operators do.
ko_obj_t ko_obj_new_list(size_t n, const ko_obj_t *items) {
    ko_obj_list_t *o = ko_obj_malloc(ko_obj_list_t, &ko_type_list);
    ko_obj_list_init(o, n);
    if (items != nullptr) {
        std::memcpy(o->items, items, n * sizeof(ko_obj_t));
    }
    return KO_OBJ_FROM_PTR(o);
}

// Expects a plain list record, since no cast is made. The pointer handed out is the live array and
// goes stale once an operation reallocates it.
void ko_obj_list_get(ko_obj_t self_in, size_t *len, ko_obj_t **items) {
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

void ko_obj_list_set_len(ko_obj_t self_in, size_t len) {
    // Only for shrinking a list that the caller filled itself.
    ko_obj_list_t *self = (ko_obj_list_t *)KO_OBJ_TO_PTR(self_in);
    // Just the length changes: the capacity and the slots beyond the new length are left as they
    // are.
    self->len = len;
}

void ko_obj_list_store(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    ko_obj_list_t *self = native_list(self_in);
    // ko_get_index is the sole range check here, as its result is used directly to address the
    // array.
    size_t i = ko_get_index(self->base.type, self->len, index, false);
    self->items[i] = value;
}

// Doubles the capacity when the array is full, for example from 4 to 8, so a long run of appends
// reallocates rarely. The array may move, which makes item pointers taken before the call invalid.
ko_obj_t ko_obj_list_append(ko_obj_t self_in, ko_obj_t arg) {
    ko_obj_list_t *self = native_list(self_in);
    if (self->len >= self->alloc) {
        size_t new_alloc = self->alloc * 2;
        self->items = m_renew(ko_obj_t, self->items, self->alloc, new_alloc);
        // Clears just the added slots, keeping unused slots null. This needs the old capacity, so
        // alloc is updated afterwards.
        std::memset(self->items + self->alloc, 0, (new_alloc - self->alloc) * sizeof(ko_obj_t));
        self->alloc = new_alloc;
    }
    self->items[self->len++] = arg;
    return ko_const_none;
}

// A plain list is appended as one block, and anything else is iterated and appended item by item.
// If that iteration raises, the items added so far stay in the list.
static ko_obj_t list_extend(ko_obj_t self_in, ko_obj_t arg_in) {
    ko_obj_list_t *self = native_list(self_in);
    if (ko_obj_is_exact_type(arg_in, &ko_type_list)) {
        ko_obj_list_t *arg = (ko_obj_list_t *)KO_OBJ_TO_PTR(arg_in);
        size_t arg_len = arg->len;  // read before growing: arg may be self
        if (self->len + arg_len > self->alloc) {
            // Grows to the needed length plus four spare slots: 4 items extended by 3 in an array
            // of 4 give a capacity of 11.
            size_t new_alloc = self->len + arg_len + 4;
            self->items = m_renew(ko_obj_t, self->items, self->alloc, new_alloc);
            std::memset(self->items + self->alloc, 0, (new_alloc - self->alloc) * sizeof(ko_obj_t));
            self->alloc = new_alloc;
        }
        // arg->items is read after the growth on purpose. When a list extends itself, arg and self
        // are one record and the array may just have moved.
        std::memmove(self->items + self->len, arg->items, arg_len * sizeof(ko_obj_t));
        self->len += arg_len;
    } else {
        // Storage for the iterator on the stack, so iter must not be kept beyond this block.
        ko_obj_iter_buf_t iter_buf;
        ko_obj_t iter = ko_getiter(arg_in, &iter_buf);
        ko_obj_t item;
        while ((item = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
            ko_obj_list_append(self_in, item);
        }
    }
    return ko_const_none;
}

// Removes and returns one item; index must be below the length, as it is not checked here.
// Removing index 1 from [a, b, c, d] first lowers the length to 3, then moves 3 - 1 = 2 items down
// and clears slot 3.
ko_obj_t ko_obj_list_pop_at(ko_obj_t self_in, size_t index) {
    ko_obj_list_t *self = native_list(self_in);
    ko_obj_t ret = self->items[index];
    self->len -= 1;
    std::memmove(self->items + index, self->items + index + 1,
                 (self->len - index) * sizeof(ko_obj_t));
    self->items[self->len] = KO_OBJ_NULL;  // the collector must not see the moved-out item
    // Halves the array once less than half of it is used. With capacity 8, four items keep it and
    // three shrink it to 4, which still leaves a free slot for the next append. An odd capacity
    // rounds down, so 5 can become 2, below the usual minimum but never 0.
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        self->items = m_renew(ko_obj_t, self->items, self->alloc, self->alloc / 2);
        self->alloc /= 2;
    }
    return ret;
}

// args[0] is the list and args[1], if given, the index. Without an index, -1 selects the last
// item.
static ko_obj_t list_pop(size_t n_args, const ko_obj_t *args) {
    ko_obj_list_t *self = native_list(args[0]);
    // Tested before the index is resolved, so an empty list gets its own message instead of an
    // index error.
    if (self->len == 0) {
        ko_raise_IndexError_varg(KO_ERROR_TEXT("pop from empty %q"), (qstr)KO_QSTR_list);
    }
    size_t index = ko_get_index(self->base.type, self->len,
                                n_args == 1 ? KO_OBJ_NEW_SMALL_INT(-1) : args[1], false);
    return ko_obj_list_pop_at(args[0], index);
}

// Entry for C++ callers: a null index means the last item and is turned into the one-argument form
// of list_pop.
ko_obj_t ko_obj_list_pop(ko_obj_t self_in, ko_obj_t index) {
    ko_obj_t args[2] = {self_in, index};
    return list_pop(index == KO_OBJ_NULL ? 1 : 2, args);
}

ko_obj_t ko_obj_list_clear(ko_obj_t self_in) {
    ko_obj_list_t *self = native_list(self_in);
    self->len = 0;
    // Usually shrinks the array, but may also enlarge it when earlier pops have left fewer than 4
    // slots.
    self->items = m_renew(ko_obj_t, self->items, self->alloc, LIST_MIN_ALLOC);
    self->alloc = LIST_MIN_ALLOC;
    // The old items are still in the kept slots, so they are cleared to let the collector drop
    // them.
    std::memset(self->items, 0, LIST_MIN_ALLOC * sizeof(ko_obj_t));
    return ko_const_none;
}

// A shallow copy: both lists refer to the same items. The result is a plain list even when self
// belongs to a derived class.
static ko_obj_t list_copy(ko_obj_t self_in) {
    ko_obj_list_t *self = native_list(self_in);
    return ko_obj_new_list(self->len, self->items);
}

// Equality may run user code that changes the list, so the bound and the array are re-read on
// every step.
static size_t list_find(ko_obj_list_t *self, ko_obj_t value, size_t start, size_t stop) {
    for (size_t i = start; i < stop && i < self->len; i++) {
        if (ko_obj_equal(self->items[i], value)) {
            return i;
        }
    }
    // The largest size_t value means not found. list_index and ko_obj_list_remove test for exactly
    // this value.
    return (size_t)-1;
}

// Equality may run user code here too, so the length and the array are read again for each item.
static ko_obj_t list_count(ko_obj_t self_in, ko_obj_t value) {
    ko_obj_list_t *self = native_list(self_in);
    size_t count = 0;
    for (size_t i = 0; i < self->len; i++) {
        if (ko_obj_equal(self->items[i], value)) {
            count++;
        }
    }
    return KO_OBJ_NEW_SMALL_INT((ko_int_t)count);
}

// n_args counts the list itself: args[1] is the value, args[2] an optional start and args[3] an
// optional stop. A start at or past the stop searches nothing and ends in the same ValueError as a
// missing value.
static ko_obj_t list_index(size_t n_args, const ko_obj_t *args) {
    ko_obj_list_t *self = native_list(args[0]);
    size_t start = 0, stop = self->len;
    if (n_args >= 3) {
        start = ko_get_index(self->base.type, self->len, args[2], true);
        if (n_args >= 4) {
            stop = ko_get_index(self->base.type, self->len, args[3], true);
        }
    }
    size_t i = list_find(self, args[1], start, stop);
    if (i == (size_t)-1) {
        ko_raise_ValueError(KO_ERROR_TEXT("object not in sequence"));
    }
    return KO_OBJ_NEW_SMALL_INT((ko_int_t)i);
}

// An out-of-range index is clamped instead of raising. In a list of 3, index -1 becomes 2, index
// -5 becomes -2 and then 0, and index 9 becomes 3, which appends.
ko_obj_t ko_obj_list_insert(ko_obj_t self_in, ko_obj_t idx, ko_obj_t obj) {
    ko_obj_list_t *self = native_list(self_in);
    // The index is an integer in practice; a non-integer raises the usual conversion error.
    long long index = ko_obj_get_int(idx);
    // Read after the index conversion, so it is the length from just before the insertion.
    long long len = (long long)self->len;
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    }
    if (index > len) {
        index = len;
    }
    // Appending a placeholder leaves growth to the append code. The array may move here, so the
    // loop below goes through self->items rather than a saved pointer.
    ko_obj_list_append(self_in, ko_const_none);
    // Runs from the end downwards so that each item is copied before its slot is overwritten.
    // Inserting at 1 in a list of 3 copies slot 2 to 3, then 1 to 2.
    for (long long i = len; i > index; i--) {
        self->items[i] = self->items[i - 1];
    }
    self->items[index] = obj;
    return ko_const_none;
}

// Removes the first match and leaves later equal items in place. ValueError is raised when there
// is none.
ko_obj_t ko_obj_list_remove(ko_obj_t self_in, ko_obj_t value) {
    ko_obj_list_t *self = native_list(self_in);
    size_t i = list_find(self, value, 0, self->len);
    if (i == (size_t)-1) {
        ko_raise_ValueError(KO_ERROR_TEXT("object not in sequence"));
    }
    ko_obj_list_pop_at(KO_OBJ_FROM_PTR(self), i);
    return ko_const_none;
}

static ko_obj_t list_reverse(ko_obj_t self_in) {
    ko_obj_list_t *self = native_list(self_in);
    // Besides skipping needless work, this keeps len - 1 from wrapping round to a huge index on an
    // empty list.
    if (self->len > 1) {
        for (size_t a = 0, b = self->len - 1; a < b; a++, b--) {
            ko_obj_t t = self->items[a];
            self->items[a] = self->items[b];
            self->items[b] = t;
        }
    }
    return ko_const_none;
}

// ---- Sorting ---------------------------------------------------------------------------------

// KEY says how keys are found: SORT_KEY_NONE (the items themselves: the common sort without a key
// is compiled without the test in every comparison), SORT_KEY_CALL (through the key's call slot)
// or SORT_KEY_BC (a plain one-parameter bytecode function, whose frame shape is read once).
enum sort_key_kind_t { SORT_KEY_NONE, SORT_KEY_CALL, SORT_KEY_BC };

// The key function and its type's call slot, looked up once per sort.
struct sort_key_fn_t {
    ko_obj_t fn;
    ko_call_fun_t call;
    ko_fun_bc_call1_t bc;
};

// The call slot of a key object that has none: the general call raises the usual error.
static ko_obj_t call_uncallable_key(ko_obj_t fn, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    return ko_call_function_n_kw(fn, n_args, n_kw, args);
}

template <sort_key_kind_t KEY>
static inline ko_obj_t sort_key(const sort_key_fn_t *key_fn, ko_obj_t item) {
    if constexpr (KEY == SORT_KEY_BC) {
        return ko_fun_bc_call1(&key_fn->bc, item);
    } else if constexpr (KEY == SORT_KEY_CALL) {
        return key_fn->call(key_fn->fn, 1, 0, &item);
    } else {
        (void)key_fn;
        return item;
    }
}

// Whether LESS(a, b) gives the expected result (want_obj, the object the LESS test must answer;
// want, whether that is True). Two small ints compare as their words (the tag bit is below the
// value); two exact tuples go straight to the sequence comparison ko_binary_op would reach; any
// other pair takes ko_binary_op's path, whose answer must be want_obj itself.
static inline bool sort_less_is(ko_obj_t a, ko_obj_t b, bool want, ko_obj_t want_obj) {
    if ((ko_obj_word(a) & ko_obj_word(b) & 1) != 0) {
        return ((ko_int_t)ko_obj_word(a) < (ko_int_t)ko_obj_word(b)) == want;
    }
    if (ko_obj_is_exact_type(a, &ko_type_tuple) && ko_obj_is_exact_type(b, &ko_type_tuple)) {
        const ko_obj_tuple_t *x = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(a);
        const ko_obj_tuple_t *y = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(b);
        return ko_seq_cmp_objs(KO_BINARY_OP_LESS, x->items, x->len, y->items, y->len) == want;
    }
    return ko_binary_op_order(KO_BINARY_OP_LESS, a, b) == want_obj;
}

// The partition scans of a sort without a key function around a small-int pivot v: an item that
// is a small int too is ordered against it by its word alone, anything else as sort_less_is
// orders it. WANT is the expected result of the LESS test. Each returns the cursor it stopped at.
template <bool WANT>
static ko_int_t sort_scan_up_small(const ko_obj_t *items, ko_int_t h, ko_int_t t, ko_obj_t v,
                                   ko_obj_t binop_less_result) {
    const ko_int_t vw = (ko_int_t)ko_obj_word(v);
    while (++h < t) {
        ko_obj_t x = items[h];
        if ((ko_obj_word(x) & 1) != 0 ? ((ko_int_t)ko_obj_word(x) < vw) != WANT
                                      : !sort_less_is(x, v, WANT, binop_less_result)) {
            break;
        }
    }
    return h;
}

template <bool WANT>
static ko_int_t sort_scan_down_small(const ko_obj_t *items, ko_int_t h, ko_int_t t, ko_obj_t v,
                                     ko_obj_t binop_less_result) {
    const ko_int_t vw = (ko_int_t)ko_obj_word(v);
    while (h < --t) {
        ko_obj_t x = items[t];
        if ((ko_obj_word(x) & 1) != 0 ? (vw < (ko_int_t)ko_obj_word(x)) != WANT
                                      : !sort_less_is(v, x, WANT, binop_less_result)) {
            break;
        }
    }
    return t;
}

// Quicksort on [head, tail], recursing into the smaller side so the depth stays logarithmic.
// The partition cursors are advanced before they are read, so nothing outside the range is
// ever touched.
template <sort_key_kind_t KEY>
static void sort_range(ko_obj_t *items, ko_int_t head, ko_int_t tail, const sort_key_fn_t *key_fn,
                       ko_obj_t binop_less_result) {
    ko_cstack_check();
    const bool want = binop_less_result == ko_const_true;
    while (tail - head >= 1) {
        ko_obj_t v = sort_key<KEY>(key_fn, items[tail]);
        ko_int_t h = head - 1;
        ko_int_t t = tail;
        // Without a key, a small-int pivot (the common sort of numbers) has scans of its own.
        const bool small_pivot = KEY == SORT_KEY_NONE && KO_OBJ_IS_SMALL_INT(v);
        for (;;) {
            if (small_pivot) {
                h = want ? sort_scan_up_small<true>(items, h, t, v, binop_less_result)
                         : sort_scan_up_small<false>(items, h, t, v, binop_less_result);
                t = want ? sort_scan_down_small<true>(items, h, t, v, binop_less_result)
                         : sort_scan_down_small<false>(items, h, t, v, binop_less_result);
            } else {
                while (++h < t &&
                       sort_less_is(sort_key<KEY>(key_fn, items[h]), v, want, binop_less_result)) {
                }
                while (h < --t &&
                       sort_less_is(v, sort_key<KEY>(key_fn, items[t]), want, binop_less_result)) {
                }
            }
            if (h >= t) {
                break;
            }
            ko_obj_t x = items[h];
            items[h] = items[t];
            items[t] = x;
        }
        ko_obj_t x = items[h];
        items[h] = items[tail];
        items[tail] = x;
        if (t - head < tail - h - 1) {
            sort_range<KEY>(items, head, t, key_fn, binop_less_result);
            head = h + 1;
        } else {
            sort_range<KEY>(items, h + 1, tail, key_fn, binop_less_result);
            tail = t;
        }
    }
}

// The array being sorted is detached from the list while key functions and comparisons run, so
// user code that changes the list cannot move it under the sort. The array is put back whether
// the sort ends or raises; a change made meanwhile is reported.
static void list_sort_impl(ko_obj_list_t *self, ko_obj_t key_fn, bool reverse) {
    if (self->len < 2) {
        return;
    }
    ko_obj_t *stand_in = m_new0(ko_obj_t, LIST_MIN_ALLOC);
    ko_obj_t *items = self->items;
    size_t len = self->len, alloc = self->alloc;
    self->items = stand_in;
    self->len = 0;
    self->alloc = LIST_MIN_ALLOC;
    nlr_buf_t nlr;
    volatile bool raised = false;
    if (nlr_push(&nlr) == 0) {
        if (key_fn == ko_const_none) {
            sort_range<SORT_KEY_NONE>(items, 0, (ko_int_t)len - 1, nullptr,
                                      ko_obj_new_bool(!reverse));
        } else {
            sort_key_fn_t key;
            if (ko_fun_bc_call1_prepare(&key.bc, key_fn)) {
                sort_range<SORT_KEY_BC>(items, 0, (ko_int_t)len - 1, &key, ko_obj_new_bool(!reverse));
            } else {
                const ko_obj_type_t *type = ko_obj_get_type(key_fn);
                key.fn = key_fn;
                key.call = KO_OBJ_TYPE_HAS_SLOT(type, call) ? KO_OBJ_TYPE_GET_SLOT(type, call)
                                                            : call_uncallable_key;
                sort_range<SORT_KEY_CALL>(items, 0, (ko_int_t)len - 1, &key,
                                          ko_obj_new_bool(!reverse));
            }
        }
        nlr_pop();
    } else {
        raised = true;
    }
    bool modified = self->len != 0;
    self->items = items;
    self->len = len;
    self->alloc = alloc;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
    if (modified) {
        ko_raise_ValueError(KO_ERROR_TEXT("list modified during sort"));
    }
}

// pos_args[0] is the list itself and is left out of the parsing. Both options are keyword-only,
// and key=None means the same as giving no key.
ko_obj_t ko_obj_list_sort(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_key, ARG_reverse };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_rom_obj = ko_const_none}},
        {KO_QSTR_reverse, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    list_sort_impl(native_list(pos_args[0]), args[ARG_key].u_obj, args[ARG_reverse].u_bool);
    return ko_const_none;
}

// ---- Slots ------------------------------------------------------------------------------------

static void list_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    ko_obj_list_t *o = native_list(o_in);
    const char *item_sep = ", ";
    // The cast is valid because JSON printing supplies the extended print record that carries the
    // separators. In the other modes print may be a plain record.
    if (kind == PRINT_JSON) {
        item_sep = ((const ko_print_ext_t *)print)->item_separator;
    } else {
        // Items are shown in repr form even when the list is printed with str, so strings inside a
        // list keep their quotes.
        kind = PRINT_REPR;
    }
    ko_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ko_print_str(print, item_sep);
        }
        ko_obj_print_helper(print, o->items[i], kind);
    }
    ko_print_str(print, "]");
}

// Starts from an empty list and lets list_extend choose between the block copy and iteration. The
// result is a plain list whatever type was passed.
static ko_obj_t list_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                              const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    if (n_args == 1) {
        list_extend(list, args[0]);
    }
    return list;
}

static ko_obj_t list_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_list_t *self = native_list(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->len != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)self->len);
        default:
            // Null reports that the list does not implement the operator.
            return KO_OBJ_NULL;
    }
}

// Lexicographic comparison that re-reads both arrays after each element comparison, which may
// run user code that changes either list.
static bool list_cmp(ko_binary_op_t op, ko_obj_list_t *a, ko_obj_list_t *b) {
    if (op == KO_BINARY_OP_EQUAL && a->len != b->len) {
        return false;
    }
    // a < b is the same as b > a, so swapping the operands leaves equality, greater and
    // greater-or-equal to handle below. [1, 5] < [2] becomes [2] > [1, 5].
    if (op == KO_BINARY_OP_LESS || op == KO_BINARY_OP_LESS_EQUAL) {
        ko_obj_list_t *t = a;
        a = b;
        b = t;
        op = op == KO_BINARY_OP_LESS ? KO_BINARY_OP_MORE : KO_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0; i < a->len && i < b->len; i++) {
        ko_obj_t x = a->items[i], y = b->items[i];
        if (ko_seq_items_equal(x, y)) {
            continue;
        }
        if (op == KO_BINARY_OP_EQUAL) {
            return false;
        }
        // The first pair that differs decides the order, whatever follows it: in the example above
        // 2 > 1 settles it. A result other than True counts as false.
        return ko_binary_op_order(op, x, y) == ko_const_true;
    }
    if (a->len != b->len) {
        return a->len > b->len;
    }
    // Neither items nor lengths differ, so equality and greater-or-equal hold and strictly greater
    // does not.
    return op != KO_BINARY_OP_MORE;
}

// Returns null for an operator or right operand it does not handle. Add and multiply build a new
// plain list, while in-place add changes the left one.
static ko_obj_t list_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs) {
    ko_obj_list_t *lhs = native_list(lhs_in);
    switch (op) {
        case KO_BINARY_OP_ADD: {
            if (!ko_obj_is_exact_type(rhs, &ko_type_list)) {
                return KO_OBJ_NULL;
            }
            ko_obj_list_t *p = (ko_obj_list_t *)KO_OBJ_TO_PTR(rhs);
            size_t n = lhs->len + p->len;
            // Created with null slots, which the two copies below fill completely: the left items
            // first, then the right ones.
            ko_obj_list_t *s = (ko_obj_list_t *)KO_OBJ_TO_PTR(ko_obj_new_list(n, nullptr));
            std::memcpy(s->items, lhs->items, lhs->len * sizeof(ko_obj_t));
            std::memcpy(s->items + lhs->len, p->items, p->len * sizeof(ko_obj_t));
            return KO_OBJ_FROM_PTR(s);
        }
        // Accepts any iterable, unlike plain add, which wants a list. It returns lhs_in rather
        // than the native record, so an instance of a derived class keeps its identity.
        case KO_BINARY_OP_INPLACE_ADD:
            list_extend(lhs_in, rhs);
            return lhs_in;
        case KO_BINARY_OP_MULTIPLY: {
            ko_int_t n;
            if (!ko_obj_get_int_maybe(rhs, &n)) {
                return KO_OBJ_NULL;
            }
            // A negative count acts like zero and gives an empty list.
            if (n < 0) {
                n = 0;
            }
            size_t new_len = ko_seq_multiply_len(lhs->len, (size_t)n);
            ko_obj_list_t *s = (ko_obj_list_t *)KO_OBJ_TO_PTR(ko_obj_new_list(new_len, nullptr));
            ko_seq_multiply(lhs->items, sizeof(ko_obj_t), lhs->len, (size_t)n, s->items);
            return KO_OBJ_FROM_PTR(s);
        }
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_MORE_EQUAL: {
            if (!ko_obj_is_exact_type(rhs, &ko_type_list)) {
                // Comparing for equality with something that is not a plain list gives False,
                // while the ordering operators report that they are unsupported.
                return op == KO_BINARY_OP_EQUAL ? ko_const_false : KO_OBJ_NULL;
            }
            return ko_obj_new_bool(list_cmp(op, lhs, (ko_obj_list_t *)KO_OBJ_TO_PTR(rhs)));
        }
        default:
            return KO_OBJ_NULL;
    }
}

// Slice assignment with step 1. The value's items are copied out first: the value may be this
// very list, whose array moves when it grows.
static void list_store_slice(ko_obj_list_t *self, ko_obj_t index, ko_obj_t value) {
    ko_bound_slice_t slice;
    if (!ko_seq_get_fast_slice_indexes(self->len, index, &slice)) {
        ko_raise_NotImplementedError(nullptr);
    }
    size_t value_len;
    ko_obj_t *value_items;
    ko_obj_get_array(value, &value_len, &value_items);
    ko_obj_t *src = value_items;
    ko_obj_t *copy = nullptr;
    if (value_len > 0 && value == KO_OBJ_FROM_PTR(self)) {
        copy = m_new(ko_obj_t, value_len);
        std::memcpy(copy, value_items, value_len * sizeof(ko_obj_t));
        src = copy;
    }
    size_t start = (size_t)slice.start, stop = (size_t)slice.stop;
    // Change in length, computed signed because it may be negative. Replacing items 1 to 3 of a
    // 5-item list with one item gives 1 - 3 = -2.
    long long adj = (long long)value_len - (long long)(stop - start);
    if (adj <= 0) {
        // The value is no longer than the range it replaces, so writing it first cannot reach the
        // tail that is moved next.
        std::memmove(self->items + start, src, value_len * sizeof(ko_obj_t));
        std::memmove(self->items + start + value_len, self->items + stop,
                     (self->len - stop) * sizeof(ko_obj_t));
        // A negative adj wraps when cast, but unsigned addition brings it back: 5 plus -2 gives 3.
        // The two slots freed at the end are then cleared.
        size_t new_len = self->len + (size_t)adj;
        std::memset(self->items + new_len, 0, (self->len - new_len) * sizeof(ko_obj_t));
        self->len = new_len;
    } else {
        size_t new_len = self->len + (size_t)adj;
        // Grows to exactly the new length. The moves below fill each slot up to it, so nothing
        // needs clearing as it does after an append.
        if (self->alloc < new_len) {
            self->items = m_renew(ko_obj_t, self->items, self->alloc, new_len);
            self->alloc = new_len;
        }
        // The tail must move before the value is written, or the longer value would overwrite it.
        // Replacing item 1 of [a, b, c] with three items first moves c from slot 2 to slot 4, then
        // fills slots 1 to 3.
        std::memmove(self->items + start + value_len, self->items + stop,
                     (self->len - stop) * sizeof(ko_obj_t));
        std::memmove(self->items + start, src, value_len * sizeof(ko_obj_t));
        self->len = new_len;
    }
    if (copy != nullptr) {
        m_del(ko_obj_t, copy, value_len);
    }
}

// Serves three operations, chosen by value: null deletes, the sentinel loads, and any other object
// is stored.
static ko_obj_t list_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    ko_obj_list_t *self = native_list(self_in);
    if (KO_OBJ_IS_SMALL_INT(index) && value != KO_OBJ_NULL) {
        // Loading or storing at an in-range small-int index, the common case, needs none of the
        // general index checks; anything else takes the full path and its errors.
        ko_int_t i = KO_OBJ_SMALL_INT_VALUE(index);
        if (i < 0) {
            // Counts a negative index from the end: -1 in a list of 3 becomes 2. Just the local i
            // changes, so the general path below still sees the index as the caller gave it.
            i += (ko_int_t)self->len;
        }
        if (i >= 0 && (size_t)i < self->len) {
            if (value == KO_OBJ_SENTINEL) {
                return self->items[i];
            }
            self->items[i] = value;
            return ko_const_none;
        }
    }
    bool is_slice = ko_obj_is_type(index, &ko_type_slice);
    if (value == KO_OBJ_NULL) {
        if (is_slice) {
            // Deleting a slice is the same as assigning an empty sequence to it.
            list_store_slice(self, index, ko_const_empty_tuple);
        } else {
            size_t i = ko_get_index(self->base.type, self->len, index, false);
            ko_obj_list_pop_at(KO_OBJ_FROM_PTR(self), i);
        }
        return ko_const_none;
    }
    if (value == KO_OBJ_SENTINEL) {
        if (is_slice) {
            ko_bound_slice_t slice;
            if (!ko_seq_get_fast_slice_indexes(self->len, index, &slice)) {
                // Slices that are not one contiguous run are picked out item by item here. Loading
                // supports them, whereas storing and deleting raise NotImplementedError.
                return ko_seq_extract_slice(self->items, &slice);
            }
            // Copies the run into a new list, so later changes to either list's slots do not show
            // in the other.
            return ko_obj_new_list((size_t)(slice.stop - slice.start), self->items + slice.start);
        }
        size_t i = ko_get_index(self->base.type, self->len, index, false);
        return self->items[i];
    }
    if (is_slice) {
        list_store_slice(self, index, value);
    } else {
        ko_obj_list_store(KO_OBJ_FROM_PTR(self), index, value);
    }
    return ko_const_none;
}

// The iterator re-reads the list's length on every step, so it sees appends made while looping.
static ko_obj_t list_it_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_index_iter_t *self = (ko_obj_polymorph_index_iter_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_list_t *list = (ko_obj_list_t *)KO_OBJ_TO_PTR(self->obj);
    if (self->cur < list->len) {
        // The position advances only when an item is delivered. An iterator that has reached the
        // end therefore resumes if the list grows afterwards, and it simply stops if the list has
        // shrunk below its position.
        return list->items[self->cur++];
    }
    return KO_OBJ_STOP_ITERATION;
}

static ko_obj_t list_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    // Stores the native record, not the original object, because list_it_iternext casts it
    // straight to a list without any check.
    return ko_obj_new_polymorph_index_iter(list_it_iternext, KO_OBJ_FROM_PTR(native_list(o_in)), 0,
                                           iter_buf);
}

static KO_DEFINE_CONST_FUN_OBJ_2(list_append_obj, ko_obj_list_append);
static KO_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, ko_obj_list_clear);
static KO_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);
static KO_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);
static KO_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);
// The argument limits count the list itself, so 2 to 4 means a value with an optional start and
// stop.
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);
static KO_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, ko_obj_list_insert);
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);
static KO_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, ko_obj_list_remove);
static KO_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);
// The single required positional argument is the list. The options arrive in the keyword map that
// ko_obj_list_sort parses.
static KO_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ko_obj_list_sort);

// Maps method names to the function objects above. A new list method needs both a function object
// and an entry here to be reachable from scripts.
static const ko_rom_map_elem_t list_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_append), KO_ROM_PTR(&list_append_obj)},
    {KO_ROM_QSTR(KO_QSTR_clear), KO_ROM_PTR(&list_clear_obj)},
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&list_copy_obj)},
    {KO_ROM_QSTR(KO_QSTR_count), KO_ROM_PTR(&list_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_extend), KO_ROM_PTR(&list_extend_obj)},
    {KO_ROM_QSTR(KO_QSTR_index), KO_ROM_PTR(&list_index_obj)},
    {KO_ROM_QSTR(KO_QSTR_insert), KO_ROM_PTR(&list_insert_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&list_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&list_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_reverse), KO_ROM_PTR(&list_reverse_obj)},
    {KO_ROM_QSTR(KO_QSTR_sort), KO_ROM_PTR(&list_sort_obj)},
};
static KO_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

// Subscription only reads a slice's three words and never keeps the slice, so x[a:b] may hand
// it a slice built on the interpreter's stack.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_list, KO_QSTR_list,
    KO_TYPE_FLAG_PRINT_JSON | KO_TYPE_FLAG_ACCEPTS_STACK_SLICE,
    make_new, list_make_new,
    print, list_print,
    unary_op, list_unary_op,
    binary_op, list_binary_op,
    subscr, list_subscr,
    iter, (const void *)list_getiter,
    locals_dict, &list_locals_dict);
