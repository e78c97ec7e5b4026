// Named tuples and attribute tuples: tuple types whose items are also reachable by field name.
// Owns the named-tuple type record, the attribute-tuple layout and their constructors.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/objtuple.h"

constexpr size_t KO_NAMEDTUPLE_NUM_SLOTS = 8;

// A type made by collections.namedtuple: a type header with eight slots (make_new, print,
// unary_op, binary_op, attr, subscr, iter, parent), then the field names.
struct ko_obj_namedtuple_type_t {
    alignas(ko_obj_type_t) unsigned char header[sizeof(ko_obj_type_t)];
    ko_type_slot_u slots[KO_NAMEDTUPLE_NUM_SLOTS];
    size_t n_fields;
    qstr fields[];
};
static_assert(offsetof(ko_obj_namedtuple_type_t, slots) == offsetof(ko_obj_type_t, slots));

inline ko_obj_type_t *ko_namedtuple_type(ko_obj_namedtuple_type_t *t) { return (ko_obj_type_t *)(void *)t; }

// An instance is a tuple whose type word points to the named-tuple type.
typedef ko_obj_tuple_t ko_obj_namedtuple_t;

// The bare record: zeroed, with n_fields and the field names filled in.
ko_obj_namedtuple_type_t *ko_obj_new_namedtuple_base(size_t n_fields, const qstr *fields);
// Fills the type header and slots of a record whose n_fields and fields are set (a module's
// constant named-tuple type lives in static storage and is filled this way at start-up).
void ko_obj_namedtuple_init_type(ko_obj_namedtuple_type_t *o, qstr name);
// A complete named-tuple type.
ko_obj_t ko_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);
// Index of the field, or -1.
ko_int_t ko_obj_namedtuple_find_field(const ko_obj_namedtuple_type_t *type, qstr name);

struct ko_obj_fun_builtin_fixed_t;
extern const ko_obj_fun_builtin_fixed_t ko_namedtuple_obj;  // collections.namedtuple

// ---- Attribute tuples ---------------------------------------------------------------------------
//
// A constant record (os.uname() and the like): a tuple of ko_type_attrtuple whose n items are
// followed, in the same allocation, by a pointer to the n field-name qstrs.

extern const ko_obj_type_t ko_type_attrtuple;

// fields must outlive the tuple (usually a static table).
ko_obj_t ko_obj_new_attrtuple(const qstr *fields, size_t n, const ko_obj_t *items);
void ko_obj_attrtuple_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind);
void ko_obj_attrtuple_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest);

// A statically defined attribute tuple: KO_DEFINE_ATTRTUPLE(sym, fields, n, item0, item1, ...).
#define KO_DEFINE_ATTRTUPLE(sym, fields_, n_, ...)   \
    const struct {                                  \
        ko_obj_base_t base;                         \
        size_t len;                                 \
        const void *items[(n_) + 1];               \
    } sym = {{&ko_type_attrtuple}, (n_), {__VA_ARGS__, KO_ROM_PTR(fields_)}}

// Shared by both kinds: a field lookup that falls back to the tuple methods.
void ko_obj_tuple_methods_lookup(ko_obj_t self_in, qstr attr, ko_obj_t *dest);
