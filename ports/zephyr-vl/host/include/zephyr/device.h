// Device handles: every driver call takes a `struct device` from the board's device tree.
// A device is usable once it reports ready; the host can take a device out of service for fault tests.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/devicetree.h>
#include <zephyr/sys/errno.h>

#ifdef __cplusplus
extern "C" {
#endif

struct device_state {
    uint8_t init_res;
    bool initialized;
};

struct device {
    const char *name;
    const void *config;
    const void *api; // the driver's operation table; null for a device without a driver
    struct device_state *state;
    void *data;
};

bool device_is_ready(const struct device *dev);

#define DEVICE_DT_GET(node_id) (&DT_HOST_DEVICE(node_id))
#define DEVICE_DT_GET_OR_NULL(node_id) DEVICE_DT_GET(node_id)

#ifdef __cplusplus
}
#endif
