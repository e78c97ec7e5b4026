// microcontroller.RunMode: four bare singletons, compared by identity.
#pragma once

#include "common-hal/microcontroller/microcontroller.h"
#include "py/qstr.h"
#include "py/obj.h"

// Carries only the type header, so the four objects declared below differ by address alone and
// must not be copied.
struct mcu_runmode_obj_t {
    ko_obj_base_t base;
};

extern const ko_obj_type_t mcu_runmode_type;
extern const mcu_runmode_obj_t mcu_runmode_uf2_obj;
extern const mcu_runmode_obj_t mcu_runmode_normal_obj;
extern const mcu_runmode_obj_t mcu_runmode_safe_mode_obj;
extern const mcu_runmode_obj_t mcu_runmode_bootloader_obj;
