// The audiomp3 module: the MP3Decoder sample source.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-module/audiomp3/MP3Decoder.h"

namespace {

// Publishes the audiomp3 module to Python with MP3Decoder as its one type.
const ko_rom_map_elem_t audiomp3_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_audiomp3)},
    {KO_ROM_QSTR(KO_QSTR_MP3Decoder), KO_ROM_PTR(&audiomp3_mp3decoder_type)},
};
KO_DEFINE_CONST_DICT(audiomp3_module_globals, audiomp3_module_globals_table);

}  // namespace

// The extern declaration is needed for other translation units to link to this const object.
extern const ko_obj_module_t ko_module_audiomp3;
const ko_obj_module_t ko_module_audiomp3 = {{&ko_type_module}, (ko_obj_dict_t *)&audiomp3_module_globals};
