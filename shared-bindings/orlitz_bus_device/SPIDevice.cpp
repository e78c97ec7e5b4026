// orlitz_bus_device.spi_device.SPIDevice: argument tables and the context-manager methods.
#include "shared-module/orlitz_bus_device/SPIDevice.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

// Presents a device on an SPI bus to Python as a context manager with an optional chip-select pin.
// The constructor parses the bus settings, checks the pin and passes everything to the shared
// construct function. Entering and leaving a with block call the shared enter and exit functions.
// The object has no transfer methods of its own; a script works with whatever enter returns.
orlitz_bus_device_spidevice_obj_t *dev_self(ko_obj_t o) {
    return (orlitz_bus_device_spidevice_obj_t *)KO_OBJ_TO_PTR(o);
}

// SPIDevice(spi, chip_select=None, *, cs_active_value=False, baudrate=100000, polarity=0, phase=0,
//           extra_clocks=0)
ko_obj_t spidevice_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // Order must match allowed_args, since args is indexed by these names.
    enum { ARG_spi, ARG_chip_select, ARG_cs_active_value, ARG_baudrate, ARG_polarity, ARG_phase, ARG_extra_clocks };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_spi, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_chip_select, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_cs_active_value, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_baudrate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 100000}},
        {KO_QSTR_polarity, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_phase, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_extra_clocks, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Runs before allocation, so a wrong chip_select raises before an object exists. None is
    // accepted and stands for no pin; spi is not type-checked at this point.
    ko_arg_validate_type_or_none(args[ARG_chip_select].u_obj, &digitalio_digitalinout_type, KO_QSTR_chip_select);
    auto *self = ko_obj_malloc(orlitz_bus_device_spidevice_obj_t, type);
    // The casts fit the parsed ints to the parameter widths: 32 bits for baudrate and 8 for the
    // last three, so extra_clocks values from 0 to 255 pass unchanged.
    common_hal_orlitz_bus_device_spidevice_construct(
        self, args[ARG_spi].u_obj, args[ARG_chip_select].u_obj, args[ARG_cs_active_value].u_bool,
        (uint32_t)args[ARG_baudrate].u_int, (uint8_t)args[ARG_polarity].u_int, (uint8_t)args[ARG_phase].u_int,
        (uint8_t)args[ARG_extra_clocks].u_int);
    return KO_OBJ_FROM_PTR(self);
}

// Hands on the shared function's result as the "as" target, whereas I2CDevice returns itself.
ko_obj_t spidevice_enter(ko_obj_t self_in) { return common_hal_orlitz_bus_device_spidevice_enter(dev_self(self_in)); }
KO_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

// Ignores the exception details and returns None, so an exception raised in the with block still
// propagates.
ko_obj_t spidevice_exit(size_t, const ko_obj_t *args) {
    common_hal_orlitz_bus_device_spidevice_exit(dev_self(args[0]));
    return ko_const_none;
}
// Four arguments: self and the three exception values.
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spidevice_exit_obj, 4, 4, spidevice_exit);

const ko_rom_map_elem_t spidevice_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&spidevice_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&spidevice_exit_obj)},
};
KO_DEFINE_CONST_DICT(spidevice_locals_dict, spidevice_locals_dict_table);

}  // namespace

// Follows the locals table it points to and precedes the module table that takes its address.
KO_DEFINE_CONST_OBJ_TYPE(orlitz_bus_device_spidevice_type, KO_QSTR_SPIDevice, 0,
                         make_new, spidevice_make_new,
                         locals_dict, &spidevice_locals_dict);

namespace {
const ko_rom_map_elem_t spi_device_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_orlitz_bus_device_dot_spi_device)},
    {KO_ROM_QSTR(KO_QSTR_SPIDevice), KO_ROM_PTR(&orlitz_bus_device_spidevice_type)},
};
KO_DEFINE_CONST_DICT(spi_device_module_globals, spi_device_module_globals_table);
}  // namespace

// Declared extern so that the package's table can link to this const object.
extern const ko_obj_module_t ko_module_orlitz_bus_device_spi_device;
const ko_obj_module_t ko_module_orlitz_bus_device_spi_device = {{&ko_type_module},
                                                                (ko_obj_dict_t *)&spi_device_module_globals};
