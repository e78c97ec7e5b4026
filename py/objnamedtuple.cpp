// Named tuples: collections.namedtuple, the types it makes on the heap, and their instances
// (construction by position and keyword, printing, read-only field attributes).
#include "py/objnamedtuple.h"

#include <cstring>

#include "py/map.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Builds tuple types with named fields at run time and gives their instances construction,
// printing and attribute access. A call to namedtuple turns the field names into qstrs, allocates
// a type record that carries them, and fills in its handlers. Instances hold just the values, in
// field order, so the handlers go from an object to its type to match a name with an index.
// Indexing, iteration and operators are borrowed from tuple, which needs instances to keep the
// tuple layout.
static inline ko_obj_namedtuple_type_t *nt_type_of(ko_obj_t o) {
    return (ko_obj_namedtuple_type_t *)(void *)ko_obj_get_type(o);
}

// Scans in order and returns the first match, or -1, hence the signed result. With fields x and y,
// y gives 1.
ko_int_t ko_obj_namedtuple_find_field(const ko_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; i++) {
        if (type->fields[i] == name) {
            return (ko_int_t)i;
        }
    }
    return -1;
}

// Finds the method in tuple's own dict and binds it to the instance. If there is none, dest is
// left alone, which the caller reads as "not found".
void ko_obj_tuple_methods_lookup(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    const ko_map_t *map = &KO_OBJ_TYPE_GET_SLOT(&ko_type_tuple, locals_dict)->map;
    const ko_map_elem_t *elem = ko_map_lookup_const(map, KO_OBJ_NEW_QSTR(attr));
    if (elem != nullptr) {
        ko_convert_member_lookup(self_in, &ko_type_tuple, elem->value, dest);
    }
}

static void namedtuple_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_namedtuple_t *o = (ko_obj_namedtuple_t *)KO_OBJ_TO_PTR(o_in);
    ko_obj_namedtuple_type_t *t = nt_type_of(o_in);
    // A type Point with fields x and y prints as Point(x=1, y=2). Values use repr, so strings keep
    // their quotes.
    ko_printf(print, "%q(", (qstr)ko_namedtuple_type(t)->name);
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ko_print_str(print, ", ");
        }
        ko_printf(print, "%q=", t->fields[i]);
        ko_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    ko_print_str(print, ")");
}

static void namedtuple_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    // A non-null dest[0] means store or delete, and both are refused for fields and other names
    // alike.
    if (dest[0] != KO_OBJ_NULL) {
        ko_raise_AttributeError(KO_ERROR_TEXT("can't set attribute"));
    }
    // Fields come before tuple methods, so a field called count hides tuple's count.
    ko_int_t i = ko_obj_namedtuple_find_field(nt_type_of(self_in), attr);
    if (i >= 0) {
        dest[0] = ((ko_obj_namedtuple_t *)KO_OBJ_TO_PTR(self_in))->items[i];
        return;
    }
    ko_obj_tuple_methods_lookup(self_in, attr, dest);
}

static ko_obj_t namedtuple_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw,
                                    const ko_obj_t *args) {
    // The cast is valid because the type object sits at the start of the larger namedtuple record.
    const ko_obj_namedtuple_type_t *type = (const ko_obj_namedtuple_type_t *)(const void *)type_in;
    size_t n_fields = type->n_fields;
    // There are no default values, so the total must match exactly. Since unknown and repeated
    // names are rejected below, a matching total also guarantees that no field stays empty.
    if (n_args + n_kw != n_fields) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                (int)n_fields, (int)(n_args + n_kw));
    }
    ko_obj_namedtuple_t *o = ko_obj_malloc_var(ko_obj_namedtuple_t, items, ko_obj_t, n_fields, type_in);
    o->len = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        // Null marks a field as not yet given, which the duplicate test below relies on.
        o->items[i] = i < n_args ? args[i] : KO_OBJ_NULL;
    }
    for (size_t k = 0; k < n_kw; k++) {
        // Keywords follow the positional values as name and value pairs. For P(1, y=2), args is 1,
        // 'y', 2: the name is at index 1, the value at index 2, and it lands in field 1.
        qstr kw = ko_obj_str_get_qstr(args[n_args + 2 * k]);
        ko_int_t id = ko_obj_namedtuple_find_field(type, kw);
        if (id < 0) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("unexpected keyword argument '%q'"), kw);
        }
        // P(1, x=2) stops here, as the positional 1 already fills x.
        if (o->items[id] != KO_OBJ_NULL) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("function got multiple values for argument '%q'"), kw);
        }
        o->items[id] = args[n_args + 2 * k + 1];
    }
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_namedtuple_type_t *ko_obj_new_namedtuple_base(size_t n_fields, const qstr *fields) {
    size_t bytes = m_var_bytes(offsetof(ko_obj_namedtuple_type_t, fields), n_fields, sizeof(qstr));
    ko_obj_namedtuple_type_t *o = (ko_obj_namedtuple_type_t *)m_malloc(bytes);
    // Zeroing leaves every handler index and slot empty until ko_obj_namedtuple_init_type fills
    // them.
    std::memset(o, 0, bytes);
    o->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        // The names are copied, so the caller may free its array afterwards.
        o->fields[i] = fields[i];
    }
    return o;
}

