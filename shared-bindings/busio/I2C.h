// busio.I2C: the Python type and the operations on a board I2C bus that every user shares.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/I2C.h"
#include "py/obj.h"

extern const ko_obj_type_t busio_i2c_type;

busio_i2c_obj_t *common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
// Lock taken for a user other than the Python program (a display bus): see bus_lock.h.
bool common_hal_busio_i2c_try_lock_for(busio_i2c_obj_t *self, const void *holder);
void common_hal_busio_i2c_unlock_for(busio_i2c_obj_t *self, const void *holder);
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address);
// 0, or -95 (not supported), -16 (busy) or -5 (anything else, a missing acknowledgement included).
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length);
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length);
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *out_data, size_t out_length,
                                    uint8_t *in_data, size_t in_length);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self);
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self);
