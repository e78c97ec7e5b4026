// The console channel of the simulated board: the USB serial console (once the device has it) and,
// beside it, the host terminal's standard input and output. A reader thread plays the receive interrupt: it
// takes every byte as it arrives, turns the interrupt character into a pending KeyboardInterrupt
// while Python runs, queues the rest and wakes the main thread. On a terminal one key, Ctrl-], is
// the simulator's own: it powers the board off. End of input disconnects the console.
#include "host_serial.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <zephyr/sys/printk.h>

#include "py/runtime.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/internal_flash.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

namespace {

// Room for two raw-paste windows and more: a host that keeps to the window never finds it full.
constexpr size_t RX_QUEUE_SIZE = 1024;
static_assert(RX_QUEUE_SIZE >= SERIAL_RX_QUEUE_MIN, "the receive queue holds the raw-paste windows a host may send");

pthread_mutex_t rx_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t rx_room = PTHREAD_COND_INITIALIZER;
uint8_t rx_queue[RX_QUEUE_SIZE];
size_t rx_head = 0;  // next byte to read
size_t rx_count = 0;
volatile bool input_ended = false;
bool reader_started = false;
bool quit_key_enabled = false;
void (*power_off_hook)() = nullptr;
// Written by the signal handlers, read by the reader thread.
int signal_pipe[2] = {-1, -1};

void on_power_signal(int sig) {
    char c = (char)sig;
    (void)!write(signal_pipe[1], &c, 1);
}

// Queues one byte. A full queue stops the reader (and so the sender) while something reads the
// console. While a program runs that does not read it, waiting could keep its Ctrl-C from it:
// after a short wait the queue is overrun and bytes are dropped until it has room again; the log
// says so.
bool overrun = false;

void push_byte(uint8_t c) {
    pthread_mutex_lock(&rx_lock);
    while (rx_count == RX_QUEUE_SIZE) {
        if (ko_interrupt_char < 0) {
            pthread_cond_wait(&rx_room, &rx_lock);
            continue;
        }
        if (!overrun) {
            timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 200 * 1000 * 1000;
            if (until.tv_nsec >= 1000 * 1000 * 1000) {
                until.tv_sec++;
                until.tv_nsec -= 1000 * 1000 * 1000;
            }
            pthread_cond_timedwait(&rx_room, &rx_lock, &until);
            if (rx_count < RX_QUEUE_SIZE) {
                continue;
            }
            overrun = true;
            printk("console: receive queue full while the program does not read; dropping input\n");
        }
        pthread_mutex_unlock(&rx_lock);
        return;
    }
    overrun = false;
    rx_queue[(rx_head + rx_count) % RX_QUEUE_SIZE] = c;
    rx_count++;
    pthread_mutex_unlock(&rx_lock);
}

void *reader_main(void *) {
    pollfd fds[2] = {{0, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    for (;;) {
        int n = poll(fds, input_ended ? 1 : 2, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents & POLLIN) {
            host_console_power_off(0);
        }
        if (input_ended || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        uint8_t buf[256];
        ssize_t got = read(0, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            input_ended = true;
            fds[0].fd = -1;
            port_wake_main_task();
            continue;
        }
        // The simulator's key and Ctrl-C act at once, ahead of bytes still waiting for room.
        int interrupt_char = ko_interrupt_char;
        bool interrupt = false;
        for (ssize_t i = 0; i < got; i++) {
            if (quit_key_enabled && buf[i] == HOST_CONSOLE_QUIT_KEY) {
                host_console_power_off(0);
            }
            interrupt = interrupt || (interrupt_char >= 0 && buf[i] == (uint8_t)interrupt_char);
        }
        if (interrupt) {
            ko_sched_keyboard_interrupt();
            port_wake_main_task();
        }
        for (ssize_t i = 0; i < got; i++) {
            uint8_t c = buf[i];
            if (!(interrupt && c == (uint8_t)interrupt_char)) {
                push_byte(c);
                port_wake_main_task();
            }
        }
    }
    return nullptr;
}

uint32_t usb_waiting() {
    usb_cdc_serial_obj_t *usb = usb_cdc_serial_get_console();
    return usb != nullptr ? common_hal_usb_cdc_serial_get_in_waiting(usb) : 0;
}

}  // namespace

void host_console_start(bool quit_key, bool power_signals) {
    if (reader_started) {
        return;
    }
    reader_started = true;
    quit_key_enabled = quit_key;
    if (power_signals && pipe(signal_pipe) == 0) {
        fcntl(signal_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(signal_pipe[1], F_SETFD, FD_CLOEXEC);
        struct sigaction sa = {};
        sa.sa_handler = on_power_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The signals are taken by the main thread's handler only.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    if (pthread_create(&thread, &attr, reader_main, nullptr) != 0) {
        input_ended = true;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
}

void host_console_set_power_off_hook(void (*hook)()) { power_off_hook = hook; }

void host_console_power_off(int status) {
    static pthread_mutex_t once = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&once);  // never released: the first caller ends the process
    // What the flash cache holds reaches the drive, as the board's write-back would have done.
    port_internal_flash_flush();
    if (power_off_hook != nullptr) {
        power_off_hook();
    }
    _exit(status);
}

// The terminal's input: the USB console, which a computer may still use, does not keep the board on.
bool host_console_input_ended() {
    pthread_mutex_lock(&rx_lock);
    bool empty = rx_count == 0;
    pthread_mutex_unlock(&rx_lock);
    return input_ended && empty;
}

uint32_t port_serial_bytes_available() {
    pthread_mutex_lock(&rx_lock);
    uint32_t n = (uint32_t)rx_count;
    pthread_mutex_unlock(&rx_lock);
    return n + usb_waiting();
}

char port_serial_read() {
    usb_cdc_serial_obj_t *usb = usb_cdc_serial_get_console();
    uint8_t b;
    if (usb != nullptr && common_hal_usb_cdc_serial_read_byte_maybe(usb, &b)) {
        return (char)b;
    }
    pthread_mutex_lock(&rx_lock);
    char c = (char)0xFF;
    if (rx_count > 0) {
        c = (char)rx_queue[rx_head];
        rx_head = (rx_head + 1) % RX_QUEUE_SIZE;
        rx_count--;
        pthread_cond_signal(&rx_room);
    }
    pthread_mutex_unlock(&rx_lock);
    return c;
}

void port_serial_write_substring(const char *text, uint32_t length) {
    if (usb_cdc_serial_obj_t *usb = usb_cdc_serial_get_console()) {
        int err = 0;
        common_hal_usb_cdc_serial_write(usb, (const uint8_t *)text, length, &err);
    }
    while (length > 0) {
        ssize_t n = write(1, text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // the terminal went away: output is dropped, as on an unplugged board
        }
        text += n;
        length -= (uint32_t)n;
    }
}

// A console is there until its input ends (the terminal closed, the pipe ran dry).
// The terminal is also the simulator's power switch: once its input ended the board is going off,
// whatever the USB console does.
bool port_serial_connected() { return !input_ended || port_serial_bytes_available() > 0; }

void port_serial_wait_for_input() {
    if (host_console_input_ended()) {
        host_console_power_off(0);
    }
    // A second at most, so that a missed wake-up costs a delay, never a hang.
    port_interrupt_after_ticks(1024);
    port_idle_until_interrupt();
}

void port_serial_check_input_ended() {
    if (host_console_input_ended()) {
        host_console_power_off(0);
    }
}
