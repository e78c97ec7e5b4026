// Simulated serial ports (board LPUARTs and the USB stack's CDC-ACM ports): receive FIFO, transmit record,
// interrupt callback and line settings. The peer side is driven through host/uart_sim.h.
#include <pthread.h>
#include <string.h>

#include <host/kernel_sim.h>
#include <host/uart_sim.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

#include "drivers_internal.h"

namespace {

// Keeps a receive ring and a transmit ring per port and delivers interrupts by calling the
// registered callback. Injected bytes enter the receive ring and raise_irq then runs the callback,
// which can drain them with uart_fifo_read. Sent bytes go through send to either the transmit
// record or a test hook. g_lock guards all port state but is released before a callback or hook
// runs, because those call back into these functions.
constexpr size_t k_tx_record = 65536;

// In both rings the oldest byte is at head and the next free slot is (head + count) modulo the
// capacity; count never exceeds the capacity.
struct Port {
    uint8_t rx[HOST_UART_RX_FIFO];
    size_t rx_head;
    size_t rx_count;
    uint8_t tx[k_tx_record];
    size_t tx_head;
    size_t tx_count;
    uart_irq_callback_user_data_t cb;
    void *user_data;
    bool rx_irq;
    bool tx_irq;
    uint32_t overruns;
    struct uart_config config;
    // While a hook is set it receives the sent bytes in place of the transmit record.
    host_uart_tx_hook_t hook;
    void *hook_arg;
};

Port g_ports[host::k_uart_devices];
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// Entry i must be the device for which index_of returns i, because raise_irq and send turn an
// index back into a device pointer.
const struct device *const k_devices[host::k_uart_devices] = {
    DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpuart2)), DEVICE_DT_GET(DT_NODELABEL(flexcomm4_lpuart4)),
    DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)), DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1))};

constexpr struct uart_config k_default_config = {115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1,
                                                 UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE};

int index_of(const struct device *dev) { return host::bus_index(dev, &host::uart_api); }

void run_callback(void *arg) {
    auto *dev = *static_cast<const struct device *const *>(arg);
    int i = index_of(dev);
    pthread_mutex_lock(&g_lock);
    // The callback is read again here because it may have been changed or cleared since raise_irq
    // tested it. It is called unlocked, as it is expected to use functions that take g_lock.
    uart_irq_callback_user_data_t cb = g_ports[i].cb;
    void *user_data = g_ports[i].user_data;
    pthread_mutex_unlock(&g_lock);
    if (cb != nullptr) {
        cb(dev, user_data);
    }
}

// Raises the port's interrupt if a callback is set and a source is enabled and active.
void raise_irq(int i) {
    pthread_mutex_lock(&g_lock);
    const Port &p = g_ports[i];
    // Receive needs both the enable flag and waiting bytes. Transmit needs only its flag, since
    // the simulated transmitter always has room.
    bool active = p.cb != nullptr && ((p.rx_irq && p.rx_count > 0) || p.tx_irq);
    pthread_mutex_unlock(&g_lock);
    if (!active) {
        return;
    }
    void *arg = const_cast<const struct device **>(&k_devices[i]);
    // Code already in interrupt context runs the callback directly, nested in the current handler.
    if (k_is_in_isr()) {
        run_callback(arg);
    } else {
        host_isr_call(run_callback, arg);
    }
}

// Caller holds g_lock.
void record_tx(Port &p, uint8_t byte) {
    if (p.tx_count == k_tx_record) {
        // The record keeps the newest bytes: a test that never reads must not stall the firmware.
        p.tx_head = (p.tx_head + 1) % k_tx_record;
        p.tx_count--;
    }
    p.tx[(p.tx_head + p.tx_count) % k_tx_record] = byte;
    p.tx_count++;
}

void send(int i, const uint8_t *data, size_t n) {
    const struct device *dev = k_devices[i];
    pthread_mutex_lock(&g_lock);
    // The hook is sampled once, so a change made during a send takes effect from the next one.
    host_uart_tx_hook_t hook = g_ports[i].hook;
    void *hook_arg = g_ports[i].hook_arg;
    if (hook == nullptr) {
        for (size_t k = 0; k < n; k++) {
            record_tx(g_ports[i], data[k]);
        }
    }
    pthread_mutex_unlock(&g_lock);
    // Bytes are handed over one at a time without the lock, so a hook can answer at once with
    // host_uart_inject.
    if (hook != nullptr) {
        for (size_t k = 0; k < n; k++) {
            hook(dev, data[k], hook_arg);
        }
    }
}

