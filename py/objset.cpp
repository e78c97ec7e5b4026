// The set and frozenset types: construction, methods, operators, hashing, printing and the
// iterator, on top of the hash-set table.
#include "py/objset.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/message.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objpolyiter.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Implements mutable and frozen sets over one shared record, told apart only by the type pointer
// in the header. Nearly all work comes down to a lookup in the hash table, whose mode decides
// whether an item is found, added or removed. Methods accept other iterables and walk them through
// an iterator, whereas the operators, apart from the membership test, accept only the two set
// types. Operations that return a new set work on a copy or a fresh set, while the updating ones
// change the receiver. Frozen sets get the same functions but a smaller method table, which leaves
// their contents fixed and lets them be hashed.
static bool is_set_or_frozenset(ko_obj_t o) {
    return ko_obj_is_exact_type(o, &ko_type_set) || ko_obj_is_exact_type(o, &ko_type_frozenset);
}

// An unchecked cast: the caller must already know that the object has the set layout.
static ko_obj_set_t *as_set(ko_obj_t o) { return (ko_obj_set_t *)KO_OBJ_TO_PTR(o); }

// n_args serves as the initial table size as well as the item count. Equal items collapse into
// one, so the set may end up smaller; items may be null when n_args is 0.
ko_obj_t ko_obj_new_set(size_t n_args, const ko_obj_t *items) {
    ko_obj_set_t *s = ko_obj_malloc(ko_obj_set_t, &ko_type_set);
    ko_set_init(&s->set, n_args);
    for (size_t i = 0; i < n_args; i++) {
        ko_set_lookup(&s->set, items[i], KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return KO_OBJ_FROM_PTR(s);
}

// Adds without looking at the type, so it would also change a frozenset. It is meant for filling a
// set that is still being built, as set_intersect_int does.
void ko_obj_set_store(ko_obj_t self_in, ko_obj_t item) {
    ko_set_lookup(&as_set(self_in)->set, item, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Adds whatever the iterable yields, with the iterator's state offered a buffer on this stack
// frame. If the iterable raises midway, the items added so far stay in the set.
static void set_add_all(ko_obj_set_t *self, ko_obj_t iterable) {
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(iterable, &iter_buf);
    ko_obj_t item;
    while ((item = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        ko_set_lookup(&self->set, item, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

static ko_obj_t set_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                             const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    ko_obj_t set = ko_obj_new_set(0, nullptr);
    if (n_args == 1) {
        set_add_all(as_set(set), args[0]);
    }
    // The type is set last because ko_obj_new_set makes a plain set. This one constructor thereby
    // serves both types, and a frozenset is filled before it is marked as frozen.
    as_set(set)->base.type = type;
    return set;
}

static ko_obj_t set_copy(ko_obj_t self_in) {
    ko_obj_set_t *self = as_set(self_in);
    // The copy keeps the source's type, so copying a frozenset gives a frozenset, and results
    // built on a copy take the type of the left operand.
    ko_obj_set_t *other = ko_obj_malloc(ko_obj_set_t, self->base.type);
    ko_set_init(&other->set, self->set.alloc);
    other->set.used = self->set.used;
    // The table is copied slot for slot, with no rehashing. Positions stay valid because they
    // depend on the table size, which is why the copy is created with the source's alloc and not
    // with its item count.
    std::memcpy(other->set.table, self->set.table, self->set.alloc * sizeof(ko_obj_t));
    return KO_OBJ_FROM_PTR(other);
}
static KO_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

// A lookup in plain mode changes nothing and returns the null object for a missing item, so null
// can never be a member.
static bool set_contains(ko_obj_set_t *self, ko_obj_t item) {
    return ko_set_lookup(&self->set, item, KO_MAP_LOOKUP) != KO_OBJ_NULL;
}

static ko_obj_t set_add(ko_obj_t self_in, ko_obj_t item) {
    ko_set_lookup(&as_set(self_in)->set, item, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static ko_obj_t set_clear(ko_obj_t self_in) {
    ko_set_clear(&as_set(self_in)->set);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

// A missing item is ignored here, in contrast to set_remove.
static ko_obj_t set_discard(ko_obj_t self_in, ko_obj_t item) {
    ko_set_lookup(&as_set(self_in)->set, item, KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static ko_obj_t set_remove(ko_obj_t self_in, ko_obj_t item) {
    // The removing lookup returns the null object when nothing was there, so one probe both
    // removes the item and detects its absence. The KeyError carries the item itself.
    if (ko_set_lookup(&as_set(self_in)->set, item, KO_MAP_LOOKUP_REMOVE_IF_FOUND) == KO_OBJ_NULL) {
        ko_raise_type_arg(&ko_type_KeyError, item);
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static ko_obj_t set_pop(ko_obj_t self_in) {
    // Which item comes out depends on the table, not on the order of insertion.
    ko_obj_t obj = ko_set_remove_first(&as_set(self_in)->set);
    if (obj == KO_OBJ_NULL) {
        ko_raise_msg_varg(&ko_type_KeyError, KO_ERROR_TEXT("pop from empty %q"), (qstr)KO_QSTR_set);
    }
    return obj;
}
static KO_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static ko_obj_t set_update(size_t n_args, const ko_obj_t *args) {
    // args[0] is the receiver, so the other iterables start at 1. A call without them changes
    // nothing.
    for (size_t i = 1; i < n_args; i++) {
        set_add_all(as_set(args[0]), args[i]);
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

// Adding to a copy leaves both operands as they were. An item present on both sides keeps the
// object from the left, since the lookup adds only what it does not find.
static ko_obj_t set_union(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_t self = set_copy(self_in);
    set_add_all(as_set(self), other);
    return self;
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

// Serves both forms: with update the receiver itself shrinks, otherwise a copy does. Any number of
// iterables may follow args[0], and with none the result equals the receiver.
static ko_obj_t set_diff_int(size_t n_args, const ko_obj_t *args, bool update) {
    ko_obj_t self = update ? args[0] : set_copy(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        ko_obj_t other = args[i];
        // Subtracting a set from itself would remove entries from the very table being walked, so
        // it is emptied directly. This arises only in the updating form, because a fresh copy is
        // never the same object as an argument.
        if (self == other) {
            set_clear(self);
        } else {
            ko_set_t *self_set = &as_set(self)->set;
            ko_obj_iter_buf_t iter_buf;
            ko_obj_t iter = ko_getiter(other, &iter_buf);
            ko_obj_t next;
            while ((next = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
                // Items of the other iterable that are not in the set are passed over silently.
                ko_set_lookup(self_set, next, KO_MAP_LOOKUP_REMOVE_IF_FOUND);
            }
        }
    }
    return self;
}
static ko_obj_t set_diff(size_t n_args, const ko_obj_t *args) { return set_diff_int(n_args, args, false); }
static KO_DEFINE_CONST_FUN_OBJ_VAR(set_diff_obj, 1, set_diff);
static ko_obj_t set_diff_update(size_t n_args, const ko_obj_t *args) {
    set_diff_int(n_args, args, true);
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_VAR(set_diff_update_obj, 1, set_diff_update);

// With update the receiver changes and None is returned; otherwise the result is a new set.
static ko_obj_t set_intersect_int(ko_obj_t self_in, ko_obj_t other, bool update) {
    // A set intersected with itself is unchanged, so the updating form has nothing to do and the
    // other form returns a copy, never the receiver.
    if (self_in == other) {
        return update ? ko_const_none : set_copy(self_in);
    }
    ko_obj_set_t *self = as_set(self_in);
    // Matches are gathered in a separate set, so the receiver stays intact while it is being
    // probed, and also if the iterable raises partway.
    ko_obj_t out = ko_obj_new_set(0, nullptr);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(other, &iter_buf);
    ko_obj_t next;
    while ((next = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        if (set_contains(self, next)) {
            ko_obj_set_store(out, next);
        }
    }
    if (update) {
        // The new table replaces the old one instead of deleting item by item.
        m_del(ko_obj_t, self->set.table, self->set.alloc);
        // The table record is copied by value, so the receiver takes over the table built for out.
        // From here on out must not be cleared or used, since both records point to the same
        // table.
        self->set = as_set(out)->set;
        return ko_const_none;
    }
    return out;
}
static ko_obj_t set_intersect(ko_obj_t self_in, ko_obj_t other) { return set_intersect_int(self_in, other, false); }
static KO_DEFINE_CONST_FUN_OBJ_2(set_intersect_obj, set_intersect);
static ko_obj_t set_intersect_update(ko_obj_t self_in, ko_obj_t other) {
    return set_intersect_int(self_in, other, true);
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_intersect_update_obj, set_intersect_update);

// Stops at the first common item, so the rest of the iterable is not consumed. An empty iterable
// gives true.
static ko_obj_t set_isdisjoint(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_set_t *self = as_set(self_in);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(other, &iter_buf);
    ko_obj_t next;
    while ((next = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        if (set_contains(self, next)) {
            return ko_const_false;
        }
    }
    return ko_const_true;
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

// Subset test; operands that are not sets are turned into temporary sets first.
static bool set_issubset_internal(ko_obj_t self_in, ko_obj_t other_in, bool proper) {
    bool cleanup_self = false, cleanup_other = false;
    ko_obj_t self = self_in, other = other_in;
    if (!is_set_or_frozenset(self)) {
        // The single parameter serves as a one-element argument array, so the ordinary constructor
        // can consume the iterable.
        self = set_make_new(&ko_type_set, 1, 0, &self_in);
        cleanup_self = true;
    }
    if (!is_set_or_frozenset(other)) {
        other = set_make_new(&ko_type_set, 1, 0, &other_in);
        cleanup_other = true;
    }
    ko_obj_set_t *s = as_set(self), *o = as_set(other);
    bool out = true;
    // A proper subset must be smaller, so equal counts settle the question without probing. If
    // self is the larger one, the loop below finds an item that other lacks.
    if (proper && s->set.used == o->set.used) {
        out = false;
    } else {
        // The loop runs over all slots, not over the item count, because filled slots may be
        // scattered. An empty self leaves out true, as the empty set is a subset of every set.
        for (size_t i = 0; i < s->set.alloc; i++) {
            if (ko_set_slot_is_filled(&s->set, i) && !set_contains(o, s->set.table[i])) {
                out = false;
                break;
            }
        }
    }
    // Only temporaries made above are emptied; clearing an operand that was a set already would
    // destroy the caller's data.
    if (cleanup_self) {
        set_clear(self);
    }
    if (cleanup_other) {
        set_clear(other);
    }
    return out;
}

static ko_obj_t set_issubset(ko_obj_t self_in, ko_obj_t other) {
    return ko_obj_new_bool(set_issubset_internal(self_in, other, false));
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);
// The superset test is the subset test with the operands exchanged.
static ko_obj_t set_issuperset(ko_obj_t self_in, ko_obj_t other) {
    return ko_obj_new_bool(set_issubset_internal(other, self_in, false));
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static ko_obj_t set_symmetric_difference_update(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_set_t *self = as_set(self_in);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iter = ko_getiter(other, &iter_buf);
    ko_obj_t next;
    while ((next = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
        ko_set_lookup(&self->set, next, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

// Works on a copy, so the receiver keeps its contents and the result has the receiver's type.
static ko_obj_t set_symmetric_difference(ko_obj_t self_in, ko_obj_t other) {
    ko_obj_t self = set_copy(self_in);
    set_symmetric_difference_update(self, other);
    return self;
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static ko_obj_t set_contains_method(ko_obj_t self_in, ko_obj_t item) {
    return ko_obj_new_bool(set_contains(as_set(self_in), item));
}
static KO_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains_method);

// ---- Slots ---------------------------------------------------------------------------------

static void set_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_set_t *self = as_set(self_in);
    bool is_frozen = self->base.type == &ko_type_frozenset;
    // An empty set needs its own form, because {} denotes an empty dict in Python.
    if (self->set.used == 0) {
        ko_print_str(print, is_frozen ? "frozenset()" : "set()");
        return;
    }
    if (is_frozen) {
        ko_print_str(print, "frozenset(");
    }
    ko_print_str(print, "{");
    // The separator depends on this flag and not on the slot index, since the first filled slot
    // need not be slot 0.
    bool first = true;
    for (size_t i = 0; i < self->set.alloc; i++) {
        if (ko_set_slot_is_filled(&self->set, i)) {
            if (!first) {
                ko_print_str(print, ", ");
            }
            first = false;
            ko_obj_print_helper(print, self->set.table[i], PRINT_REPR);
        }
    }
    ko_print_str(print, "}");
    if (is_frozen) {
        ko_print_str(print, ")");
    }
}

static ko_obj_t set_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_set_t *self = as_set(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->set.used != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)self->set.used);
        case KO_UNARY_OP_HASH:
            if (self->base.type == &ko_type_frozenset) {
                ko_cstack_check_inline();
                uint32_t hash = (uint32_t)(uintptr_t)&ko_type_frozenset;
                for (size_t i = 0; i < self->set.alloc; i++) {
                    if (ko_set_slot_is_filled(&self->set, i)) {
                        hash += (uint32_t)KO_OBJ_SMALL_INT_VALUE(
                            ko_unary_op(KO_UNARY_OP_HASH, self->set.table[i]));
                    }
                }
                return KO_OBJ_NEW_SMALL_INT((ko_int_t)(hash << 1) >> 1);
            }
            return KO_OBJ_NULL;
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t set_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    // Membership comes before the type check because rhs is then an item of any type, not a set.
    if (op == KO_BINARY_OP_CONTAINS) {
        return ko_obj_new_bool(set_contains(as_set(lhs), rhs));
    }
    // Operators are stricter than the methods: a set | list is refused with the null object, while
    // union() accepts the list.
    if (!is_set_or_frozenset(rhs)) {
        return KO_OBJ_NULL;
    }
    // Only a plain set is changed by the in-place operators. For a frozenset they build a new
    // object, which the caller then binds to the name.
    bool update = ko_obj_is_exact_type(lhs, &ko_type_set);
    ko_obj_t args[] = {lhs, rhs};
    switch (op) {
        case KO_BINARY_OP_OR:
            return set_union(lhs, rhs);
        case KO_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case KO_BINARY_OP_AND:
            return set_intersect(lhs, rhs);
        case KO_BINARY_OP_SUBTRACT:
            return set_diff(2, args);
        case KO_BINARY_OP_INPLACE_OR:
            if (update) {
                // The method returns None, so its result is dropped and lhs is returned as the
                // value of the operator.
                set_update(2, args);
                return lhs;
            }
            return set_union(lhs, rhs);
        case KO_BINARY_OP_INPLACE_XOR:
            if (update) {
                set_symmetric_difference_update(lhs, rhs);
                return lhs;
            }
            return set_symmetric_difference(lhs, rhs);
        case KO_BINARY_OP_INPLACE_AND:
            if (update) {
                set_intersect_update(lhs, rhs);
                return lhs;
            }
            return set_intersect(lhs, rhs);
        case KO_BINARY_OP_INPLACE_SUBTRACT:
            if (update) {
                set_diff_update(2, args);
                return lhs;
            }
            return set_diff(2, args);
        case KO_BINARY_OP_LESS:
            return ko_obj_new_bool(set_issubset_internal(lhs, rhs, true));
        case KO_BINARY_OP_MORE:
            return ko_obj_new_bool(set_issubset_internal(rhs, lhs, true));
        case KO_BINARY_OP_EQUAL:
            // Two sets of equal size are equal when one is a subset of the other, so after this
            // check a single subset test is enough.
            if (as_set(lhs)->set.used != as_set(rhs)->set.used) {
                return ko_const_false;
            }
            return ko_obj_new_bool(set_issubset_internal(lhs, rhs, false));
        case KO_BINARY_OP_LESS_EQUAL:
            return ko_obj_new_bool(set_issubset_internal(lhs, rhs, false));
        case KO_BINARY_OP_MORE_EQUAL:
            return ko_obj_new_bool(set_issubset_internal(rhs, lhs, false));
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t set_it_iternext(ko_obj_t self_in) {
    ko_obj_polymorph_index_iter_t *self = (ko_obj_polymorph_index_iter_t *)KO_OBJ_TO_PTR(self_in);
    // The table is fetched again at each step, so the index is checked against its present size
    // even if the set has been resized since the last call.
    ko_set_t *set = &as_set(self->obj)->set;
    for (size_t i = self->cur; i < set->alloc; i++) {
        if (ko_set_slot_is_filled(set, i)) {
            // cur is a slot index and not a count of items; it is moved past the returned slot so
            // that the next call resumes there.
            self->cur = i + 1;
            return set->table[i];
        }
    }
    self->cur = set->alloc;
    return KO_OBJ_STOP_ITERATION;
}

// Starts at slot 0 and stores the set in the iterator, which reads the live table and not a
// snapshot.
static ko_obj_t set_getiter(ko_obj_t set_in, ko_obj_iter_buf_t *iter_buf) {
    return ko_obj_new_polymorph_index_iter(set_it_iternext, set_in, 0, iter_buf);
}

static const ko_rom_map_elem_t set_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_add), KO_ROM_PTR(&set_add_obj)},
    {KO_ROM_QSTR(KO_QSTR_clear), KO_ROM_PTR(&set_clear_obj)},
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&set_copy_obj)},
    {KO_ROM_QSTR(KO_QSTR_discard), KO_ROM_PTR(&set_discard_obj)},
    {KO_ROM_QSTR(KO_QSTR_difference), KO_ROM_PTR(&set_diff_obj)},
    {KO_ROM_QSTR(KO_QSTR_difference_update), KO_ROM_PTR(&set_diff_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_intersection), KO_ROM_PTR(&set_intersect_obj)},
    {KO_ROM_QSTR(KO_QSTR_intersection_update), KO_ROM_PTR(&set_intersect_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_isdisjoint), KO_ROM_PTR(&set_isdisjoint_obj)},
    {KO_ROM_QSTR(KO_QSTR_issubset), KO_ROM_PTR(&set_issubset_obj)},
    {KO_ROM_QSTR(KO_QSTR_issuperset), KO_ROM_PTR(&set_issuperset_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&set_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&set_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_symmetric_difference), KO_ROM_PTR(&set_symmetric_difference_obj)},
    {KO_ROM_QSTR(KO_QSTR_symmetric_difference_update), KO_ROM_PTR(&set_symmetric_difference_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_union), KO_ROM_PTR(&set_union_obj)},
    {KO_ROM_QSTR(KO_QSTR_update), KO_ROM_PTR(&set_update_obj)},
    {KO_ROM_QSTR(KO_QSTR___contains__), KO_ROM_PTR(&set_contains_obj)},
};
static KO_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// Every method that changes the receiver is left out. Those functions do not check for a frozenset
// themselves, so adding one here would let a frozenset change and its hash with it.
static const ko_rom_map_elem_t frozenset_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&set_copy_obj)},
    {KO_ROM_QSTR(KO_QSTR_difference), KO_ROM_PTR(&set_diff_obj)},
    {KO_ROM_QSTR(KO_QSTR_intersection), KO_ROM_PTR(&set_intersect_obj)},
    {KO_ROM_QSTR(KO_QSTR_isdisjoint), KO_ROM_PTR(&set_isdisjoint_obj)},
    {KO_ROM_QSTR(KO_QSTR_issubset), KO_ROM_PTR(&set_issubset_obj)},
    {KO_ROM_QSTR(KO_QSTR_issuperset), KO_ROM_PTR(&set_issuperset_obj)},
    {KO_ROM_QSTR(KO_QSTR_symmetric_difference), KO_ROM_PTR(&set_symmetric_difference_obj)},
    {KO_ROM_QSTR(KO_QSTR_union), KO_ROM_PTR(&set_union_obj)},
    {KO_ROM_QSTR(KO_QSTR___contains__), KO_ROM_PTR(&set_contains_obj)},
};
static KO_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_set, KO_QSTR_set, KO_TYPE_FLAG_NONE,
    make_new, set_make_new,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, (const void *)set_getiter,
    locals_dict, &set_locals_dict);

// Both types share all slot functions and differ in method table and flag. The flag concerns
// equality with other types, which set_binary_op supports by comparing a frozenset with a plain
// set.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_frozenset, KO_QSTR_frozenset, KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    make_new, set_make_new,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, (const void *)set_getiter,
    locals_dict, &frozenset_locals_dict);
