// The Pin type and the pin validators every binding that takes pins uses.
#pragma once

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"
#include "py/qstr.h"

extern const ko_obj_type_t mcu_pin_type;

// A Pin, or TypeError "%q must be of type %q, not %q" naming the argument.
const mcu_pin_obj_t *validate_obj_is_pin(ko_obj_t obj, qstr arg_name);
// As validate_obj_is_pin, then assert_pin_free.
const mcu_pin_obj_t *validate_obj_is_free_pin(ko_obj_t obj, qstr arg_name);
// None gives a null pin; anything else as validate_obj_is_free_pin.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ko_obj_t obj, qstr arg_name);
// ValueError "%q in use" with the pin's name when the port says the pin is taken.
void assert_pin_free(const mcu_pin_obj_t *pin);
// The pin's printed name: package and name qstrs ("board", "RED_LED"; or "microcontroller.pin"'s
// "pin", "P2_05" with *in_board false).
void common_hal_mcu_pin_names(const mcu_pin_obj_t *pin, qstr *name, bool *in_board);