struct Init {
    // Runs during static initialisation, so uart_config_get returns the default settings even if
    // uart_configure was never called.
    Init() {
        for (Port &p : g_ports) {
            p.config = k_default_config;
        }
    }
} g_init;

} // namespace

extern "C" int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb,
                                               void *user_data) {
    int i = index_of(dev);
    if (i < 0) {
        return -ENOSYS;
    }
    unsigned key = irq_lock(); // the callback pointer is read in interrupt context
    // Callback and user data change together under the lock, so run_callback never pairs a new
    // callback with old data. irq_lock is taken before g_lock, as in host_uart_reset; mixing the
    // two orders could deadlock.
    pthread_mutex_lock(&g_lock);
    g_ports[i].cb = cb;
    g_ports[i].user_data = user_data;
    pthread_mutex_unlock(&g_lock);
    irq_unlock(key);
    return 0;
}

namespace {
// The rx argument selects the receive or transmit flag. Disabling only clears it. Enabling from
// inside the callback while the source is active runs the callback again within this call.
void set_irq(const struct device *dev, bool rx, bool on) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    pthread_mutex_lock(&g_lock);
    (rx ? g_ports[i].rx_irq : g_ports[i].tx_irq) = on;
    pthread_mutex_unlock(&g_lock);
    if (on) {
        raise_irq(i); // bytes that arrived while it was off are reported now
    }
}
} // namespace

extern "C" void uart_irq_rx_enable(const struct device *dev) { set_irq(dev, true, true); }
extern "C" void uart_irq_rx_disable(const struct device *dev) { set_irq(dev, true, false); }
extern "C" void uart_irq_tx_enable(const struct device *dev) { set_irq(dev, false, true); }
extern "C" void uart_irq_tx_disable(const struct device *dev) { set_irq(dev, false, false); }

// There is no status to latch, because the ready functions read the live state; the result only
// tells whether the device is known.
extern "C" int uart_irq_update(const struct device *dev) { return index_of(dev) < 0 ? 0 : 1; }

extern "C" int uart_irq_rx_ready(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return 0;
    }
    pthread_mutex_lock(&g_lock);
    // Waiting bytes do not count while the receive interrupt is off, although uart_fifo_read and
    // uart_poll_in still return them.
    int ready = (g_ports[i].rx_irq && g_ports[i].rx_count > 0) ? 1 : 0;
    pthread_mutex_unlock(&g_lock);
    return ready;
}

extern "C" int uart_irq_tx_ready(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return 0;
    }
    pthread_mutex_lock(&g_lock);
    int ready = g_ports[i].tx_irq ? 1 : 0;
    pthread_mutex_unlock(&g_lock);
    return ready;
}

extern "C" int uart_irq_is_pending(const struct device *dev) {
    return uart_irq_rx_ready(dev) || uart_irq_tx_ready(dev);
}

extern "C" int uart_fifo_read(const struct device *dev, uint8_t *rx_data, const int size) {
    int i = index_of(dev);
    if (i < 0) {
        return -ENOSYS;
    }
    pthread_mutex_lock(&g_lock);
    Port &p = g_ports[i];
    int n = 0;
    // Stops at the caller's size or when the ring is empty, so an empty FIFO or a size of 0 gives
    // 0.
    while (n < size && p.rx_count > 0) {
        rx_data[n++] = p.rx[p.rx_head];
        p.rx_head = (p.rx_head + 1) % HOST_UART_RX_FIFO;
        p.rx_count--;
    }
    pthread_mutex_unlock(&g_lock);
    return n;
}

extern "C" int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size) {
    int i = index_of(dev);
    if (i < 0) {
        return -ENOSYS;
    }
    if (size <= 0) {
        return 0;
    }
    send(i, tx_data, size_t(size));
    // A send takes the whole buffer, so the caller never sees a partial count.
    return size;
}

extern "C" int uart_poll_in(const struct device *dev, unsigned char *p_char) {
    // An empty FIFO and an unknown device both give -1.
    return uart_fifo_read(dev, p_char, 1) == 1 ? 0 : -1;
}

extern "C" void uart_poll_out(const struct device *dev, unsigned char out_char) {
    int i = index_of(dev);
    if (i >= 0) {
        send(i, &out_char, 1);
    }
}

