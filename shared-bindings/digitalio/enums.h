// digitalio's enumerations: Direction, DriveMode and Pull, bare singletons compared by identity.
#pragma once

#include "common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"
#include "py/qstr.h"

struct digitalio_enum_obj_t {
    ko_obj_base_t base;
};

extern const ko_obj_type_t digitalio_direction_type;
extern const ko_obj_type_t digitalio_drive_mode_type;
extern const ko_obj_type_t digitalio_pull_type;

extern const digitalio_enum_obj_t digitalio_direction_input_obj;
extern const digitalio_enum_obj_t digitalio_direction_output_obj;
extern const digitalio_enum_obj_t digitalio_drive_mode_push_pull_obj;
extern const digitalio_enum_obj_t digitalio_drive_mode_open_drain_obj;
extern const digitalio_enum_obj_t digitalio_pull_up_obj;
extern const digitalio_enum_obj_t digitalio_pull_down_obj;

// Pull.UP, Pull.DOWN or None; anything else raises TypeError naming arg_name.
digitalio_pull_t validate_pull(ko_obj_t obj, qstr arg_name);
// The member for a field value (None for PULL_NONE).
ko_obj_t digitalio_direction_obj(digitalio_direction_t direction);
ko_obj_t digitalio_drive_mode_obj(digitalio_drive_mode_t mode);
ko_obj_t digitalio_pull_obj(digitalio_pull_t pull);
