// The console channel of the simulated board: the USB serial console (when the device has it)
// and the host terminal's standard input and output, which stand beside it as a second console.
#include <poll.h>
#include <unistd.h>

#include "shared-bindings/usb_cdc/__init__.h"
#include "supervisor/shared/serial.h"

namespace {

bool terminal_has_input() {
    pollfd p = {0, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP));
}

uint32_t usb_waiting() {
    usb_cdc_serial_obj_t *usb = usb_cdc_serial_get_console();
    return usb != nullptr ? common_hal_usb_cdc_serial_get_in_waiting(usb) : 0;
}

}  // namespace

uint32_t port_serial_bytes_available() { return usb_waiting() > 0 || terminal_has_input() ? 1 : 0; }

char port_serial_read() {
    if (usb_waiting() > 0) {
        uint8_t c;
        int err = 0;
        if (common_hal_usb_cdc_serial_read(usb_cdc_serial_get_console(), &c, 1, &err) == 1) {
            return (char)c;
        }
    }
    char c;
    return read(0, &c, 1) == 1 ? c : (char)0xFF;
}

void port_serial_write_substring(const char *text, uint32_t length) {
    if (usb_cdc_serial_obj_t *usb = usb_cdc_serial_get_console()) {
        int err = 0;
        common_hal_usb_cdc_serial_write(usb, (const uint8_t *)text, length, &err);
    }
    while (length > 0) {
        ssize_t n = write(1, text, length);
        if (n <= 0) {
            return;  // the terminal went away: output is dropped, as on an unplugged board
        }
        text += n;
        length -= (uint32_t)n;
    }
}

bool port_serial_connected() { return isatty(1) != 0 || usb_cdc_serial_get_console() != nullptr; }
