// FourWire: a display controller on SPI with data/command, chip-select and reset lines, or 9-bit
// SPI (each byte preceded by its data/command bit) when there is no data/command line.
#pragma once

#include <cstdint>

#include "common-hal/busio/SPI.h"
#include "py/obj.h"

struct fourwire_fourwire_obj_t {
    ko_obj_base_t base;
    busio_spi_obj_t *bus;
    busio_spi_obj_t inline_bus;
    ko_obj_t command;
    ko_obj_t chip_select;
    ko_obj_t reset;
    uint32_t frequency;
    uint8_t polarity;
    uint8_t phase;
    bool own_command;
    bool own_chip_select;
    bool own_reset;
};

extern const ko_obj_type_t fourwire_fourwire_type;

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, ko_obj_t command,
                                            ko_obj_t chip_select, ko_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase);
void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self);
bool common_hal_fourwire_fourwire_reset(ko_obj_t self);
bool common_hal_fourwire_fourwire_bus_free(ko_obj_t self);
bool common_hal_fourwire_fourwire_begin_transaction(ko_obj_t self);
void common_hal_fourwire_fourwire_send(ko_obj_t self, uint8_t byte_type, uint8_t chip_select, const uint8_t *data,
                                       uint32_t length);
void common_hal_fourwire_fourwire_end_transaction(ko_obj_t self);
void fourwire_fourwire_collect_ptrs(ko_obj_t self);
void fourwire_register();
