// The fontio module: BuiltinFont and the Glyph named tuple.
#include "py/argcheck.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/fontio/BuiltinFont.h"

namespace {

// Gives scripts access to a built-in font: its bitmap, its bounding box and its glyphs by code
// point. Each accessor casts the script object to a const font pointer with self_of and leaves the
// work to the common_hal layer. The type has no make_new, so scripts use existing font objects
// instead of constructing them.
const fontio_builtinfont_t *self_of(ko_obj_t o) { return (const fontio_builtinfont_t *)KO_OBJ_TO_PTR(o); }

ko_obj_t builtinfont_get_bitmap(ko_obj_t self_in) { return common_hal_fontio_builtinfont_get_bitmap(self_of(self_in)); }
KO_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bitmap_obj, builtinfont_get_bitmap);
DISPLAYIO_PROPERTY_GETTER(builtinfont_bitmap_obj, builtinfont_get_bitmap_obj);

ko_obj_t builtinfont_get_bounding_box(ko_obj_t self_in) {
    return common_hal_fontio_builtinfont_get_bounding_box(self_of(self_in));
}
KO_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bounding_box_obj, builtinfont_get_bounding_box);

ko_obj_t builtinfont_get_glyph(ko_obj_t self_in, ko_obj_t codepoint) {
    ko_int_t c = ko_arg_validate_type_int(codepoint, KO_QSTR_codepoint);
    // A negative code point yields None here instead of an error. The test must precede the cast,
    // which would turn -1 into 4294967295.
    if (c < 0) {
        return ko_const_none;
    }
    return common_hal_fontio_builtinfont_get_glyph(self_of(self_in), (uint32_t)c);
}
KO_DEFINE_CONST_FUN_OBJ_2(builtinfont_get_glyph_obj, builtinfont_get_glyph);

// The bitmap is a property, read as font.bitmap, while the other two rows are methods and need a
// call.
const ko_rom_map_elem_t builtinfont_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_bitmap), KO_ROM_PTR(&builtinfont_bitmap_obj)},
    {KO_ROM_QSTR(KO_QSTR_get_bounding_box), KO_ROM_PTR(&builtinfont_get_bounding_box_obj)},
    {KO_ROM_QSTR(KO_QSTR_get_glyph), KO_ROM_PTR(&builtinfont_get_glyph_obj)},
};
KO_DEFINE_CONST_DICT(builtinfont_locals_dict, builtinfont_locals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(fontio_builtinfont_type, KO_QSTR_BuiltinFont, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         locals_dict, &builtinfont_locals_dict);

namespace {
// The Glyph row passes its storage without an ampersand because that name already serves as an
// address, unlike the type object in the row above.
const ko_rom_map_elem_t fontio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_fontio)},
    {KO_ROM_QSTR(KO_QSTR_BuiltinFont), KO_ROM_PTR(&fontio_builtinfont_type)},
    {KO_ROM_QSTR(KO_QSTR_Glyph), KO_ROM_PTR(fontio_glyph_type_storage)},
};
KO_DEFINE_CONST_DICT(fontio_module_globals, fontio_module_globals_table);
}  // namespace

extern const ko_obj_module_t ko_module_fontio;
const ko_obj_module_t ko_module_fontio = {{&ko_type_module}, (ko_obj_dict_t *)&fontio_module_globals};
