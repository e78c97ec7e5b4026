// gifio: GIF files played into bitmaps (OnDiskGif) and written from bitmaps (GifWriter).
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/gifio/GifWriter.h"
#include "shared-module/gifio/OnDiskGif.h"

namespace {

// Builds the gifio module from a constant table that maps its name and its two classes to their
// type objects; a new class becomes visible to Python by adding a row here.
const ko_rom_map_elem_t gifio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_gifio)},
    {KO_ROM_QSTR(KO_QSTR_OnDiskGif), KO_ROM_PTR(&gifio_ondiskgif_type)},
    {KO_ROM_QSTR(KO_QSTR_GifWriter), KO_ROM_PTR(&gifio_gifwriter_type)},
};
KO_DEFINE_CONST_DICT(gifio_module_globals, gifio_module_globals_table);

}  // namespace

extern const ko_obj_module_t ko_module_gifio;
const ko_obj_module_t ko_module_gifio = {{&ko_type_module}, (ko_obj_dict_t *)&gifio_module_globals};
