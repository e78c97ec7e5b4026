// displayio.Bitmap: construction, item access with its range checks, fill, dirty and the buffer view.
#include "shared-module/displayio/Bitmap.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"

namespace {

// Exposes a pixel grid to Python, checking arguments here and leaving storage to the shared
// module. Methods other than deinit fetch the object through this function, which raises
// ValueError once the bitmap has been released. Construction turns the number of values into a bit
// depth, and that depth later limits what item assignment and fill accept. Item access takes
// either an (x, y) pair or one running index, and the buffer view gives direct access to the
// stored data.
displayio_bitmap_t *self_of(ko_obj_t o) {
    displayio_bitmap_t *self = (displayio_bitmap_t *)KO_OBJ_TO_PTR(o);
    if (common_hal_displayio_bitmap_deinited(self)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    return self;
}

ko_obj_t bitmap_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 3, 3, false);
    // The 32767 limit on both sides lets coordinates fit the int16_t casts used further down, and
    // keeps width times height within 31 bits. Zero is allowed and gives a bitmap with no pixels.
    ko_int_t width = ko_arg_validate_int_range(ko_obj_get_int(args[0]), 0, 32767, KO_QSTR_width);
    ko_int_t height = ko_arg_validate_int_range(ko_obj_get_int(args[1]), 0, 32767, KO_QSTR_height);
    ko_int_t value_count = ko_arg_validate_int_range(ko_obj_get_int(args[2]), 1, 65536, KO_QSTR_value_count);
    uint32_t bits = 1;
    // Doubles the depth until the largest value, value_count - 1, fits. For 2 values, 1 >> 1 is 0
    // and the depth stays 1; for 17, 16 is still non-zero after shifts by 1, 2 and 4, so the depth
    // becomes 8. The loop stops at 16, enough for the maximum of 65536 values.
    while (bits < 16 && ((uint32_t)value_count - 1) >> bits != 0) {
        bits *= 2;
    }
    displayio_bitmap_t *self = ko_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self, (uint32_t)width, (uint32_t)height, bits);
    return KO_OBJ_FROM_PTR(self);
}

// The limit follows from the bit depth and not from the value_count given at construction: 4 bits
// accept 0 to 15.
uint32_t value_arg(displayio_bitmap_t *self, ko_obj_t value) {
    ko_int_t v = ko_arg_validate_type_int(value, KO_QSTR_value);
    // Shifting a 32-bit one by 32 places is undefined, so that depth takes a separate branch and
    // skips the range check below.
    ko_int_t max = self->bits_per_value >= 32 ? KO_SMALL_INT_MAX : (ko_int_t)((1u << self->bits_per_value) - 1);
    if (self->bits_per_value < 32) {
        ko_arg_validate_int_range(v, 0, max, KO_QSTR_value);
    }
    return (uint32_t)v;
}

// Positions outside the bitmap are index errors (negative indices are not wrapped).
ko_int_t index_in_range(ko_int_t i, ko_int_t max, qstr name) {
    if (i < 0 || i > max) {
        ko_raise_IndexError_varg(KO_ERROR_TEXT("%q must be %d-%d"), name, 0, (int)max);
    }
    return i;
}

// One handler serves reading, assigning and deleting, told apart by value: KO_OBJ_NULL is a
// delete, KO_OBJ_SENTINEL a read, and other objects are the value to store.
ko_obj_t bitmap_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    displayio_bitmap_t *self = self_of(self_in);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Slices not supported"));
    }
    if (value == KO_OBJ_NULL || value == ko_const_none) {
        ko_raise_AttributeError(KO_ERROR_TEXT("Cannot delete values"));
    }
    ko_int_t x, y;
    if (ko_obj_is_type(index, &ko_type_tuple)) {
        ko_obj_t *items;
        // Raises unless the tuple has exactly two items, so both reads below are in bounds.
        ko_obj_get_array_fixed_n(index, 2, &items);
        x = index_in_range(ko_obj_get_int(items[0]), (ko_int_t)self->width - 1, KO_QSTR_x);
        y = index_in_range(ko_obj_get_int(items[1]), (ko_int_t)self->height - 1, KO_QSTR_y);
    } else {
        ko_int_t i = ko_obj_get_int(index);
        ko_int_t n = (ko_int_t)self->width * self->height;
        // This check also protects the divisions below: with a width of 0, n is 0 and every index
        // is refused before dividing by the width.
        index_in_range(i, n - 1, KO_QSTR_index);
        // Pixels are numbered row by row. With a width of 10, index 23 is x = 3, y = 2.
        x = i % self->width;
        y = i / self->width;
    }
    if (value == KO_OBJ_SENTINEL) {
        // The unsigned conversion keeps a 32-bit pixel with its top bit set from turning negative.
        return ko_obj_new_int_from_uint(common_hal_displayio_bitmap_get_pixel(self, (int16_t)x, (int16_t)y));
    }
    common_hal_displayio_bitmap_set_pixel(self, (int16_t)x, (int16_t)y, value_arg(self, value));
    return ko_const_none;
}

