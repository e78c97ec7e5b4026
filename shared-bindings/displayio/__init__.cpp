// The displayio module table.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/display/display.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Shape.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

// Publishes the display classes to scripts through a constant globals table, together with one
// function that passes the release request to the common_hal layer and returns None. The table,
// the dict around it and the module object refer to each other by address, so a further class
// needs its type object and a row here.
ko_obj_t displayio_release_displays() {
    common_hal_displayio_release_displays();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);

// VELMORA_TERMINAL binds the address of velmora_splash itself rather than a type, so scripts that
// read it share that one object.
const ko_rom_map_elem_t displayio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_displayio)},
    {KO_ROM_QSTR(KO_QSTR_Bitmap), KO_ROM_PTR(&displayio_bitmap_type)},
    {KO_ROM_QSTR(KO_QSTR_ColorConverter), KO_ROM_PTR(&displayio_colorconverter_type)},
    {KO_ROM_QSTR(KO_QSTR_Colorspace), KO_ROM_PTR(&displayio_colorspace_type)},
    {KO_ROM_QSTR(KO_QSTR_Group), KO_ROM_PTR(&displayio_group_type)},
    {KO_ROM_QSTR(KO_QSTR_OnDiskBitmap), KO_ROM_PTR(&displayio_ondiskbitmap_type)},
    {KO_ROM_QSTR(KO_QSTR_Palette), KO_ROM_PTR(&displayio_palette_type)},
    {KO_ROM_QSTR(KO_QSTR_Shape), KO_ROM_PTR(&displayio_shape_type)},
    {KO_ROM_QSTR(KO_QSTR_TileGrid), KO_ROM_PTR(&displayio_tilegrid_type)},
    {KO_ROM_QSTR(KO_QSTR_release_displays), KO_ROM_PTR(&displayio_release_displays_obj)},
    {KO_ROM_QSTR(KO_QSTR_VELMORA_TERMINAL), KO_ROM_PTR(&velmora_splash)},
};
KO_DEFINE_CONST_DICT(displayio_module_globals, displayio_module_globals_table);

}  // namespace

// In C++ a const object at namespace scope has internal linkage by default; this earlier extern
// declaration makes the definition below visible to the linker.
extern const ko_obj_module_t ko_module_displayio;
const ko_obj_module_t ko_module_displayio = {{&ko_type_module}, (ko_obj_dict_t *)&displayio_module_globals};
