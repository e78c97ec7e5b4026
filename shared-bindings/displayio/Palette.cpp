// displayio.Palette: argument checks and colour parsing for palette entries.
#include "shared-module/displayio/Palette.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"

namespace {

// Lets scripts build a colour table, read and write entries as 0xRRGGBB numbers, and mark entries
// transparent or opaque. A subscript goes through index_of and, when storing, through parse_color,
// which reduces the accepted colour forms to one 24-bit value before common_hal sees it. The
// transparency methods use the stricter entry_arg instead. Both index helpers depend on
// color_count in the native object.
displayio_palette_t *self_of(ko_obj_t o) { return (displayio_palette_t *)KO_OBJ_TO_PTR(o); }

ko_obj_t palette_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_color_count, ARG_dither };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_color_count, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_dither, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // At least one entry is required; palette_unary_op and the upper limit in entry_arg rely on
    // the count not being zero.
    ko_int_t count = ko_arg_validate_int_range(args[ARG_color_count].u_int, 1, 32767, KO_QSTR_color_count);
    displayio_palette_t *self = ko_obj_malloc(displayio_palette_t, &displayio_palette_type);
    common_hal_displayio_palette_construct(self, (uint32_t)count, args[ARG_dither].u_bool);
    return KO_OBJ_FROM_PTR(self);
}

// Resolves a subscript with Python's rule for negative numbers. With 4 entries, -1 becomes 3,
// while -5 becomes -1 and fails the range test, as 4 does.
uint32_t index_of(displayio_palette_t *self, ko_obj_t index_in) {
    ko_int_t i = ko_arg_validate_type_int(index_in, KO_QSTR_index);
    ko_int_t n = (ko_int_t)self->color_count;
    if (i < 0) {
        i += n;
    }
    if (i < 0 || i >= n) {
        ko_raise_IndexError_varg(KO_ERROR_TEXT("%q out of range"), KO_QSTR_index);
    }
    return (uint32_t)i;
}

// Returns the colour as red, green and blue from the high byte down. Sequences and buffers are
// tried first and a plain integer last.
uint32_t parse_color(ko_obj_t value) {
    if (ko_obj_is_type(value, &ko_type_tuple) || ko_obj_is_type(value, &ko_type_list)) {
        // Turning the tuple or list into bytes lets the buffer branch below deal with it, length
        // check included.
        value = ko_call_function_1(KO_OBJ_FROM_PTR(&ko_type_bytes), value);
    }
    ko_buffer_info_t info;
    if (ko_get_buffer(value, &info, KO_BUFFER_READ)) {
        // The length below is counted in bytes, so an array of two 16-bit items would pass as 4
        // bytes; the type test keeps such arrays out.
        if (info.typecode != 'B' && info.typecode != 'b' && info.typecode != 1) {
            ko_raise_ValueError(KO_ERROR_TEXT("color buffer must be a bytearray or array of type 'b' or 'B'"));
        }
        if (info.len != 3 && info.len != 4) {
            ko_raise_ValueError(KO_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
        }
        const uint8_t *b = (const uint8_t *)info.buf;
        // The bytes (255, 128, 0) give 0xFF8000. A fourth byte is accepted as padding and ignored.
        return (uint32_t)b[0] << 16 | (uint32_t)b[1] << 8 | b[2];
    }
    ko_int_t color;
    if (!ko_obj_get_int_maybe(value, &color)) {
        ko_raise_TypeError(KO_ERROR_TEXT("color buffer must be a buffer, tuple, list, or int"));
    }
    // Limits the value to 24 bits and keeps a negative number from becoming a huge one in the
    // unsigned cast.
    if (color < 0 || color > 0xffffff) {
        ko_raise_TypeError(KO_ERROR_TEXT("color must be between 0x000000 and 0xffffff"));
    }
    return (uint32_t)color;
}

ko_obj_t palette_subscr(ko_obj_t self_in, ko_obj_t index_in, ko_obj_t value) {
    displayio_palette_t *self = self_of(self_in);
    if (ko_obj_is_type(index_in, &ko_type_slice) || value == KO_OBJ_NULL) {
        return KO_OBJ_NULL;  // the runtime's unsupported-subscript error
    }
    // The index is checked before the colour is parsed, so when both are wrong the index error is
    // the one raised.
    uint32_t index = index_of(self, index_in);
    if (value == KO_OBJ_SENTINEL) {
        return ko_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, index));
    }
    common_hal_displayio_palette_set_color(self, index, parse_color(value));
    return ko_const_none;
}

