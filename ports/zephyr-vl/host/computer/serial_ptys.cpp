// The computer's ends of the board's USB serial ports: a pty per port whose slave side is linked
// in the sim directory for terminal programs and tests. What the board sends goes to the pty at
// once; what arrives on the pty is sent to the board as the computer's USB writes.
#include "serial_ptys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <host/uart_sim.h>
#include <host/usb_host_sim.h>
#include <host/world.h>
#include <zephyr/device.h>

namespace {

struct port_t {
    int master = -1;
    int slave = -1;  // kept open, so that the pty lives while no program has it open
    int channel = 0;
};

port_t ports[2];

const struct device *device_of(int channel) {
    return channel == 0 ? DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)) : DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1));
}

// Board to computer. With nobody reading the pty its buffer fills and bytes are dropped, as a
// computer without an open port discards them.
void on_board_byte(const struct device *, uint8_t byte, void *arg) {
    port_t *p = static_cast<port_t *>(arg);
    (void)!write(p->master, &byte, 1);
}

// Computer to board: what a program writes to the pty.
void *reader_main(void *arg) {
    port_t *p = static_cast<port_t *>(arg);
    for (;;) {
        pollfd fd = {p->master, POLLIN, 0};
        if (poll(&fd, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return nullptr;
        }
        uint8_t buf[64];
        ssize_t n = read(p->master, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            usleep(20000);
            continue;
        }
        // Before the port is configured the bytes have nowhere to go.
        (void)host_usb_cdc_send(p->channel, buf, size_t(n));
    }
}

}  // namespace

int computer_pty_open(int channel, const char *link_name) {
    if (channel < 0 || channel > 1) {
        return -EINVAL;
    }
    port_t *p = &ports[channel];
    if (p->master >= 0) {
        return 0;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -EIO;
    }
    const char *name = ptsname(master);
    int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        close(master);
        return -EIO;
    }
    termios raw;
    if (tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    char link[512];
    if (host_sim_path(link_name, link, sizeof link) == 0) {
        unlink(link);
        if (symlink(name, link) != 0) {
            std::fprintf(stderr, "velmora: can't link %s\n", link);
        }
    }
    p->master = master;
    p->slave = slave;
    p->channel = channel;
    host_uart_set_tx_hook(device_of(channel), on_board_byte, p);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pthread_create(&thread, &attr, reader_main, p);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    host_sim_log("usb.log", "serial port %d at %s", channel, name);
    return 0;
}
