// Test controls for device readiness: a device taken out of service answers device_is_ready() with false.
// Drivers then refuse with -ENODEV, as a device whose initialisation failed does.
#pragma once

#include <stdbool.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

void host_device_set_ready(const struct device *dev, bool ready);

#ifdef __cplusplus
}
#endif
