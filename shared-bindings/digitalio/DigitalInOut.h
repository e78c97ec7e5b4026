// The DigitalInOut type, and the entry points other modules use to drive a pin they own
// (chip-select, reset and data/command lines, the status LED).
#pragma once

#include "common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"
#include "py/qstr.h"

extern const ko_obj_type_t digitalio_digitalinout_type;

// ValueError "Object has been deinitialized and can no longer be used. Create a new object.".
[[noreturn]] void raise_deinited_error();

// A DigitalInOut made for a pin: None (when allow_none) gives None; only a Pin is accepted. With
// use_port_allocation the object comes from the port heap, so it may outlive the program; the
// owner releases it with digitalinout_deinit and frees it. *out_owns_pin tells whether one was made.
ko_obj_t digitalinout_protocol_from_pin(ko_obj_t pin_or_dio, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *out_owns_pin);
digitalinout_result_t digitalinout_switch_to_output(ko_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
int digitalinout_set_value(ko_obj_t obj, bool value);
void digitalinout_deinit(ko_obj_t obj);