void ko_obj_namedtuple_init_type(ko_obj_namedtuple_type_t *o, qstr name) {
    ko_obj_type_t *t = ko_namedtuple_type(o);
    t->base.type = &ko_type_type;
    t->flags = KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
    t->name = (uint16_t)name;
    // Slot indices count from one while the array counts from zero, so index 1 means slots[0].
    // Keep each pair in step when adding a handler.
    t->slot_index_make_new = 1;
    o->slots[0].make_new = namedtuple_make_new;
    t->slot_index_print = 2;
    o->slots[1].print = namedtuple_print;
    t->slot_index_unary_op = 3;
    o->slots[2].unary_op = ko_obj_tuple_unary_op;
    t->slot_index_binary_op = 4;
    o->slots[3].binary_op = ko_obj_tuple_binary_op;
    t->slot_index_attr = 5;
    o->slots[4].attr = namedtuple_attr;
    t->slot_index_subscr = 6;
    o->slots[5].subscr = ko_obj_tuple_subscr;
    t->slot_index_iter = 7;
    o->slots[6].iter = (const void *)ko_obj_tuple_getiter;
    t->slot_index_parent = 8;
    o->slots[7].parent = &ko_type_tuple;
}

ko_obj_t ko_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields) {
    ko_obj_namedtuple_type_t *o = ko_obj_new_namedtuple_base(n_fields, fields);
    ko_obj_namedtuple_init_type(o, name);
    return KO_OBJ_FROM_PTR(o);
}

// collections.namedtuple(name, fields): fields is a str of names separated by whitespace, or a
// sequence of str.
static ko_obj_t namedtuple_fun(ko_obj_t name_in, ko_obj_t fields_in) {
    qstr name = ko_obj_str_get_qstr(name_in);
    ko_obj_t list;
    if (KO_OBJ_IS_QSTR(fields_in) || ko_obj_is_exact_type(fields_in, &ko_type_str)) {
        // Splitting without a separator cuts at whitespace: "x y" gives two names.
        list = ko_obj_str_split(1, &fields_in);
    } else if (ko_obj_is_exact_type(fields_in, &ko_type_list) || ko_obj_is_exact_type(fields_in, &ko_type_tuple)) {
        list = fields_in;
    } else {
        // Other iterables are drained into a list first, because the code below needs a length and
        // direct access to the items.
        list = ko_obj_new_list(0, nullptr);
        ko_obj_iter_buf_t iter_buf;
        ko_obj_t iter = ko_getiter(fields_in, &iter_buf);
        ko_obj_t item;
        while ((item = ko_iternext(iter)) != KO_OBJ_STOP_ITERATION) {
            ko_obj_list_append(list, item);
        }
    }
    size_t n;
    ko_obj_t *items;
    ko_obj_get_array(list, &n, &items);
    qstr *fields = m_new(qstr, n);
    for (size_t i = 0; i < n; i++) {
        fields[i] = ko_obj_str_get_qstr(items[i]);
    }
    ko_obj_t t = ko_obj_new_namedtuple_type(name, n, fields);
    // The type has its own copy of the names by now.
    m_del(qstr, fields, n);
    return t;
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_namedtuple_obj, namedtuple_fun);
