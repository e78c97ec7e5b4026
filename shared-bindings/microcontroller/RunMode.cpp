// microcontroller.RunMode: UF2, NORMAL, SAFE_MODE and BOOTLOADER, each printed with module and type.
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/print.h"

// Defines four constant objects that hold nothing but their type, and a table that names them. The
// table serves twice: as the attributes of the type, and as the list the print function searches
// by address to find a name.
const mcu_runmode_obj_t mcu_runmode_uf2_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_normal_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_safe_mode_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_bootloader_obj = {{&mcu_runmode_type}};

namespace {

// A new mode needs a row here, or it is absent from the type and prints as NORMAL.
const ko_rom_map_elem_t mcu_runmode_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_UF2), KO_ROM_PTR(&mcu_runmode_uf2_obj)},
    {KO_ROM_QSTR(KO_QSTR_NORMAL), KO_ROM_PTR(&mcu_runmode_normal_obj)},
    {KO_ROM_QSTR(KO_QSTR_SAFE_MODE), KO_ROM_PTR(&mcu_runmode_safe_mode_obj)},
    {KO_ROM_QSTR(KO_QSTR_BOOTLOADER), KO_ROM_PTR(&mcu_runmode_bootloader_obj)},
};
KO_DEFINE_CONST_DICT(mcu_runmode_locals_dict, mcu_runmode_locals_table);

void mcu_runmode_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    // Stays in place if no row matches self.
    qstr name = KO_QSTR_NORMAL;
    for (const ko_rom_map_elem_t &e : mcu_runmode_locals_table) {
        if (e.value == self) {
            name = KO_OBJ_QSTR_VALUE(e.key);
        }
    }
    ko_printf(print, "%q.%q.%q", KO_QSTR_microcontroller, KO_QSTR_RunMode, name);
}

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, KO_QSTR_RunMode, KO_TYPE_FLAG_NONE, print, mcu_runmode_print,
                         locals_dict, &mcu_runmode_locals_dict);
