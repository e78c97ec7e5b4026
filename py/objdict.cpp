// The dict and OrderedDict types, dictionary views and their iterators: construction, update,
// access methods, operators and printing on top of the hash map.
#include "py/objdict.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Implements Python dictionaries on top of the hash map, with one set of functions serving both
// the plain and the ordered type. Methods first turn their object into the native record with
// native_dict, so instances of Python subclasses work too; writers such as store, delete and pop
// then call ko_ensure_not_fixed before they touch the map. Printing, comparison, merging and view
// iteration walk entries through dict_iter_next, with the cursor held by the caller. Views and
// iterators refer to the live dictionary rather than to a copy. Subscript syntax reaches get,
// store and delete through dict_subscr.
ko_obj_t ko_obj_cast_to_native_base(ko_obj_t self_in, ko_const_obj_t native_type);

// Recognises a native dictionary by its constructor slot instead of comparing types, so both type
// records at the end match because both name ko_obj_dict_make_new. A type given that constructor
// is then read with the ko_obj_dict_t layout by native_dict and dict_update_from, so it must
// really have that layout.
bool ko_obj_is_dict_or_ordereddict(ko_const_obj_t o) {
    // The pointer test has to come first: a small integer or an interned string carries its value
    // in the object word, and reading a type through it would be a wild access.
    return KO_OBJ_IS_OBJ(o) && o != nullptr &&
           KO_OBJ_TYPE_GET_SLOT_OR_NULL(((const ko_obj_base_t *)o)->type, make_new) ==
               ko_obj_dict_make_new;
}

// The native dictionary behind a dict, an OrderedDict or an instance of a subclass of either.
static ko_obj_dict_t *native_dict(ko_obj_t o) {
    // A native dictionary is used as it is. For other objects the native base is searched for,
    // first as a dict and, if that gives nothing, as an OrderedDict; the result is what the caller
    // may read as a ko_obj_dict_t.
    if (!ko_obj_is_dict_or_ordereddict(o)) {
        ko_obj_t n = ko_obj_cast_to_native_base(o, &ko_type_dict);
        if (n == KO_OBJ_NULL) {
            n = ko_obj_cast_to_native_base(o, &ko_type_ordereddict);
        }
        o = n;
    }
    return (ko_obj_dict_t *)KO_OBJ_TO_PTR(o);
}

// Writers call this before a lookup that may add or remove, because by then the table could
// already be altered. It does not return when the map is fixed, so callers need no result to test.
void ko_ensure_not_fixed(const ko_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        ko_raise_TypeError(nullptr);
    }
}

void ko_obj_dict_init(ko_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &ko_type_dict;
    ko_map_init(&dict->map, n_args);
}

// The count only sizes the table in advance. Zero is accepted and is what the constructor passes,
// since the map grows as keys are added.
ko_obj_t ko_obj_new_dict(size_t n_args) {
    ko_obj_dict_t *o = ko_obj_malloc(ko_obj_dict_t, &ko_type_dict);
    ko_obj_dict_init(o, n_args);
    return KO_OBJ_FROM_PTR(o);
}

size_t ko_obj_dict_len(ko_obj_t self_in) { return native_dict(self_in)->map.used; }