ko_obj_t palette_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    switch (op) {
        case KO_UNARY_OP_BOOL:
            // A palette has at least one entry, so it is true without looking at the count.
            return ko_const_true;
        case KO_UNARY_OP_LEN:
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)self_of(self_in)->color_count);
        default:
            return KO_OBJ_NULL;
    }
}

// Unlike index_of, this takes no negative numbers: with 4 entries it accepts 0 to 3 and refuses
// -1.
uint32_t entry_arg(displayio_palette_t *self, ko_obj_t index) {
    ko_int_t i = ko_arg_validate_type_int(index, KO_QSTR_palette_index);
    return (uint32_t)ko_arg_validate_int_range(i, 0, (ko_int_t)self->color_count - 1, KO_QSTR_palette_index);
}

ko_obj_t palette_make_transparent(ko_obj_t self_in, ko_obj_t index) {
    displayio_palette_t *self = self_of(self_in);
    // The entry number is checked before the native call, so a rejected index leaves the palette
    // as it was.
    common_hal_displayio_palette_make_transparent(self, entry_arg(self, index));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(palette_make_transparent_obj, palette_make_transparent);

ko_obj_t palette_make_opaque(ko_obj_t self_in, ko_obj_t index) {
    displayio_palette_t *self = self_of(self_in);
    common_hal_displayio_palette_make_opaque(self, entry_arg(self, index));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(palette_make_opaque_obj, palette_make_opaque);

ko_obj_t palette_is_transparent(ko_obj_t self_in, ko_obj_t index) {
    displayio_palette_t *self = self_of(self_in);
    return ko_obj_new_bool(common_hal_displayio_palette_is_transparent(self, entry_arg(self, index)));
}
KO_DEFINE_CONST_FUN_OBJ_2(palette_is_transparent_obj, palette_is_transparent);

ko_obj_t palette_get_dither(ko_obj_t self_in) { return ko_obj_new_bool(self_of(self_in)->dither); }
KO_DEFINE_CONST_FUN_OBJ_1(palette_get_dither_obj, palette_get_dither);
ko_obj_t palette_set_dither(ko_obj_t self_in, ko_obj_t value) {
    // Stores the truth value straight into the native object, the same field that the getter
    // reads.
    self_of(self_in)->dither = ko_obj_is_true(value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(palette_set_dither_obj, palette_set_dither);
DISPLAYIO_PROPERTY_GETSET(palette_dither_obj, palette_get_dither_obj, palette_set_dither_obj);

// Colours have no row here, because they are reached by subscript through palette_subscr.
const ko_rom_map_elem_t palette_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_dither), KO_ROM_PTR(&palette_dither_obj)},
    {KO_ROM_QSTR(KO_QSTR_make_transparent), KO_ROM_PTR(&palette_make_transparent_obj)},
    {KO_ROM_QSTR(KO_QSTR_make_opaque), KO_ROM_PTR(&palette_make_opaque_obj)},
    {KO_ROM_QSTR(KO_QSTR_is_transparent), KO_ROM_PTR(&palette_is_transparent_obj)},
};
KO_DEFINE_CONST_DICT(palette_locals_dict, palette_locals_table);

}  // namespace

// The generic iterator calls palette_subscr with rising indexes until index_of raises IndexError,
// so a loop over a palette yields its colours as integers.
KO_DEFINE_CONST_OBJ_TYPE(displayio_palette_type, KO_QSTR_Palette, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, palette_make_new,
                         unary_op, palette_unary_op,
                         subscr, palette_subscr,
                         iter, (const void *)ko_obj_generic_subscript_getiter,
                         locals_dict, &palette_locals_dict);
