// Shared declarations between the host device table and the simulated drivers.
// Each driver exports its per-device configuration records and a non-null operation table marker.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace host {

struct GpioConfig {
    int index;
};
struct GpioApi {
    bool has_callbacks;
};
extern const GpioConfig gpio_configs[6];
extern const GpioApi gpio_api;

struct FlashConfig {
    int index;
};
struct FlashApi {
    int version;
};
extern const FlashConfig flash_configs[2];
extern const FlashApi flash_api;

} // namespace host
