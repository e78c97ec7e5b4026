// The pin objects of this microcontroller: which controller and line each is, and the port's pin hooks.
// MCU_PIN_LIST(X) names every pin as X(port, two-digit number), in port-then-pin order.
#pragma once

#include <stdint.h>

#include "py/obj.h"

struct device;

struct mcu_pin_obj_t {
    ko_obj_base_t base;         // always the Pin type
    const struct device *port;  // the GPIO controller that owns the pin
    uint8_t number;             // the line within that controller, 0 to 31 (a gpio_pin_t)
};
static_assert(sizeof(mcu_pin_obj_t) == 3 * sizeof(void *), "192 of these sit in read-only memory");

#define MCU_PIN_LIST(X) \
    X(0, 00) X(0, 01) X(0, 02) X(0, 03) X(0, 04) X(0, 05) X(0, 06) X(0, 07) X(0, 08) X(0, 09) X(0, 10) X(0, 11) X(0, 12) X(0, 13) X(0, 14) X(0, 15) \
    X(0, 16) X(0, 17) X(0, 18) X(0, 19) X(0, 20) X(0, 21) X(0, 22) X(0, 23) X(0, 24) X(0, 25) X(0, 26) X(0, 27) X(0, 28) X(0, 29) X(0, 30) X(0, 31) \
    X(1, 00) X(1, 01) X(1, 02) X(1, 03) X(1, 04) X(1, 05) X(1, 06) X(1, 07) X(1, 08) X(1, 09) X(1, 10) X(1, 11) X(1, 12) X(1, 13) X(1, 14) X(1, 15) \
    X(1, 16) X(1, 17) X(1, 18) X(1, 19) X(1, 20) X(1, 21) X(1, 22) X(1, 23) X(1, 24) X(1, 25) X(1, 26) X(1, 27) X(1, 28) X(1, 29) X(1, 30) X(1, 31) \
    X(2, 00) X(2, 01) X(2, 02) X(2, 03) X(2, 04) X(2, 05) X(2, 06) X(2, 07) X(2, 08) X(2, 09) X(2, 10) X(2, 11) X(2, 12) X(2, 13) X(2, 14) X(2, 15) \
    X(2, 16) X(2, 17) X(2, 18) X(2, 19) X(2, 20) X(2, 21) X(2, 22) X(2, 23) X(2, 24) X(2, 25) X(2, 26) X(2, 27) X(2, 28) X(2, 29) X(2, 30) X(2, 31) \
    X(3, 00) X(3, 01) X(3, 02) X(3, 03) X(3, 04) X(3, 05) X(3, 06) X(3, 07) X(3, 08) X(3, 09) X(3, 10) X(3, 11) X(3, 12) X(3, 13) X(3, 14) X(3, 15) \
    X(3, 16) X(3, 17) X(3, 18) X(3, 19) X(3, 20) X(3, 21) X(3, 22) X(3, 23) X(3, 24) X(3, 25) X(3, 26) X(3, 27) X(3, 28) X(3, 29) X(3, 30) X(3, 31) \
    X(4, 00) X(4, 01) X(4, 02) X(4, 03) X(4, 04) X(4, 05) X(4, 06) X(4, 07) X(4, 08) X(4, 09) X(4, 10) X(4, 11) X(4, 12) X(4, 13) X(4, 14) X(4, 15) \
    X(4, 16) X(4, 17) X(4, 18) X(4, 19) X(4, 20) X(4, 21) X(4, 22) X(4, 23) X(4, 24) X(4, 25) X(4, 26) X(4, 27) X(4, 28) X(4, 29) X(4, 30) X(4, 31) \
    X(5, 00) X(5, 01) X(5, 02) X(5, 03) X(5, 04) X(5, 05) X(5, 06) X(5, 07) X(5, 08) X(5, 09) X(5, 10) X(5, 11) X(5, 12) X(5, 13) X(5, 14) X(5, 15) \
    X(5, 16) X(5, 17) X(5, 18) X(5, 19) X(5, 20) X(5, 21) X(5, 22) X(5, 23) X(5, 24) X(5, 25) X(5, 26) X(5, 27) X(5, 28) X(5, 29) X(5, 30) X(5, 31)

#define MCU_PIN_DECLARE(p, n) extern const mcu_pin_obj_t pin_P##p##_##n;
MCU_PIN_LIST(MCU_PIN_DECLARE)
#undef MCU_PIN_DECLARE

// The pin module's globals: every pin by name (P0_00 ... P5_31).
extern const ko_obj_dict_t mcu_pin_globals;

// Port hooks, all without effect: the GPIO drivers own the pins.
void reset_all_pins();
void reset_pin(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
void claim_pin(const mcu_pin_obj_t *pin);
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
