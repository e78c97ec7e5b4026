// Shared declarations between the host device table and the simulated drivers.
// Each driver exports its per-device configuration records and a non-null operation table marker.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>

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

// Bus and audio controllers: the index selects the model's per-device state.
struct BusConfig {
    int index;
};
struct BusApi {
    int kind;
};
constexpr int k_uart_devices = 4; // lpuart2, lpuart4, cdc_acm_uart0, cdc_acm_uart1
constexpr int k_i2c_devices = 3;  // lpi2c2, lpi2c3, lpi2c7
constexpr int k_spi_devices = 1;  // lpspi1
constexpr int k_i2s_devices = 2;  // sai0, sai1
extern const BusConfig uart_configs[k_uart_devices];
extern const BusConfig i2c_configs[k_i2c_devices];
extern const BusConfig spi_configs[k_spi_devices];
extern const BusConfig i2s_configs[k_i2s_devices];
extern const BusApi uart_api;
extern const BusApi i2c_api;
extern const BusApi spi_api;
extern const BusApi i2s_api;

// The device's model index when it is a device of `api`'s kind, else -1.
inline int bus_index(const struct device *dev, const BusApi *api) {
    if (dev == nullptr || dev->api != api || dev->config == nullptr) {
        return -1;
    }
    return static_cast<const BusConfig *>(dev->config)->index;
}

} // namespace host

