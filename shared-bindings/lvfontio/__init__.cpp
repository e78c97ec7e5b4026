// lvfontio: OnDiskFont, binary bitmap font files usable wherever the built-in terminal font is.
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/lvfontio/OnDiskFont.h"

namespace {

// The cast checks no type, so callers must pass an object laid out as lvfontio_ondiskfont_t.
lvfontio_ondiskfont_t *native(ko_obj_t o) { return (lvfontio_ondiskfont_t *)KO_OBJ_TO_PTR(o); }

ko_obj_t ondiskfont_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    // Checked before the allocation below, so an argument of the wrong type raises with no font
    // object made.
    if (!ko_obj_is_type(args[0], &ko_type_str)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_filepath, KO_QSTR_str,
                                ko_obj_get_type(args[0])->name);
    }
    lvfontio_ondiskfont_t *self = ko_obj_malloc(lvfontio_ondiskfont_t, &lvfontio_ondiskfont_type);
    common_hal_lvfontio_ondiskfont_construct(self, ko_obj_str_get_str(args[0]));
    return KO_OBJ_FROM_PTR(self);
}

// Hands out the sheet object the font itself holds, not a copy.
ko_obj_t ondiskfont_get_bitmap(ko_obj_t s) { return KO_OBJ_FROM_PTR(native(s)->sheet); }
KO_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bitmap_obj, ondiskfont_get_bitmap);
// Wraps the getter as a property, so bitmap is read as an attribute while the other two entries in
// the locals table are called as methods.
DISPLAYIO_PROPERTY_GETTER(ondiskfont_bitmap_obj, ondiskfont_get_bitmap_obj);

// Passes the embedded font member to the built-in font's own function, so both kinds of font
// report their box through the same code.
ko_obj_t ondiskfont_get_bounding_box(ko_obj_t s) {
    return common_hal_fontio_builtinfont_get_bounding_box(&native(s)->font);
}
KO_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bounding_box_obj, ondiskfont_get_bounding_box);

ko_obj_t ondiskfont_get_glyph(ko_obj_t s, ko_obj_t codepoint) {
    ko_int_t c = ko_arg_validate_type_int(codepoint, KO_QSTR_codepoint);
    // Tested while the value is still signed: the cast below would turn -1 into 4294967295 and
    // look that up as a codepoint. A negative one gives None instead.
    if (c < 0) {
        return ko_const_none;
    }
    return common_hal_lvfontio_ondiskfont_get_glyph(native(s), (uint32_t)c);
}
KO_DEFINE_CONST_FUN_OBJ_2(ondiskfont_get_glyph_obj, ondiskfont_get_glyph);

const ko_rom_map_elem_t ondiskfont_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_bitmap), KO_ROM_PTR(&ondiskfont_bitmap_obj)},
    {KO_ROM_QSTR(KO_QSTR_get_bounding_box), KO_ROM_PTR(&ondiskfont_get_bounding_box_obj)},
    {KO_ROM_QSTR(KO_QSTR_get_glyph), KO_ROM_PTR(&ondiskfont_get_glyph_obj)},
};
KO_DEFINE_CONST_DICT(ondiskfont_locals_dict, ondiskfont_locals_table);

const ko_rom_map_elem_t lvfontio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_lvfontio)},
    {KO_ROM_QSTR(KO_QSTR_OnDiskFont), KO_ROM_PTR(&lvfontio_ondiskfont_type)},
};
KO_DEFINE_CONST_DICT(lvfontio_module_globals, lvfontio_module_globals_table);

}  // namespace

// The accessor flag goes with the bitmap property in the locals dict, whose getter has to run on
// attribute access.
KO_DEFINE_CONST_OBJ_TYPE(lvfontio_ondiskfont_type, KO_QSTR_OnDiskFont, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, ondiskfont_make_new,
                         locals_dict, &ondiskfont_locals_dict);

// A const object at namespace scope has internal linkage in C++; this earlier extern declaration
// makes the module visible to other source files.
extern const ko_obj_module_t ko_module_lvfontio;
const ko_obj_module_t ko_module_lvfontio = {{&ko_type_module}, (ko_obj_dict_t *)&lvfontio_module_globals};
