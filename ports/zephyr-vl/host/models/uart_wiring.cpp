// Serial-port wiring: a loopback (what the board sends comes back) or a pseudo-terminal that a user
// or a test opens like a serial adapter. Unwired ports keep what is sent for the control channel.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <host/bus_models.h>
#include <host/uart_sim.h>
#include <zephyr/devicetree.h>

namespace {

constexpr int k_ports = 2;

struct Wire {
    const struct device *dev;
    enum host_uart_wiring wiring;
    int master;      // pty master, -1 when none
    int slave;       // kept open so the terminal stays usable between users
    pthread_t reader;
    bool reader_running;
    volatile bool stop;
};

Wire g_wires[k_ports] = {
    {DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpuart2)), HOST_UART_CAPTURE, -1, -1, {}, false, false},
    {DEVICE_DT_GET(DT_NODELABEL(flexcomm4_lpuart4)), HOST_UART_CAPTURE, -1, -1, {}, false, false},
};

Wire *wire_of(const struct device *dev) {
    for (Wire &w : g_wires) {
        if (w.dev == dev) {
            return &w;
        }
    }
    return nullptr;
}

void loopback_hook(const struct device *dev, uint8_t byte, void *) { host_uart_inject(dev, &byte, 1); }

void pty_hook(const struct device *, uint8_t byte, void *arg) {
    Wire &w = *static_cast<Wire *>(arg);
    if (w.master >= 0) {
        // A terminal nobody reads fills up; the byte is then dropped rather than stalling the board.
        ssize_t n = write(w.master, &byte, 1);
        (void)n;
    }
}

void *pty_reader(void *arg) {
    Wire &w = *static_cast<Wire *>(arg);
    uint8_t buf[256];
    while (!w.stop) {
        struct pollfd p = {w.master, POLLIN, 0};
        int r = poll(&p, 1, 50);
        if (r <= 0 || !(p.revents & POLLIN)) {
            continue;
        }
        ssize_t n = read(w.master, buf, sizeof buf);
        if (n > 0) {
            host_uart_inject(w.dev, buf, (size_t)n);
        }
    }
    return nullptr;
}

void unwire(Wire &w) {
    host_uart_set_tx_hook(w.dev, nullptr, nullptr);
    if (w.reader_running) {
        w.stop = true;
        pthread_join(w.reader, nullptr);
        w.reader_running = false;
    }
    if (w.master >= 0) {
        close(w.master);
        w.master = -1;
    }
    if (w.slave >= 0) {
        close(w.slave);
        w.slave = -1;
    }
    w.wiring = HOST_UART_CAPTURE;
}

}  // namespace

extern "C" int host_uart_wire(const struct device *dev, enum host_uart_wiring wiring, char *pty_path,
                              size_t pty_path_size) {
    Wire *w = wire_of(dev);
    if (w == nullptr) {
        return -EINVAL;
    }
    unwire(*w);
    switch (wiring) {
        case HOST_UART_CAPTURE:
            return 0;
        case HOST_UART_LOOPBACK:
            host_uart_set_tx_hook(dev, loopback_hook, nullptr);
            w->wiring = wiring;
            return 0;
        case HOST_UART_PTY:
            break;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        int e = errno;
        if (master >= 0) {
            close(master);
        }
        return -e;
    }
    const char *name = ptsname(master);
    int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        close(master);
        return -EIO;
    }
    // Raw bytes both ways: the board's data must not be cooked by the terminal layer.
    struct termios t;
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (pty_path != nullptr && pty_path_size > 0) {
        snprintf(pty_path, pty_path_size, "%s", name);
    }
    w->master = master;
    w->slave = slave;
    w->stop = false;
    if (pthread_create(&w->reader, nullptr, pty_reader, w) != 0) {
        unwire(*w);
        return -EAGAIN;
    }
    w->reader_running = true;
    host_uart_set_tx_hook(dev, pty_hook, w);
    w->wiring = wiring;
    return 0;
}

extern "C" void host_uart_unwire_all(void) {
    for (Wire &w : g_wires) {
        unwire(w);
    }
}