// Adds the key or overwrites its value: the lookup hands back the entry in both cases, and the
// value is written straight into it. The dictionary itself is returned, which dict_subscr ignores.
ko_obj_t ko_obj_dict_store(ko_obj_t self_in, ko_obj_t key, ko_obj_t value) {
    ko_obj_dict_t *self = native_dict(self_in);
    ko_ensure_not_fixed(self);
    ko_map_lookup(&self->map, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

// A missing key raises KeyError with the key object as its only argument, so the handler sees the
// key itself and not a message. Compare dict_get_helper, which yields a default instead.
ko_obj_t ko_obj_dict_get(ko_obj_t self_in, ko_obj_t index) {
    ko_obj_dict_t *self = native_dict(self_in);
    ko_map_elem_t *elem = ko_map_lookup(&self->map, index, KO_MAP_LOOKUP);
    if (elem == nullptr) {
        ko_raise_type_arg(&ko_type_KeyError, index);
    }
    return elem->value;
}

// The lookup both finds and removes the entry, so its result matters only as a sign that the key
// was there; null means nothing was removed and KeyError is raised.
ko_obj_t ko_obj_dict_delete(ko_obj_t self_in, ko_obj_t key) {
    ko_obj_dict_t *self = native_dict(self_in);
    ko_ensure_not_fixed(self);
    if (ko_map_lookup(&self->map, key, KO_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ko_raise_type_arg(&ko_type_KeyError, key);
    }
    return self_in;
}

// The next filled slot at or after *cur, or null at the end of the table.
static ko_map_elem_t *dict_iter_next(ko_obj_dict_t *dict, size_t *cur) {
    // The map is read afresh on each call and the cursor is a plain index, so a table reallocated
    // between two calls leaves no dangling pointer behind. The cursor must start at zero. With
    // alloc 8 and slots 1 and 5 filled, successive calls leave it at 2, 6 and 8, and the last
    // returns null.
    ko_map_t *map = &dict->map;
    // An ordered map keeps its entries packed at the front, so the walk may stop at used. A hashed
    // map has gaps anywhere in the table and has to be scanned up to alloc.
    size_t max = map->is_ordered ? map->used : map->alloc;
    for (size_t i = *cur; i < max; i++) {
        if (ko_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    *cur = max;
    return nullptr;
}

// Makes a shallow copy: the table is duplicated, but keys and values are the same objects. The
// result is a dict or an OrderedDict, so copying an instance of a Python subclass gives the native
// type, not the subclass.
ko_obj_t ko_obj_dict_copy(ko_obj_t self_in) {
    ko_obj_dict_t *self = native_dict(self_in);
    // The copy is sized by alloc and not by used, because the whole table is copied slot for slot
    // and hashed entries must stay at the positions they had.
    ko_obj_dict_t *other = (ko_obj_dict_t *)KO_OBJ_TO_PTR(ko_obj_new_dict(self->map.alloc));
    other->base.type = self->base.type == &ko_type_ordereddict ? &ko_type_ordereddict : &ko_type_dict;
    other->map.used = self->map.used;
    other->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    // The copy owns a writable table, so it must not inherit the fixed mark; copying a read-only
    // dictionary is the way to get one that can be changed.
    other->map.is_fixed = 0;
    other->map.is_ordered = self->map.is_ordered;
    ko_map_copy_table(&other->map, &self->map);
    return KO_OBJ_FROM_PTR(other);
}

// ---- Construction and update ---------------------------------------------------------------

static void dict_update_from(ko_obj_dict_t *self, ko_obj_t other) {
    // Merging a dictionary into itself changes nothing, and returning here avoids adding to the
    // table that is being walked.
    if (KO_OBJ_FROM_PTR(self) == other) {
        return;
    }
    // Native dictionaries are read directly from their map. Anything else, including an instance
    // of a Python subclass, goes to the iteration below and must yield key and value pairs.
    if (ko_obj_is_dict_or_ordereddict(other)) {
        ko_obj_dict_t *o = (ko_obj_dict_t *)KO_OBJ_TO_PTR(other);
        size_t cur = 0;
        ko_map_elem_t *elem;
        while ((elem = dict_iter_next(o, &cur)) != nullptr) {
            ko_map_lookup(&self->map, elem->key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem->value;
        }
        return;
    }
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(other, &iter_buf);
    ko_obj_t next;
    while ((next = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        // Each item must itself yield exactly two values. The third ko_iternext has to report the
        // end: a one-element item fails because value is the stop marker, and a three-element item
        // fails because the third call returns something. Pairs stored before a bad item stay in
        // the dictionary.
        ko_obj_t inner = ko_getiter(next, nullptr);
        ko_obj_t key = ko_iternext(inner);
        // An exhausted iterator is not asked again: when there is no key, the stop marker is
        // reused as the value, so an empty item ends in the same error.
        ko_obj_t value = key == KO_OBJ_STOP_ITERATION ? KO_OBJ_STOP_ITERATION : ko_iternext(inner);
        if (value == KO_OBJ_STOP_ITERATION || ko_iternext(inner) != KO_OBJ_STOP_ITERATION) {
            ko_raise_ValueError(KO_ERROR_TEXT("dict update sequence has wrong length"));
        }
        ko_map_lookup(&self->map, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
}

// Copies keyword arguments in, replacing values stored earlier under the same names. Null means
// that the call had no keywords. The loop covers alloc and skips empty slots, so it serves a
// hashed map as well as the packed table built by the constructor.
static void dict_update_kw(ko_obj_dict_t *self, ko_map_t *kw) {
    if (kw == nullptr) {
        return;
    }
    for (size_t i = 0; i < kw->alloc; i++) {
        if (ko_map_slot_is_filled(kw, i)) {
            ko_map_lookup(&self->map, kw->table[i].key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                kw->table[i].value;
        }
    }
}

static ko_obj_t dict_update(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs) {
    ko_obj_dict_t *self = native_dict(args[0]);
    ko_ensure_not_fixed(self);
    // The receiver is counted in n_args, so the limits 1 and 2 mean at most one positional source.
    ko_arg_check_num(n_args, 0, 1, 2, true);
    if (n_args == 2) {
        // The positional source goes in before the keywords, so update({'a': 1}, a=2) leaves a as
        // 2.
        dict_update_from(self, args[1]);
    }
    dict_update_kw(self, kwargs);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// Constructs both native types; type decides which. Its address also serves as the mark of a
// native dictionary in ko_obj_is_dict_or_ordereddict, so it must stay in the make_new slot of both
// types.
ko_obj_t ko_obj_dict_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                              const ko_obj_t *args) {
    ko_obj_t dict_out = ko_obj_new_dict(0);
    ko_obj_dict_t *dict = (ko_obj_dict_t *)KO_OBJ_TO_PTR(dict_out);
    dict->base.type = type;
    if (type == &ko_type_ordereddict) {
        // Has to be set before the first insertion, because it decides how entries are laid out
        // and how dict_iter_next walks them.
        dict->map.is_ordered = 1;
    }
    if (n_args > 0 || n_kw > 0) {
        ko_arg_check_num(n_args, 0, 0, 1, true);
        if (n_args == 1) {
            dict_update_from(dict, args[0]);
        }
        // The keyword pairs are viewed in place as a read-only map.
        ko_map_t kwargs;
        // Keywords follow the positional arguments as alternating keys and values. With n_args 1
        // and n_kw 2, args[0] is the source, args[1] and args[2] form the first pair, and args[3]
        // and args[4] the second. The view borrows the caller's array and is used only until
        // dict_update_kw returns.
        ko_map_init_fixed_table(&kwargs, n_kw, (const ko_rom_map_elem_t *)(args + n_args));
        dict_update_kw(dict, &kwargs);
    }
    return dict_out;
}

// ---- Access methods ----------------------------------------------------------------------------

enum dict_get_kind_t { DICT_GET, DICT_POP, DICT_SETDEFAULT };

// Shared body of get, pop and setdefault, which differ in the lookup they ask for and in what
// follows a miss. The caller's signature guarantees two or three arguments: the dictionary, the
// key and an optional default.
static ko_obj_t dict_get_helper(size_t n_args, const ko_obj_t *args, dict_get_kind_t kind) {
    ko_obj_dict_t *self = native_dict(args[0]);
    // Only get may work on a read-only dictionary. The setdefault path is refused even when the
    // key exists, since its lookup is of the adding kind.
    if (kind != DICT_GET) {
        ko_ensure_not_fixed(self);
    }
    ko_map_lookup_kind_t lk = kind == DICT_GET      ? KO_MAP_LOOKUP
                              : kind == DICT_POP    ? KO_MAP_LOOKUP_REMOVE_IF_FOUND
                                                    : KO_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    ko_map_elem_t *elem = ko_map_lookup(&self->map, args[1], lk);
    ko_obj_t value;
    // A miss shows up in two ways: null for get and pop, and for setdefault a freshly added entry
    // whose value is still null. The entry test must come first, as the value is read through it.
    if (elem == nullptr || elem->value == KO_OBJ_NULL) {
        // Without a default, pop raises KeyError with the key while get and setdefault fall back
        // to None.
        if (n_args == 2) {
            if (kind == DICT_POP) {
                ko_raise_type_arg(&ko_type_KeyError, args[1]);
            }
            value = ko_const_none;
        } else {
            value = args[2];
        }
        if (kind == DICT_SETDEFAULT) {
            // Completes the entry that the lookup added; left alone it would be a key with a null
            // value. Here elem cannot be null, because the adding lookup supplied it.
            elem->value = value;
        }
    } else {
        value = elem->value;
        if (kind == DICT_POP) {
            // The removed entry's slot is still readable here, so its value is taken first and
            // then cleared, which leaves no stale reference in the table.
            elem->value = KO_OBJ_NULL;
        }
    }
    return value;
}

static ko_obj_t dict_get(size_t n_args, const ko_obj_t *args) { return dict_get_helper(n_args, args, DICT_GET); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);
static ko_obj_t dict_pop(size_t n_args, const ko_obj_t *args) { return dict_get_helper(n_args, args, DICT_POP); }
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);
static ko_obj_t dict_setdefault(size_t n_args, const ko_obj_t *args) {
    return dict_get_helper(n_args, args, DICT_SETDEFAULT);
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

// Removes one pair and returns it as a tuple. An ordered dictionary gives up its newest entry, a
// hashed one the first filled slot in table order, which is unrelated to insertion order.
static ko_obj_t dict_popitem(ko_obj_t self_in) {
    ko_obj_dict_t *self = native_dict(self_in);
    ko_ensure_not_fixed(self);
    if (self->map.used == 0) {
        ko_raise_msg_varg(&ko_type_KeyError, KO_ERROR_TEXT("pop from empty %q"), (qstr)KO_QSTR_dict);
    }
    // Announces the key removal before the table is edited, because this method changes slots and
    // used by hand instead of going through a removing lookup.
    ko_map_key_set_changing(&self->map);
    ko_map_elem_t *elem;
    ko_obj_t items[2];
    if (self->map.is_ordered) {
        // Taking the last entry keeps the ordered table packed without moving anything: with used
        // at 3, slot 2 is emptied and used becomes 2.
        elem = &self->map.table[self->map.used - 1];
        items[0] = elem->key;
        items[1] = elem->value;
        self->map.used--;
        elem->key = KO_OBJ_NULL;
        elem->value = KO_OBJ_NULL;
    } else {
        size_t cur = 0;
        // Cannot be null, since used was checked to be non-zero above.
        elem = dict_iter_next(self, &cur);
        items[0] = elem->key;
        items[1] = elem->value;
        // The slot is marked deleted rather than merely emptied, so that probing for other keys
        // that collided with this one can continue past it. Key and value are saved first for the
        // tuple.
        ko_map_mark_deleted(&self->map, elem);
        self->map.used--;
    }
    return ko_obj_new_tuple(2, items);
}
static KO_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static ko_obj_t dict_clear(ko_obj_t self_in) {
    ko_obj_dict_t *self = native_dict(self_in);
    ko_ensure_not_fixed(self);
    ko_map_clear(&self->map);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);
static KO_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, ko_obj_dict_copy);

// Gives each key from the iterable the same value object, so a mutable value is shared by all
// entries. A repeated key simply stores the value again.
static ko_obj_t dict_fromkeys(size_t n_args, const ko_obj_t *args) {
    ko_obj_t iter = ko_getiter(args[1], nullptr);
    ko_obj_t value = n_args > 2 ? args[2] : ko_const_none;
    ko_obj_t len = ko_obj_len_maybe(args[1]);
    // The length only presizes the table. An iterable without a length, or with one that is not a
    // small integer, starts from zero and the table grows.
    size_t n = len != KO_OBJ_NULL && KO_OBJ_IS_SMALL_INT(len) ? (size_t)KO_OBJ_SMALL_INT_VALUE(len) : 0;
    ko_obj_t self_out = ko_obj_new_dict(n);
    ko_obj_dict_t *self = (ko_obj_dict_t *)KO_OBJ_TO_PTR(self_out);
    // Only the OrderedDict type itself selects an ordered result; any other receiver gets a plain
    // dict.
    if (args[0] == KO_OBJ_FROM_PTR(&ko_type_ordereddict)) {
        self->base.type = &ko_type_ordereddict;
        self->map.is_ordered = 1;
    }
    ko_obj_t next;
    while ((next = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        ko_map_lookup(&self->map, next, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return self_out;
}
static KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static const ko_obj_static_class_method_t dict_fromkeys_obj = {
    {&ko_type_classmethod}, KO_ROM_PTR(&dict_fromkeys_fun_obj)};

// Works by shifting entries in the packed table, which is why it insists on an ordered dictionary
// even though the method table is shared with dict.
static ko_obj_t dict_move_to_end(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_key, ARG_last };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_rom_obj = nullptr}},
        {KO_QSTR_last, KO_ARG_BOOL, {.u_bool = true}},
    };
    ko_obj_t self_in = pos_args[0];
    ko_arg_validate_type(self_in, &ko_type_ordereddict, KO_QSTR_self);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    ko_obj_dict_t *self = native_dict(self_in);
    ko_map_t *map = &self->map;
    ko_map_elem_t *elem = ko_map_lookup(map, args[ARG_key].u_obj, KO_MAP_LOOKUP);
    if (elem == nullptr) {
        ko_raise_type_arg(&ko_type_KeyError, args[ARG_key].u_obj);
    }
    // Saved by value, because the shift overwrites the slot elem points to.
    ko_map_elem_t entry = *elem;
    size_t pos = (size_t)(elem - map->table);
    if (args[ARG_last].u_bool) {
        // Closes the gap by moving later entries down one place. With used 4 and pos 1, slots 2
        // and 3 move to 1 and 2, and the saved entry goes into slot 3. For the last entry the
        // count is zero.
        std::memmove(&map->table[pos], &map->table[pos + 1], (map->used - pos - 1) * sizeof(ko_map_elem_t));
        map->table[map->used - 1] = entry;
    } else {
        // Opens slot 0 by moving the entries before pos up one place. With pos 2, slots 0 and 1
        // move to 1 and 2; entries after pos stay put. The ranges overlap, hence memmove.
        std::memmove(&map->table[1], &map->table[0], pos * sizeof(ko_map_elem_t));
        map->table[0] = entry;
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 1, dict_move_to_end);

// ---- Views -------------------------------------------------------------------------------------

static const qstr dict_view_names[] = {KO_QSTR_dict_items, KO_QSTR_dict_keys, KO_QSTR_dict_values};

// State of one walk over a dictionary. It may live in a caller's buffer instead of the heap, so it
// must stay within the size asserted below.
struct ko_obj_dict_view_it_t {
    ko_obj_base_t base;
    ko_dict_view_kind_t kind;
    ko_obj_t dict;
    size_t cur;
};
static_assert(sizeof(ko_obj_dict_view_it_t) <= sizeof(ko_obj_iter_buf_t));

static ko_obj_t dict_view_it_iternext(ko_obj_t self_in) {
    ko_obj_dict_view_it_t *self = (ko_obj_dict_view_it_t *)KO_OBJ_TO_PTR(self_in);
    // The entry is taken from the live map on each step, so values changed during the walk are
    // seen.
    ko_map_elem_t *next = dict_iter_next(native_dict(self->dict), &self->cur);
    if (next == nullptr) {
        return KO_OBJ_STOP_ITERATION;
    }
    switch (self->kind) {
        case KO_DICT_VIEW_ITEMS: {
            ko_obj_t items[2] = {next->key, next->value};
            return ko_obj_new_tuple(2, items);
        }
        case KO_DICT_VIEW_KEYS:
            return next->key;
        default:
            return next->value;
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_dict_view_it, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, (const void *)dict_view_it_iternext);

// Starts a walk in the caller's buffer when one is given, which avoids an allocation but ties the
// iterator to that buffer's lifetime. With a null buffer the iterator is a heap object. All fields
// are set in either case, since the buffer's contents are arbitrary.
static ko_obj_t dict_view_iter_new(ko_obj_t dict, ko_dict_view_kind_t kind,
                                   ko_obj_iter_buf_t *iter_buf) {
    ko_obj_dict_view_it_t *o = iter_buf != nullptr
                                   ? (ko_obj_dict_view_it_t *)iter_buf
                                   : ko_obj_malloc(ko_obj_dict_view_it_t, &ko_type_dict_view_it);
    o->base.type = &ko_type_dict_view_it;
    o->kind = kind;
    o->dict = dict;
    o->cur = 0;
    return KO_OBJ_FROM_PTR(o);
}

static ko_obj_t dict_view_getiter(ko_obj_t view_in, ko_obj_iter_buf_t *iter_buf) {
    ko_obj_dict_view_t *view = (ko_obj_dict_view_t *)KO_OBJ_TO_PTR(view_in);
    return dict_view_iter_new(view->dict, view->kind, iter_buf);
}

static void dict_view_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_dict_view_t *self = (ko_obj_dict_view_t *)KO_OBJ_TO_PTR(self_in);
    ko_print_str(print, qstr_str(dict_view_names[self->kind]));
    ko_print_str(print, "([");
    ko_obj_iter_buf_t iter_buf;
    // The iterator lives on this stack frame, so printing needs no heap for it; an items view
    // still allocates a tuple for each pair.
    ko_obj_t it = dict_view_getiter(self_in, &iter_buf);
    ko_obj_t next;
    bool first = true;
    while ((next = dict_view_it_iternext(it)) != KO_OBJ_STOP_ITERATION) {
        if (!first) {
            ko_print_str(print, ", ");
        }
        first = false;
        ko_obj_print_helper(print, next, PRINT_REPR);
    }
    ko_print_str(print, "])");
}

static ko_obj_t dict_unary_op(ko_unary_op_t op, ko_obj_t self_in);

// Length and truth come from the dictionary. Only a values view has a hash, taken from its own
// address, so two values views of one dictionary normally hash differently; the other kinds get
// null, meaning unsupported.
static ko_obj_t dict_view_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    ko_obj_dict_view_t *o = (ko_obj_dict_view_t *)KO_OBJ_TO_PTR(o_in);
    if (op == KO_UNARY_OP_HASH && o->kind == KO_DICT_VIEW_VALUES) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)((uintptr_t)o_in >> 2));
    }
    return dict_unary_op(op, o->dict);
}

static ko_obj_t dict_view_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_obj_dict_view_t *o = (ko_obj_dict_view_t *)KO_OBJ_TO_PTR(lhs_in);
    // Membership is answered here only for a keys view, where it is a single lookup. Null tells
    // the caller that the slot does not handle the operation.
    if (o->kind != KO_DICT_VIEW_KEYS || op != KO_BINARY_OP_CONTAINS) {
        return KO_OBJ_NULL;
    }
    return ko_obj_new_bool(ko_map_lookup(&native_dict(o->dict)->map, rhs_in, KO_MAP_LOOKUP) != nullptr);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_dict_view, KO_QSTR_dict_view, KO_TYPE_FLAG_NONE,
    print, dict_view_print,
    unary_op, dict_view_unary_op,
    binary_op, dict_view_binary_op,
    iter, (const void *)dict_view_getiter);

static ko_obj_t dict_view(ko_obj_t self_in, ko_dict_view_kind_t kind) {
    ko_obj_dict_view_t *o = ko_obj_malloc(ko_obj_dict_view_t, &ko_type_dict_view);
    // Holds the native dictionary, so later steps need not search for it again and the view stays
    // current as the dictionary changes.
    o->dict = KO_OBJ_FROM_PTR(native_dict(self_in));
    o->kind = kind;
    return KO_OBJ_FROM_PTR(o);
}
static ko_obj_t dict_items(ko_obj_t self_in) { return dict_view(self_in, KO_DICT_VIEW_ITEMS); }
static KO_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);
static ko_obj_t dict_keys(ko_obj_t self_in) { return dict_view(self_in, KO_DICT_VIEW_KEYS); }
static KO_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
static ko_obj_t dict_values(ko_obj_t self_in) { return dict_view(self_in, KO_DICT_VIEW_VALUES); }
static KO_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

// ---- Slots -------------------------------------------------------------------------------------

static bool is_str_key(ko_obj_t key) { return KO_OBJ_IS_QSTR(key) || ko_obj_is_type(key, &ko_type_str); }

// Prints either Python repr or JSON. In the JSON case print must really be a ko_print_ext_t,
// because the separators are read from behind the plain printer fields. Otherwise a type other
// than dict is wrapped in its name, as in OrderedDict({'a': 1}).
static void dict_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_dict_t *self = native_dict(self_in);
    const char *item_sep = ", ", *key_sep = ": ";
    bool is_json = kind == PRINT_JSON;
    bool named = !is_json && self->base.type != &ko_type_dict;
    if (is_json) {
        item_sep = ((const ko_print_ext_t *)print)->item_separator;
        key_sep = ((const ko_print_ext_t *)print)->key_separator;
    } else {
        // Contents are shown as repr even when str was asked for, so strings inside keep their
        // quotes.
        kind = PRINT_REPR;
    }
    if (named) {
        ko_printf(print, "%q(", (qstr)self->base.type->name);
    }
    ko_print_str(print, "{");
    size_t cur = 0;
    ko_map_elem_t *next;
    bool first = true;
    while ((next = dict_iter_next(self, &cur)) != nullptr) {
        if (!first) {
            ko_print_str(print, item_sep);
        }
        first = false;
        // JSON object keys must be strings, so another key is wrapped in quotes: the key 1 is
        // written as "1". String keys are left to their own JSON printing, which adds the quotes.
        bool quote = is_json && !is_str_key(next->key);
        if (quote) {
            ko_print_str(print, "\"");
        }
        ko_obj_print_helper(print, next->key, kind);
        if (quote) {
            ko_print_str(print, "\"");
        }
        ko_print_str(print, key_sep);
        ko_obj_print_helper(print, next->value, kind);
    }
    ko_print_str(print, "}");
    if (named) {
        ko_print_str(print, ")");
    }
}

static ko_obj_t dict_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_dict_t *self = native_dict(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->map.used != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)self->map.used);
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t dict_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_obj_dict_t *o = native_dict(lhs_in);
    switch (op) {
        case KO_BINARY_OP_CONTAINS:
            return ko_obj_new_bool(ko_map_lookup(&o->map, rhs_in, KO_MAP_LOOKUP) != nullptr);
        case KO_BINARY_OP_EQUAL: {
            if (o->base.type == &ko_type_ordereddict) {
                if (!KO_OBJ_IS_OBJ(rhs_in)) {
                    return ko_const_false;
                }
                if (ko_obj_is_exact_type(rhs_in, &ko_type_ordereddict)) {
                    ko_obj_dict_t *rhs = (ko_obj_dict_t *)KO_OBJ_TO_PTR(rhs_in);
                    if (o->map.used != rhs->map.used) {
                        return ko_const_false;
                    }
                    size_t c1 = 0, c2 = 0;
                    ko_map_elem_t *e1, *e2;
                    // Order counts between two ordered dictionaries: the pairs a, b and b, a are
                    // unequal even with the same values. Both cursors advance together, and as the
                    // sizes match they run out together.
                    while ((e1 = dict_iter_next(o, &c1)) != nullptr &&
                           (e2 = dict_iter_next(rhs, &c2)) != nullptr) {
                        if (!ko_obj_equal(e1->key, e2->key) || !ko_obj_equal(e1->value, e2->value)) {
                            return ko_const_false;
                        }
                    }
                    return ko_const_true;
                }
                return ko_const_false;
            }
            if (ko_obj_is_exact_type(rhs_in, &ko_type_dict)) {
                ko_obj_dict_t *rhs = (ko_obj_dict_t *)KO_OBJ_TO_PTR(rhs_in);
                // Equal sizes make a one-way check enough: if every key on the left is on the
                // right with an equal value, there is no room for extra keys on the right.
                if (o->map.used != rhs->map.used) {
                    return ko_const_false;
                }
                size_t cur = 0;
                ko_map_elem_t *next;
                while ((next = dict_iter_next(o, &cur)) != nullptr) {
                    ko_map_elem_t *elem = ko_map_lookup(&rhs->map, next->key, KO_MAP_LOOKUP);
                    if (elem == nullptr || !ko_obj_equal(next->value, elem->value)) {
                        return ko_const_false;
                    }
                }
                return ko_const_true;
            }
            return ko_const_false;
        }
        case KO_BINARY_OP_OR: {
            // Neither operand is changed. The right side is merged into a copy of the left, so it
            // wins on shared keys, and the result takes the left side's native type.
            ko_obj_t res = ko_obj_dict_copy(lhs_in);
            dict_update_from(native_dict(res), rhs_in);
            return res;
        }
        case KO_BINARY_OP_INPLACE_OR:
            ko_ensure_not_fixed(o);
            dict_update_from(o, rhs_in);
            // Returns the original object, not the native record, so an instance of a Python
            // subclass keeps its identity after the assignment.
            return lhs_in;
        default:
            return KO_OBJ_NULL;
    }
}

