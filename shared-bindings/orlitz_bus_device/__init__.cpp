// The orlitz_bus_device package: its two submodules.
#include "py/objmodule.h"
#include "py/runtime.h"

// Assembles the package object by mapping two attribute names to the module objects defined beside
// their device types, which are declared here because only their addresses are needed.
extern const ko_obj_module_t ko_module_orlitz_bus_device_i2c_device;
extern const ko_obj_module_t ko_module_orlitz_bus_device_spi_device;

namespace {
const ko_rom_map_elem_t orlitz_bus_device_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_orlitz_bus_device)},
    {KO_ROM_QSTR(KO_QSTR_i2c_device), KO_ROM_PTR(&ko_module_orlitz_bus_device_i2c_device)},
    {KO_ROM_QSTR(KO_QSTR_spi_device), KO_ROM_PTR(&ko_module_orlitz_bus_device_spi_device)},
};
KO_DEFINE_CONST_DICT(orlitz_bus_device_module_globals, orlitz_bus_device_module_globals_table);
}  // namespace

// Without this declaration the const definition below would have internal linkage.
extern const ko_obj_module_t ko_module_orlitz_bus_device;
const ko_obj_module_t ko_module_orlitz_bus_device = {{&ko_type_module},
                                                     (ko_obj_dict_t *)&orlitz_bus_device_module_globals};