ko_obj_t bitmap_get_width(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->width); }
KO_DEFINE_CONST_FUN_OBJ_1(bitmap_get_width_obj, bitmap_get_width);
DISPLAYIO_PROPERTY_GETTER(bitmap_width_obj, bitmap_get_width_obj);
ko_obj_t bitmap_get_height(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->height); }
KO_DEFINE_CONST_FUN_OBJ_1(bitmap_get_height_obj, bitmap_get_height);
DISPLAYIO_PROPERTY_GETTER(bitmap_height_obj, bitmap_get_height_obj);
ko_obj_t bitmap_get_bits_per_value(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->bits_per_value); }
KO_DEFINE_CONST_FUN_OBJ_1(bitmap_get_bits_per_value_obj, bitmap_get_bits_per_value);
DISPLAYIO_PROPERTY_GETTER(bitmap_bits_per_value_obj, bitmap_get_bits_per_value_obj);

ko_obj_t bitmap_fill(ko_obj_t self_in, ko_obj_t value) {
    displayio_bitmap_t *self = self_of(self_in);
    common_hal_displayio_bitmap_fill(self, value_arg(self, value));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(bitmap_fill_obj, bitmap_fill);

ko_obj_t bitmap_dirty(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_x1, KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_y1, KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_x2, KO_ARG_INT, {.u_int = -1}},
        {KO_QSTR_y2, KO_ARG_INT, {.u_int = -1}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    displayio_bitmap_t *self = self_of(pos_args[0]);
    // -1 stands for the far edge, so dirty() with no arguments marks the whole bitmap.
    ko_int_t x2 = args[ARG_x2].u_int == -1 ? self->width : args[ARG_x2].u_int;
    ko_int_t y2 = args[ARG_y2].u_int == -1 ? self->height : args[ARG_y2].u_int;
    // The limits are the width and height themselves, not one less, because the default end is the
    // full size: a bitmap 10 wide accepts x2 = 10.
    displayio_area_t a = {(int16_t)ko_arg_validate_int_range(args[ARG_x1].u_int, 0, self->width, KO_QSTR_x1),
                          (int16_t)ko_arg_validate_int_range(args[ARG_y1].u_int, 0, self->height, KO_QSTR_y1),
                          (int16_t)ko_arg_validate_int_range(x2, 0, self->width, KO_QSTR_x2),
                          (int16_t)ko_arg_validate_int_range(y2, 0, self->height, KO_QSTR_y2), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(bitmap_dirty_obj, 1, bitmap_dirty);

// Casts directly and does not use self_of(), so a repeated deinit() does not raise here.
ko_obj_t bitmap_deinit(ko_obj_t self_in) {
    common_hal_displayio_bitmap_deinit((displayio_bitmap_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(bitmap_deinit_obj, bitmap_deinit);

ko_int_t bitmap_get_buffer(ko_obj_t self_in, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    displayio_bitmap_t *self = self_of(self_in);
    // A non-zero return refuses the request. Read-only bitmaps can still be viewed, just not for
    // writing.
    if ((flags & KO_BUFFER_WRITE) && self->read_only) {
        return 1;
    }
    bufinfo->buf = self->data;
    bufinfo->len = common_hal_displayio_bitmap_get_buffer_bytes(self);
    // The typecode gives the element size: 16-bit pixels appear as 'H' and 32-bit as 'I'. Lower
    // depths are viewed as plain bytes, so for depths below 8 an element is not a single pixel.
    // The length above stays in bytes for each of them.
    bufinfo->typecode = self->bits_per_value == 16 ? 'H' : (self->bits_per_value == 32 ? 'I' : 'B');
    return 0;
}

const ko_rom_map_elem_t bitmap_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&bitmap_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&bitmap_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_bits_per_value), KO_ROM_PTR(&bitmap_bits_per_value_obj)},
    {KO_ROM_QSTR(KO_QSTR_fill), KO_ROM_PTR(&bitmap_fill_obj)},
    {KO_ROM_QSTR(KO_QSTR_dirty), KO_ROM_PTR(&bitmap_dirty_obj)},
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&bitmap_deinit_obj)},
};
KO_DEFINE_CONST_DICT(bitmap_locals_dict, bitmap_locals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(displayio_bitmap_type, KO_QSTR_Bitmap, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, bitmap_make_new,
                         subscr, bitmap_subscr,
                         buffer, bitmap_get_buffer,
                         locals_dict, &bitmap_locals_dict);
