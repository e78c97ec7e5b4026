// usb_cdc.Serial as the rest of the firmware sees it: the type and the channel operations of the
// hardware layer (the record itself belongs to the port).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct usb_cdc_serial_obj_t;

extern const ko_obj_type_t usb_cdc_serial_type;

// Bytes read (each waiting at most the read timeout).
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode);
// One byte if one waits, without waiting and without raising (for the console routing).
bool common_hal_usb_cdc_serial_read_byte_maybe(usb_cdc_serial_obj_t *self, uint8_t *byte);
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
// Seconds as float, or None for no limit.
ko_obj_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, ko_obj_t seconds);
ko_obj_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, ko_obj_t seconds);
