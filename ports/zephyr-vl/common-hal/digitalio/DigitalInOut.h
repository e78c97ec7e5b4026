// One pin used as a logic input (with an optional pull) or output (push-pull or open-drain), over
// the operating system's GPIO driver. The record and the port operations that bindings call.
#pragma once

#include <stdint.h>

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"

// Describes a digital pin as a small record plus the operations that act on it. An operation takes
// the record, passes the pin's controller and number to the GPIO driver, and keeps the resulting
// settings in the record for the getters. The record is usable between construct and deinit, with
// the pin pointer as the mark of that state.
enum digitalio_direction_t : uint8_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };
enum digitalio_drive_mode_t : uint8_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };
enum digitalio_pull_t : uint8_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };
// Construct and set_drive_mode report a driver refusal as PIN_BUSY, and set_pull reports one as
// INVALID_PULL. Construct also uses PIN_BUSY for a controller that is not ready.
enum digitalinout_result_t : uint8_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
};

struct digitalio_digitalinout_obj_t {
    ko_obj_base_t base;
    const mcu_pin_obj_t *pin;  // null once deinitialised
    // Selects the source for get_value: the driver for an input, the value field for an output.
    digitalio_direction_t direction;
    bool value;  // the last value written while an output
    // Changes only after the driver has accepted the mode; switching to input leaves it alone.
    digitalio_drive_mode_t drive_mode;
    // Changes only after the driver has accepted the pull; switching to output leaves it alone.
    digitalio_pull_t pull;
};

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
// Sets the drive mode before the value, so the level is written to a pin already configured as an
// output.
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t mode);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
// For an input, a failed driver read comes back as false.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);
