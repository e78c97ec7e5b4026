// busio.SPI: the Python type (which refuses construction on this board) and the C operations on an
// SPI bus used by the SD card driver and the display's four-wire bus.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/SPI.h"
#include "py/obj.h"

extern const ko_obj_type_t busio_spi_type;

// Builds a bus object over an SPI controller (the board offers none to Python; tests and boards
// that do offer one use this).
busio_spi_obj_t *common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// The same for a user other than the Python program (an SD card, a display bus).
bool common_hal_busio_spi_try_lock_for(busio_spi_obj_t *self, const void *holder);
bool common_hal_busio_spi_wait_for_lock_for(busio_spi_obj_t *self, const void *holder, uint32_t timeout_ms);
void common_hal_busio_spi_unlock_for(busio_spi_obj_t *self, const void *holder);
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t length);
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t length, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t length);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self);
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self);
// Checks that obj is exactly a busio.SPI and returns it.
busio_spi_obj_t *validate_obj_is_spi_bus(ko_obj_t obj, qstr arg_name);
