// Host end of the CDC-ACM serial functions: the USB host's reads and writes on the two serial ports.
// The device end is the serial device of each instance (cdc_acm_uart0/1), driven like a board UART.
#include <host/uart_sim.h>
#include <host/usb_host_sim.h>
#include <zephyr/device.h>

#include "usbd_internal.h"

namespace {

const struct device *port_of(int channel) {
    static const char *const k_names[] = {"cdc_acm_0", "cdc_acm_1"};
    static const struct device *const k_devices[] = {DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)),
                                                     DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1))};
    if (channel < 0 || channel > 1 || !host::usbd_function_configured(k_names[channel])) {
        return nullptr;
    }
    return k_devices[channel];
}

} // namespace

extern "C" int host_usb_cdc_send(int channel, const void *data, size_t length) {
    const struct device *dev = port_of(channel);
    if (dev == nullptr) {
        return -ENODEV;
    }
    return int(host_uart_inject(dev, data, length));
}

extern "C" int host_usb_cdc_receive(int channel, void *buffer, size_t max) {
    const struct device *dev = port_of(channel);
    if (dev == nullptr) {
        return -ENODEV;
    }
    return int(host_uart_take_tx(dev, buffer, max));
}