// One slot serves three operations, told apart by value: null deletes, the sentinel loads, and
// anything else is stored. Both markers must be tested before the store, or they would end up in
// the map as values.
static ko_obj_t dict_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    if (value == KO_OBJ_NULL) {
        ko_obj_dict_delete(self_in, index);
        return ko_const_none;
    }
    if (value == KO_OBJ_SENTINEL) {
        return ko_obj_dict_get(self_in, index);
    }
    ko_obj_dict_store(self_in, index, value);
    return ko_const_none;
}

// Iterating over a dictionary is iterating over its keys, so this reuses the view iterator without
// creating a view object.
static ko_obj_t dict_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    return dict_view_iter_new(KO_OBJ_FROM_PTR(native_dict(self_in)), KO_DICT_VIEW_KEYS, iter_buf);
}

// Used by both types. Methods meant for only one of them, such as move_to_end, therefore have to
// check their receiver themselves.
static const ko_rom_map_elem_t dict_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_clear), KO_ROM_PTR(&dict_clear_obj)},
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&dict_copy_obj)},
    {KO_ROM_QSTR(KO_QSTR_fromkeys), KO_ROM_PTR(&dict_fromkeys_obj)},
    {KO_ROM_QSTR(KO_QSTR_get), KO_ROM_PTR(&dict_get_obj)},
    {KO_ROM_QSTR(KO_QSTR_items), KO_ROM_PTR(&dict_items_obj)},
    {KO_ROM_QSTR(KO_QSTR_keys), KO_ROM_PTR(&dict_keys_obj)},
    {KO_ROM_QSTR(KO_QSTR_move_to_end), KO_ROM_PTR(&dict_move_to_end_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&dict_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_popitem), KO_ROM_PTR(&dict_popitem_obj)},
    {KO_ROM_QSTR(KO_QSTR_setdefault), KO_ROM_PTR(&dict_setdefault_obj)},
    {KO_ROM_QSTR(KO_QSTR_update), KO_ROM_PTR(&dict_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_values), KO_ROM_PTR(&dict_values_obj)},
    {KO_ROM_QSTR(KO_QSTR___getitem__), KO_ROM_PTR(&ko_op_getitem_obj)},
    {KO_ROM_QSTR(KO_QSTR___setitem__), KO_ROM_PTR(&ko_op_setitem_obj)},
    {KO_ROM_QSTR(KO_QSTR___delitem__), KO_ROM_PTR(&ko_op_delitem_obj)},
};
static KO_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_dict, KO_QSTR_dict, KO_TYPE_FLAG_PRINT_JSON,
    make_new, ko_obj_dict_make_new,
    print, dict_print,
    unary_op, dict_unary_op,
    binary_op, dict_binary_op,
    subscr, dict_subscr,
    iter, (const void *)dict_getiter,
    locals_dict, &dict_locals_dict);

// Has the same slots as dict; ordering comes from the map flag set at construction. The parent
// link makes OrderedDict a subclass of dict for Python code.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_ordereddict, KO_QSTR_OrderedDict, KO_TYPE_FLAG_PRINT_JSON,
    make_new, ko_obj_dict_make_new,
    print, dict_print,
    unary_op, dict_unary_op,
    binary_op, dict_binary_op,
    subscr, dict_subscr,
    iter, (const void *)dict_getiter,
    parent, &ko_type_dict,
    locals_dict, &dict_locals_dict);
