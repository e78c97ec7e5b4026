// usb_cdc's channel selection and channel objects, as the supervisor and the binding use them.
#pragma once

#include "shared-bindings/usb_cdc/Serial.h"

void usb_cdc_set_defaults();
bool usb_cdc_console_enabled();
bool usb_cdc_data_enabled();
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable();
// The channel objects, or null when the channel was not created (the console also while its
// channel is switched off, for the console routing).
usb_cdc_serial_obj_t *usb_cdc_serial_get_console();
usb_cdc_serial_obj_t *usb_cdc_serial_get_data();
// The module attribute values: the channel object or None.
ko_obj_t usb_cdc_console_attr();
ko_obj_t usb_cdc_data_attr();
