// The board's device instances and their readiness state.
// Drivers keep their per-device simulation state in their own files; this file only names the devices.
#include <host/device_sim.h>
#include <zephyr/device.h>

#include "drivers_internal.h"

namespace host {
// Builds the constant device records that the rest of the program points to, each joining a name,
// a configuration entry, an operation table and a readiness state. The configuration entry holds
// the index of the driver model's own state, and the table's address tells which kind of device it
// is. A driver handed a device pointer checks that address first and then reads the index, so
// cdc_acm_uart0 leads to UART model 2. Only the readiness state can change at run time, through
// the two functions at the end.
const BusConfig uart_configs[k_uart_devices] = {{0}, {1}, {2}, {3}};
const BusConfig i2c_configs[k_i2c_devices] = {{0}, {1}, {2}};
const BusConfig spi_configs[k_spi_devices] = {{0}};
const BusConfig i2s_configs[k_i2s_devices] = {{0}, {1}};
// bus_index compares the addresses of these tables, not the numbers in them, so each kind needs an
// object of its own.
const BusApi uart_api = {1};
const BusApi i2c_api = {2};
const BusApi spi_api = {3};
const BusApi i2s_api = {4};
} // namespace host

namespace {
// Every device starts out ready: no initialisation error, and already marked as initialised.
#define HOST_DEVICE_STATE(label) device_state state_##label = {0, true};
// The device macros below refer to state_ followed by the label, so a device that is missing from
// this list does not compile.
DT_HOST_DEVICE_LIST(HOST_DEVICE_STATE)
#undef HOST_DEVICE_STATE
} // namespace

extern "C" {
// The extern declaration comes first because a const object at namespace scope has internal
// linkage in C++, and other files could not link to it.
#define HOST_GPIO_DEVICE(label, index)                                                            \
    extern const struct device host_dev_##label;                                                  \
    const struct device host_dev_##label = {#label, &host::gpio_configs[index], &host::gpio_api, \
                                            &state_##label, nullptr};
// The second argument picks the entry in gpio_configs, which has six, so 5 is the highest usable
// index.
HOST_GPIO_DEVICE(gpio0, 0)
HOST_GPIO_DEVICE(gpio1, 1)
HOST_GPIO_DEVICE(gpio2, 2)
HOST_GPIO_DEVICE(gpio3, 3)
HOST_GPIO_DEVICE(gpio4, 4)
HOST_GPIO_DEVICE(gpio5, 5)

#define HOST_FLASH_DEVICE(label, index)                                                           \
    extern const struct device host_dev_##label;                                                  \
    const struct device host_dev_##label = {#label, &host::flash_configs[index],                 \
                                            &host::flash_api, &state_##label, nullptr};
HOST_FLASH_DEVICE(flash0, 0)
HOST_FLASH_DEVICE(w25q64, 1)

#define HOST_BUS_DEVICE(label, kind, index)                                                       \
    extern const struct device host_dev_##label;                                                  \
    const struct device host_dev_##label = {#label, &host::kind##_configs[index], &host::kind##_api, \
                                            &state_##label, nullptr};
HOST_BUS_DEVICE(flexcomm2_lpuart2, uart, 0)
HOST_BUS_DEVICE(flexcomm4_lpuart4, uart, 1)
HOST_BUS_DEVICE(cdc_acm_uart0, uart, 2)
HOST_BUS_DEVICE(cdc_acm_uart1, uart, 3)
HOST_BUS_DEVICE(flexcomm2_lpi2c2, i2c, 0)
HOST_BUS_DEVICE(flexcomm3_lpi2c3, i2c, 1)
HOST_BUS_DEVICE(flexcomm7_lpi2c7, i2c, 2)
HOST_BUS_DEVICE(flexcomm1_lpspi1, spi, 0)
HOST_BUS_DEVICE(sai0, i2s, 0)
HOST_BUS_DEVICE(sai1, i2s, 1)

// The USB device controller: driven only through the USB device stack, so it has no operation table.
#define HOST_PLAIN_DEVICE(label)                                                                  \
    extern const struct device host_dev_##label;                                                  \
    const struct device host_dev_##label = {#label, nullptr, nullptr, &state_##label, nullptr};
HOST_PLAIN_DEVICE(usb1)
}

// A null device or one without a state counts as not ready, so callers may pass a failed lookup
// straight in.
extern "C" bool device_is_ready(const struct device *dev) {
    return dev != nullptr && dev->state != nullptr && dev->state->initialized && dev->state->init_res == 0;
}

// Changes only the initialised flag. A device whose init_res is not 0 stays unready even when set
// to true here.
extern "C" void host_device_set_ready(const struct device *dev, bool ready) {
    if (dev != nullptr && dev->state != nullptr) {
        __atomic_store_n(&dev->state->initialized, ready, __ATOMIC_SEQ_CST);
    }
}
