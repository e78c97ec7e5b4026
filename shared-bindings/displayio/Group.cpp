// displayio.Group: the list operations over layers and the group's position, scale and visibility.
#include "shared-module/displayio/Group.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"

namespace {

// Exposes a layer container to Python code by turning subscripts, len(), list-style method calls
// and attribute access into operations on a native group. Functions that receive an existing group
// pass it through self_of, which finds the native group inside a subclass instance or raises
// ValueError. The work then goes to the common_hal layer or, for sorting, to the list type.
// Subscripts, insert and pop resolve positions through index_arg and so share its index rules. The
// table and type object at the end bind these functions to the names scripts use.
displayio_group_t *self_of(ko_obj_t o) {
    displayio_group_t *g = displayio_group_native(o);
    if (g == nullptr) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Must be a %q subclass."), KO_QSTR_Group);
    }
    return g;
}

// All three arguments are keyword-only, so Group(scale=2) works and Group(2) is refused. The range
// checks run before the allocation, so a bad value raises without creating a group.
ko_obj_t group_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_scale, ARG_x, ARG_y };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_scale, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1}},
        {KO_QSTR_x, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_y, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // These ranges make the narrowing casts below lossless: x and y fit int16_t, and scale is at
    // least 1, so neither zero nor a negative scale reaches construct.
    ko_int_t scale = ko_arg_validate_int_range(args[ARG_scale].u_int, 1, 32767, KO_QSTR_scale);
    ko_int_t x = ko_arg_validate_int_range(args[ARG_x].u_int, -32768, 32767, KO_QSTR_x);
    ko_int_t y = ko_arg_validate_int_range(args[ARG_y].u_int, -32768, 32767, KO_QSTR_y);
    displayio_group_t *self = ko_obj_malloc(displayio_group_t, &displayio_group_type);
    common_hal_displayio_group_construct(self, (uint32_t)scale, (int16_t)x, (int16_t)y);
    return KO_OBJ_FROM_PTR(self);
}

// Turns a Python index into the position of an existing layer. Negative values count from the end:
// with 3 layers, -1 becomes 2, while 3 raises IndexError. The length is read on each call, so a
// result is good only until the layer list changes.
size_t index_arg(displayio_group_t *self, ko_obj_t index) {
    return ko_get_index(&displayio_group_type, common_hal_displayio_group_get_len(self), index, false);
}

// Serves reading, assignment and deletion, told apart by value: the sentinel means read, a null
// object means delete, and anything else is the layer to store. The index is resolved first, so a
// bad one raises before anything changes.
ko_obj_t group_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    displayio_group_t *self = self_of(self_in);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Slices not supported"));
    }
    size_t i = index_arg(self, index);
    if (value == KO_OBJ_SENTINEL) {
        return common_hal_displayio_group_get(self, i);
    }
    if (value == KO_OBJ_NULL) {
        // A del statement has no result, so the layer that pop hands back is dropped here.
        common_hal_displayio_group_pop(self, i);
    } else {
        common_hal_displayio_group_set(self, i, value);
    }
    return ko_const_none;
}

// An empty group is false in a condition, as an empty list is. The null object returned for other
// operators tells the runtime that the type does not support them.
ko_obj_t group_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    size_t len = common_hal_displayio_group_get_len(self_of(self_in));
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(len != 0);
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)len);
        default:
            return KO_OBJ_NULL;
    }
}