extern "C" int uart_configure(const struct device *dev, const struct uart_config *cfg) {
    int i = index_of(dev);
    if (i < 0) {
        return -ENOSYS;
    }
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    // Values outside the known ranges give -EINVAL, while flow control other than none or RTS/CTS
    // gives -ENOTSUP. A rejected configuration leaves the old one in place.
    if (cfg->baudrate == 0 || cfg->parity > UART_CFG_PARITY_SPACE || cfg->stop_bits > UART_CFG_STOP_BITS_2 ||
        cfg->data_bits > UART_CFG_DATA_BITS_9) {
        return -EINVAL;
    }
    if (cfg->flow_ctrl != UART_CFG_FLOW_CTRL_NONE && cfg->flow_ctrl != UART_CFG_FLOW_CTRL_RTS_CTS) {
        return -ENOTSUP;
    }
    pthread_mutex_lock(&g_lock);
    // The settings are stored for uart_config_get only; they do not change how bytes move or how
    // fast.
    g_ports[i].config = *cfg;
    pthread_mutex_unlock(&g_lock);
    return 0;
}

extern "C" int uart_config_get(const struct device *dev, struct uart_config *cfg) {
    int i = index_of(dev);
    if (i < 0) {
        return -ENOSYS;
    }
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    pthread_mutex_lock(&g_lock);
    *cfg = g_ports[i].config;
    pthread_mutex_unlock(&g_lock);
    return 0;
}

/* Test controls */

extern "C" size_t host_uart_inject(const struct device *dev, const void *data, size_t length) {
    int i = index_of(dev);
    if (i < 0) {
        return 0;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t accepted = 0;
    pthread_mutex_lock(&g_lock);
    Port &p = g_ports[i];
    for (size_t k = 0; k < length; k++) {
        // A full FIFO drops the new byte and keeps the old ones, the reverse of the transmit
        // record. With room for 3, injecting 5 accepts 3 and adds 2 to overruns.
        if (p.rx_count == HOST_UART_RX_FIFO) {
            p.overruns++;
            continue;
        }
        p.rx[(p.rx_head + p.rx_count) % HOST_UART_RX_FIFO] = bytes[k];
        p.rx_count++;
        accepted++;
    }
    pthread_mutex_unlock(&g_lock);
    // The whole batch raises at most one interrupt, after the lock is released because raise_irq
    // takes it again.
    if (accepted > 0) {
        raise_irq(i);
    }
    return accepted;
}

extern "C" size_t host_uart_take_tx(const struct device *dev, void *buffer, size_t max) {
    int i = index_of(dev);
    if (i < 0) {
        return 0;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    pthread_mutex_lock(&g_lock);
    Port &p = g_ports[i];
    size_t n = 0;
    // Reading removes the bytes, so each recorded byte is returned once, oldest first.
    while (n < max && p.tx_count > 0) {
        out[n++] = p.tx[p.tx_head];
        p.tx_head = (p.tx_head + 1) % k_tx_record;
        p.tx_count--;
    }
    pthread_mutex_unlock(&g_lock);
    return n;
}

namespace {
template <typename T, typename F>
T read_port(const struct device *dev, F f) {
    int i = index_of(dev);
    if (i < 0) {
        return T{};
    }
    pthread_mutex_lock(&g_lock);
    T v = f(g_ports[i]);
    pthread_mutex_unlock(&g_lock);
    return v;
}
} // namespace

extern "C" size_t host_uart_tx_pending(const struct device *dev) {
    return read_port<size_t>(dev, [](const Port &p) { return p.tx_count; });
}

extern "C" size_t host_uart_rx_pending(const struct device *dev) {
    return read_port<size_t>(dev, [](const Port &p) { return p.rx_count; });
}

extern "C" uint32_t host_uart_rx_overruns(const struct device *dev) {
    return read_port<uint32_t>(dev, [](const Port &p) { return p.overruns; });
}

extern "C" void host_uart_set_tx_hook(const struct device *dev, host_uart_tx_hook_t hook, void *arg) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    pthread_mutex_lock(&g_lock);
    // Bytes already in the transmit record stay there and can still be taken after a hook is set.
    g_ports[i].hook = hook;
    g_ports[i].hook_arg = arg;
    pthread_mutex_unlock(&g_lock);
}

extern "C" void host_uart_reset(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    unsigned key = irq_lock();
    pthread_mutex_lock(&g_lock);
    Port &p = g_ports[i];
    // Zero counts are enough to discard the contents; the old bytes stay in the arrays but can no
    // longer be read.
    p.rx_head = p.rx_count = p.tx_head = p.tx_count = 0;
    // The firmware's registration is dropped too, so it must set its callback and enable its
    // interrupts again before it is notified of new bytes.
    p.cb = nullptr;
    p.user_data = nullptr;
    p.rx_irq = p.tx_irq = false;
    p.overruns = 0;
    p.config = k_default_config;
    p.hook = nullptr;
    p.hook_arg = nullptr;
    pthread_mutex_unlock(&g_lock);
    irq_unlock(key);
}
