// displayio.ColorConverter and the Colorspace enumeration.
#include "shared-bindings/displayio/ColorConverter.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"

// Wraps the colour converter for Python and defines the enumeration of colour spaces it accepts as
// input. The constructor translates the chosen member to its number and passes it on with the
// dither setting. The methods then check or narrow their arguments and hand the work to the shared
// module. There is no released state, so objects are fetched with a plain cast.
VL_ENUM_DEFINE(displayio_colorspace, KO_QSTR_displayio, KO_QSTR_ColorSpace, DISPLAYIO_COLORSPACE_MEMBERS);

namespace {

displayio_colorconverter_t *self_of(ko_obj_t o) { return (displayio_colorconverter_t *)KO_OBJ_TO_PTR(o); }

// Both options are keyword only, and with none given the converter takes RGB888 input without
// dithering.
ko_obj_t colorconverter_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw,
                                 const ko_obj_t *all_args) {
    enum { ARG_input_colorspace, ARG_dither };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_input_colorspace, KO_ARG_OBJ | KO_ARG_KW_ONLY,
         {.u_rom_obj = VL_ENUM_ROM_PTR(displayio_colorspace, RGB888)}},
        {KO_QSTR_dither, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Translated before the object is allocated, so an unsuitable colour space raises without
    // creating a converter.
    int cs = vl_enum_value(&displayio_colorspace_type, args[ARG_input_colorspace].u_obj, KO_QSTR_input_colorspace);
    displayio_colorconverter_t *self = ko_obj_malloc(displayio_colorconverter_t, &displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(self, args[ARG_dither].u_bool, (uint8_t)cs);
    return KO_OBJ_FROM_PTR(self);
}

// The type check is made just for its exception: a non-integer is refused under the name "color",
// and the number itself is read separately.
ko_obj_t colorconverter_convert(ko_obj_t self_in, ko_obj_t color) {
    (void)ko_arg_validate_type_int(color, KO_QSTR_color);
    // Wider values keep their low 32 bits; the conversion drops what lies beyond the colour space.
    uint32_t c = (uint32_t)ko_obj_get_int_truncated(color);
    // Converted as unsigned, so a result with bit 31 set reaches Python as a positive number.
    return ko_obj_new_int_from_uint(common_hal_displayio_colorconverter_convert(self_of(self_in), c));
}
KO_DEFINE_CONST_FUN_OBJ_2(colorconverter_convert_obj, colorconverter_convert);

ko_obj_t colorconverter_make_transparent(ko_obj_t self_in, ko_obj_t color) {
    (void)ko_arg_validate_type_int(color, KO_QSTR_color);
    // Narrowed to 32 bits exactly as in convert(), so the same Python integer gives the same
    // colour in both calls. For example, 0x100FF0000 becomes 0x00FF0000.
    common_hal_displayio_colorconverter_make_transparent(self_of(self_in), (uint32_t)ko_obj_get_int_truncated(color));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_transparent_obj, colorconverter_make_transparent);

// The two-argument signature obliges callers to pass a colour, but its value and type play no
// part.
ko_obj_t colorconverter_make_opaque(ko_obj_t self_in, ko_obj_t color) {
    (void)color;
    common_hal_displayio_colorconverter_make_opaque(self_of(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_opaque_obj, colorconverter_make_opaque);

ko_obj_t colorconverter_get_dither(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_displayio_colorconverter_get_dither(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(colorconverter_get_dither_obj, colorconverter_get_dither);
// Accepts any object by its truth value, so 0 turns dithering off and 1 turns it on.
ko_obj_t colorconverter_set_dither(ko_obj_t self_in, ko_obj_t value) {
    common_hal_displayio_colorconverter_set_dither(self_of(self_in), ko_obj_is_true(value));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(colorconverter_set_dither_obj, colorconverter_set_dither);
DISPLAYIO_PROPERTY_GETSET(colorconverter_dither_obj, colorconverter_get_dither_obj, colorconverter_set_dither_obj);

const ko_rom_map_elem_t colorconverter_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_convert), KO_ROM_PTR(&colorconverter_convert_obj)},
    {KO_ROM_QSTR(KO_QSTR_dither), KO_ROM_PTR(&colorconverter_dither_obj)},
    {KO_ROM_QSTR(KO_QSTR_make_transparent), KO_ROM_PTR(&colorconverter_make_transparent_obj)},
    {KO_ROM_QSTR(KO_QSTR_make_opaque), KO_ROM_PTR(&colorconverter_make_opaque_obj)},
};
KO_DEFINE_CONST_DICT(colorconverter_locals_dict, colorconverter_locals_table);

}  // namespace

// The flag is needed for dither, which is a property object in the locals table and must run its
// getter or setter on access.
KO_DEFINE_CONST_OBJ_TYPE(displayio_colorconverter_type, KO_QSTR_ColorConverter, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, colorconverter_make_new,
                         locals_dict, &colorconverter_locals_dict);
