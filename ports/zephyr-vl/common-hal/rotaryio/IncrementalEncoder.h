// A two-phase quadrature encoder counted from pin-change interrupts of the GPIO driver.
#pragma once

#include <stdint.h>

#include <zephyr/drivers/gpio.h>

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct rotaryio_incrementalencoder_obj_t;

// The driver hands the handler only the callback record; `encoder` leads back to the owner.
struct rotaryio_incrementalencoder_gpio_callback_t {
    struct gpio_callback callback;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    ko_obj_base_t base;
    const mcu_pin_obj_t *pin_a;  // null once deinitialised
    const mcu_pin_obj_t *pin_b;
    rotaryio_incrementalencoder_gpio_callback_t callback_a;
    rotaryio_incrementalencoder_gpio_callback_t callback_b;
    uint8_t state;      // last phase state, 2*A + B
    int8_t sub_count;   // quarter-steps since the last whole count
    int8_t divisor;     // quarter-steps per count
    volatile ko_int_t position;
};

// Raises OSError (after logging the error's name) when a step fails; nothing is left registered.
void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b);
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self);
ko_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, ko_int_t position);
ko_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ko_int_t divisor);
