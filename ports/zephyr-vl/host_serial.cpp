// The console channel of the simulated board: the host terminal's standard input and output
// stand where the USB serial console is on the board.
#include <poll.h>
#include <unistd.h>

#include "supervisor/shared/serial.h"

uint32_t port_serial_bytes_available() {
    pollfd p = {0, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) ? 1 : 0;
}

char port_serial_read() {
    char c;
    return read(0, &c, 1) == 1 ? c : (char)0xFF;
}

void port_serial_write_substring(const char *text, uint32_t length) {
    while (length > 0) {
        ssize_t n = write(1, text, length);
        if (n <= 0) {
            return;  // the terminal went away: output is dropped, as on an unplugged board
        }
        text += n;
        length -= (uint32_t)n;
    }
}

bool port_serial_connected() { return isatty(1) != 0; }
