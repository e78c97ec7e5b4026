// The digitalio module: DigitalInOut and its three enumerations.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/enums.h"

namespace {

// The name table makes the pin type and its enumerations reachable as attributes of digitalio,
// through the constant dictionary and module object built from it.
const ko_rom_map_elem_t digitalio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_digitalio)},
    {KO_ROM_QSTR(KO_QSTR_DigitalInOut), KO_ROM_PTR(&digitalio_digitalinout_type)},
    {KO_ROM_QSTR(KO_QSTR_Direction), KO_ROM_PTR(&digitalio_direction_type)},
    {KO_ROM_QSTR(KO_QSTR_DriveMode), KO_ROM_PTR(&digitalio_drive_mode_type)},
    {KO_ROM_QSTR(KO_QSTR_Pull), KO_ROM_PTR(&digitalio_pull_type)},
};
KO_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

}  // namespace

extern const ko_obj_module_t ko_module_digitalio;
// The cast removes const to fit the module's field type, yet the dictionary is constant data and
// must not be written to.
const ko_obj_module_t ko_module_digitalio = {{&ko_type_module}, (ko_obj_dict_t *)&digitalio_module_globals};
