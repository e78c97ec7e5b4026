// The audiocore module object and the context-manager entry shared by every audio type.
#include "shared-bindings/audiocore/__init__.h"

#include "py/map.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-module/audiocore/RawSample.h"
#include "shared-module/audiocore/WaveFile.h"

// Publishes RawSample and WaveFile as the audiocore module and supplies the single __enter__
// object, built on ko_identity, that both types' method tables point to.
KO_DEFINE_CONST_FUN_OBJ_1(audiosample_enter_obj, ko_identity);

namespace {

const ko_rom_map_elem_t audiocore_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_audiocore)},
    {KO_ROM_QSTR(KO_QSTR_RawSample), KO_ROM_PTR(&audioio_rawsample_type)},
    {KO_ROM_QSTR(KO_QSTR_WaveFile), KO_ROM_PTR(&audioio_wavefile_type)},
};
KO_DEFINE_CONST_DICT(audiocore_module_globals, audiocore_module_globals_table);

}  // namespace

// External linkage comes from the extern declaration in the header, so that include must stay.
const ko_obj_module_t ko_module_audiocore = {{&ko_type_module}, (ko_obj_dict_t *)&audiocore_module_globals};
