// The USB serial channels of this port: built over the two CDC-ACM serial devices at the USB start.
#pragma once

#include <zephyr/device.h>

#include "common-hal/usb_cdc/Serial.h"
#include "shared-bindings/usb_cdc/__init__.h"

// Builds the enabled channels (once, at the USB start).
void usb_cdc_create_channels(const struct device *console_dev, const struct device *data_dev);
