// The pin checks the bus constructors make before they refuse. They belong to the microcontroller
// module; weak here, so the bus module links before that module lands (then every pin passes).
#pragma once

#include "py/obj.h"

const void *validate_obj_is_free_pin(ko_obj_t obj, qstr arg_name) __attribute__((weak));
const void *validate_obj_is_free_pin_or_none(ko_obj_t obj, qstr arg_name) __attribute__((weak));

inline void busio_check_free_pin(ko_obj_t obj, qstr arg_name) {
    if (validate_obj_is_free_pin != nullptr) {
        validate_obj_is_free_pin(obj, arg_name);
    }
}
inline bool busio_check_free_pin_or_none(ko_obj_t obj, qstr arg_name) {
    if (validate_obj_is_free_pin_or_none != nullptr) {
        return validate_obj_is_free_pin_or_none(obj, arg_name) != nullptr;
    }
    return obj != ko_const_none;
}
