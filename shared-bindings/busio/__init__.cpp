// The busio module: the three bus classes.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {

// The name table gives scripts the three bus types as attributes of busio, and the module object
// below wraps it as a constant dictionary.
const ko_rom_map_elem_t busio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_busio)},
    {KO_ROM_QSTR(KO_QSTR_I2C), KO_ROM_PTR(&busio_i2c_type)},
    {KO_ROM_QSTR(KO_QSTR_SPI), KO_ROM_PTR(&busio_spi_type)},
    {KO_ROM_QSTR(KO_QSTR_UART), KO_ROM_PTR(&busio_uart_type)},
};
KO_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

}  // namespace

// In C++ a const object at namespace scope has internal linkage, so this extern declaration is
// what lets other sources link to the module.
extern const ko_obj_module_t ko_module_busio;
const ko_obj_module_t ko_module_busio = {{&ko_type_module}, (ko_obj_dict_t *)&busio_module_globals};
