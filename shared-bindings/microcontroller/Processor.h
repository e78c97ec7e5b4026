// microcontroller.Processor: the one processor object and its read-only properties.
#pragma once

#include "py/qstr.h"
#include "py/obj.h"

struct mcu_processor_obj_t {
    ko_obj_base_t base;
};

extern const ko_obj_type_t mcu_processor_type;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;
