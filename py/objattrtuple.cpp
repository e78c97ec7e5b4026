// Attribute tuples: constant tuples whose items are also named, for records like os.uname();
// the field names follow the items in the same allocation.
#include "py/objnamedtuple.h"

#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"

// Stores a named record as a tuple with one extra word: slot len, just past the last item, holds a
// pointer to the field-name array. The constructor writes that word, while printing and attribute
// loads read it back through this helper. Since len counts the items alone, the pointer is no
// element of the tuple.
static const qstr *attrtuple_fields(const ko_obj_tuple_t *o) {
    return (const qstr *)(const void *)o->items[o->len];
}

void ko_obj_attrtuple_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_tuple_t *o = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(o_in);
    const qstr *fields = attrtuple_fields(o);
    ko_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ko_print_str(print, ", ");
        }
        ko_printf(print, "%q=", fields[i]);
        ko_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    ko_print_str(print, ")");
}

void ko_obj_attrtuple_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // stores are not answered: the runtime reports them
    }
    ko_obj_tuple_t *o = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in);
    const qstr *fields = attrtuple_fields(o);
    // The first matching name wins, and fields are tried before the tuple's own methods, so a
    // field that shares a method's name hides it.
    for (size_t i = 0; i < o->len; i++) {
        if (fields[i] == attr) {
            dest[0] = o->items[i];
            return;
        }
    }
    ko_obj_tuple_methods_lookup(self_in, attr, dest);
}

// The name array is kept by pointer, so it must outlive the tuple and hold at least n names, name
// i belonging to item i. With n = 3, four slots are allocated, items[3] gets the pointer and len
// stays 3.
ko_obj_t ko_obj_new_attrtuple(const qstr *fields, size_t n, const ko_obj_t *items) {
    ko_obj_tuple_t *o = ko_obj_malloc_var(ko_obj_tuple_t, items, ko_obj_t, n + 1, &ko_type_attrtuple);
    o->len = n;
    for (size_t i = 0; i < n; i++) {
        o->items[i] = items[i];
    }
    o->items[n] = (ko_obj_t)(const void *)fields;
    return KO_OBJ_FROM_PTR(o);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_attrtuple, KO_QSTR_tuple, KO_TYPE_FLAG_NONE,
    print, ko_obj_attrtuple_print,
    unary_op, ko_obj_tuple_unary_op,
    binary_op, ko_obj_tuple_binary_op,
    attr, ko_obj_attrtuple_attr,
    subscr, ko_obj_tuple_subscr,
    iter, (const void *)ko_obj_tuple_getiter,
    parent, &ko_type_tuple);