ko_obj_t group_append(ko_obj_t self_in, ko_obj_t layer) {
    displayio_group_t *self = self_of(self_in);
    // The current length is the position just past the last layer, which makes this insertion an
    // append.
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(group_append_obj, group_append);

ko_obj_t group_insert(ko_obj_t self_in, ko_obj_t index, ko_obj_t layer) {
    displayio_group_t *self = self_of(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    ko_int_t i = ko_obj_get_int(index);
    // A position equal to the length is valid for insertion but not for index_arg, so it is let
    // through separately. With 3 layers, 3 adds at the end, 4 raises, and -1 becomes 2, the place
    // of the present last layer. In an empty group only 0 works.
    size_t at = (i == (ko_int_t)len) ? len : index_arg(self, index);
    common_hal_displayio_group_insert(self, at, layer);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(group_insert_obj, group_insert);

ko_obj_t group_index(ko_obj_t self_in, ko_obj_t layer) {
    ko_int_t i = common_hal_displayio_group_index(self_of(self_in), layer);
    // The native search reports a missing layer as a negative number, which must not reach the
    // script as if it were a position.
    if (i < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("object not in sequence"));
    }
    return KO_OBJ_NEW_SMALL_INT(i);
}
KO_DEFINE_CONST_FUN_OBJ_2(group_index_obj, group_index);

ko_obj_t group_pop(size_t n_args, const ko_obj_t *args) {
    displayio_group_t *self = self_of(args[0]);
    // args[0] is the group itself, so an index was given only when there are two arguments.
    // Without one, -1 selects the last layer.
    ko_obj_t index = n_args > 1 ? args[1] : KO_OBJ_NEW_SMALL_INT(-1);
    if (self->readonly) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Read-only"));
    }
    // This has to come before index_arg: with no layers even the default -1 is out of range and
    // would raise the general index error instead of this message.
    if (common_hal_displayio_group_get_len(self) == 0) {
        ko_raise_IndexError(KO_ERROR_TEXT("pop from empty list"));
    }
    return common_hal_displayio_group_pop(self, index_arg(self, index));
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(group_pop_obj, 1, 2, group_pop);

// Looks up the position and then pops it. Unlike pop, it takes the layer rather than an index and
// returns None.
ko_obj_t group_remove(ko_obj_t self_in, ko_obj_t layer) {
    displayio_group_t *self = self_of(self_in);
    ko_int_t i = common_hal_displayio_group_index(self, layer);
    if (i < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("object not in sequence"));
    }
    common_hal_displayio_group_pop(self, (size_t)i);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(group_remove_obj, group_remove);

ko_obj_t group_sort(size_t, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    displayio_group_t *self = self_of(pos_args[0]);
    if (self->readonly) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Read-only"));
    }
    // members is a list object, so it takes the place of self in the list type's own sort, and
    // keyword arguments such as key and reverse pass through unchanged. The list is reordered in
    // place.
    ko_obj_t args[1] = {self->members};
    return ko_obj_list_sort(1, args, kw_args);
}
KO_DEFINE_CONST_FUN_OBJ_KW(group_sort_obj, 1, group_sort);

ko_obj_t group_get_hidden(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_displayio_group_get_hidden(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(group_get_hidden_obj, group_get_hidden);
ko_obj_t group_set_hidden(ko_obj_t self_in, ko_obj_t v) {
    // Any object is accepted and judged by its truth value, so 0 or None makes the group visible.
    common_hal_displayio_group_set_hidden(self_of(self_in), ko_obj_is_true(v));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(group_set_hidden_obj, group_set_hidden);
DISPLAYIO_PROPERTY_GETSET(group_hidden_obj, group_get_hidden_obj, group_set_hidden_obj);

ko_obj_t group_get_scale(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_scale(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(group_get_scale_obj, group_get_scale);
ko_obj_t group_set_scale(ko_obj_t self_in, ko_obj_t v) {
    displayio_group_t *self = self_of(self_in);
    ko_int_t s = ko_arg_validate_int_min(ko_obj_get_int(v), 1, KO_QSTR_scale);
    s = ko_arg_validate_int_range(s, 1, 32767, KO_QSTR_scale);
    common_hal_displayio_group_set_scale(self, (uint32_t)s);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(group_set_scale_obj, group_set_scale);
DISPLAYIO_PROPERTY_GETSET(group_scale_obj, group_get_scale_obj, group_set_scale_obj);

ko_obj_t group_get_x(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_x(self_of(self_in))); }
KO_DEFINE_CONST_FUN_OBJ_1(group_get_x_obj, group_get_x);
ko_obj_t group_set_x(ko_obj_t self_in, ko_obj_t v) {
    // The check has to precede the cast: 40000 squeezed into int16_t would become -25536.
    ko_int_t x = ko_arg_validate_int_range(ko_obj_get_int(v), -32768, 32767, KO_QSTR_x);
    common_hal_displayio_group_set_x(self_of(self_in), (int16_t)x);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(group_set_x_obj, group_set_x);
DISPLAYIO_PROPERTY_GETSET(group_x_obj, group_get_x_obj, group_set_x_obj);

ko_obj_t group_get_y(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_y(self_of(self_in))); }
KO_DEFINE_CONST_FUN_OBJ_1(group_get_y_obj, group_get_y);
ko_obj_t group_set_y(ko_obj_t self_in, ko_obj_t v) {
    ko_int_t y = ko_arg_validate_int_range(ko_obj_get_int(v), -32768, 32767, KO_QSTR_y);
    common_hal_displayio_group_set_y(self_of(self_in), (int16_t)y);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(group_set_y_obj, group_set_y);
DISPLAYIO_PROPERTY_GETSET(group_y_obj, group_get_y_obj, group_set_y_obj);

// Properties and methods share this table. A function defined above stays out of reach of scripts
// until it has a row here.
const ko_rom_map_elem_t group_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_hidden), KO_ROM_PTR(&group_hidden_obj)},
    {KO_ROM_QSTR(KO_QSTR_scale), KO_ROM_PTR(&group_scale_obj)},
    {KO_ROM_QSTR(KO_QSTR_x), KO_ROM_PTR(&group_x_obj)},
    {KO_ROM_QSTR(KO_QSTR_y), KO_ROM_PTR(&group_y_obj)},
    {KO_ROM_QSTR(KO_QSTR_append), KO_ROM_PTR(&group_append_obj)},
    {KO_ROM_QSTR(KO_QSTR_insert), KO_ROM_PTR(&group_insert_obj)},
    {KO_ROM_QSTR(KO_QSTR_index), KO_ROM_PTR(&group_index_obj)},
    {KO_ROM_QSTR(KO_QSTR_pop), KO_ROM_PTR(&group_pop_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&group_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_sort), KO_ROM_PTR(&group_sort_obj)},
};
KO_DEFINE_CONST_DICT(group_locals_dict, group_locals_table);

}  // namespace

// The accessor flag makes attribute access honour the property objects in the table; without it,
// reading x would not run its getter. Iteration calls subscr with 0, 1, 2 and so on until
// IndexError, so an out-of-range index has to keep raising that type.
KO_DEFINE_CONST_OBJ_TYPE(displayio_group_type, KO_QSTR_Group, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, group_make_new,
                         unary_op, group_unary_op,
                         subscr, group_subscr,
                         iter, (const void *)ko_obj_generic_subscript_getiter,
                         locals_dict, &group_locals_dict);
