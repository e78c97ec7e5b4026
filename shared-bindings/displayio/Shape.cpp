// displayio.Shape: a two-value bitmap given as one run of set pixels per row.
#include "shared-module/displayio/Shape.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/runtime.h"

namespace {

// Lets scripts create a two-value bitmap, define it row by row with set_boundary, and read single
// pixels back by subscript. Writes are limited by half_width and half_height, reads by the full
// width and height. Arguments are checked as full integers here because the native calls take
// 16-bit values.
displayio_shape_t *self_of(ko_obj_t o) { return (displayio_shape_t *)KO_OBJ_TO_PTR(o); }

ko_obj_t shape_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_width, ARG_height, ARG_mirror_x, ARG_mirror_y };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_width, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_height, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_mirror_x, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_mirror_y, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // With at least one pixel each way and at most 32767, every coordinate inside the shape fits
    // the int16_t casts made when a pixel is read.
    ko_int_t width = ko_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, KO_QSTR_width);
    ko_int_t height = ko_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, KO_QSTR_height);
    displayio_shape_t *self = ko_obj_malloc(displayio_shape_t, &displayio_shape_type);
    common_hal_displayio_shape_construct(self, (uint32_t)width, (uint32_t)height, args[ARG_mirror_x].u_bool,
                                         args[ARG_mirror_y].u_bool);
    return KO_OBJ_FROM_PTR(self);
}

// args[0] is the shape, followed by y, start_x and end_x. All three are checked before the native
// call, so a bad value leaves the row unchanged.
ko_obj_t shape_set_boundary(size_t, const ko_obj_t *args) {
    displayio_shape_t *self = self_of(args[0]);
    ko_int_t y = ko_arg_validate_int_range(ko_obj_get_int(args[1]), 0, self->half_height - 1, KO_QSTR_y);
    ko_int_t start_x = ko_arg_validate_int_range(ko_obj_get_int(args[2]), 0, self->half_width - 1, KO_QSTR_start_x);
    // The lower limit is the start_x just checked, so a run cannot be reversed. With half_width 10
    // and start_x 4, end_x may be 4 to 9.
    ko_int_t end_x = ko_arg_validate_int_range(ko_obj_get_int(args[3]), start_x, self->half_width - 1, KO_QSTR_end_x);
    common_hal_displayio_shape_set_boundary(self, (uint16_t)y, (uint16_t)start_x, (uint16_t)end_x);
    return ko_const_none;
}
// Both limits are 4, counting the shape itself, so the method takes exactly three arguments and
// receives them as an array.
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(shape_set_boundary_obj, 4, 4, shape_set_boundary);

ko_obj_t shape_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    // Assignment and deletion both arrive without the sentinel and stop here; pixels change
    // through set_boundary.
    if (value != KO_OBJ_SENTINEL) {
        ko_raise_TypeError(KO_ERROR_TEXT("Read-only"));
    }
    ko_obj_t *items;
    ko_obj_get_array_fixed_n(index, 2, &items);
    displayio_shape_t *self = self_of(self_in);
    ko_int_t x = ko_obj_get_int(items[0]);
    ko_int_t y = ko_obj_get_int(items[1]);
    // Negative coordinates are errors and do not wrap: a shape 20 wide accepts x from 0 to 19.
    if (x < 0 || x >= self->width) {
        ko_raise_IndexError_varg(KO_ERROR_TEXT("%q must be %d-%d"), KO_QSTR_x, 0, (int)self->width - 1);
    }
    if (y < 0 || y >= self->height) {
        ko_raise_IndexError_varg(KO_ERROR_TEXT("%q must be %d-%d"), KO_QSTR_y, 0, (int)self->height - 1);
    }
    return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_shape_get_pixel(self, (int16_t)x, (int16_t)y));
}

const ko_rom_map_elem_t shape_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_set_boundary), KO_ROM_PTR(&shape_set_boundary_obj)},
};
KO_DEFINE_CONST_DICT(shape_locals_dict, shape_locals_table);

}  // namespace

// The table holds one method and no properties, so the special accessor flag is not needed; adding
// a property would call for it.
KO_DEFINE_CONST_OBJ_TYPE(displayio_shape_type, KO_QSTR_Shape, KO_TYPE_FLAG_NONE,
                         make_new, shape_make_new,
                         subscr, shape_subscr,
                         locals_dict, &shape_locals_dict);
