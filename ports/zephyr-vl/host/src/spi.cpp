// Simulated LPSPI controller: full-duplex byte exchange with a peer model (or MOSI looped to MISO),
// blocking and asynchronous transfers; asynchronous ones complete on the interrupt thread.
#include <pthread.h>
#include <string.h>

#include <host/kernel_sim.h>
#include <host/spi_sim.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "drivers_internal.h"

namespace {

// Runs each transfer through one path: start validates the request, copies the buffer descriptors
// and either calls exchange directly or parks the request in the controller's pending slot.
// complete_in_isr later clocks a parked request and reports the result by signal or callback. Each
// controller has a single slot, and a new transfer is refused while it is occupied. g_lock guards
// all controller state; completion signals and callbacks are issued after it is released, so they
// may start another transfer. The test controls at the end change or read the same state under the
// same lock.
constexpr size_t k_max_buffers = 8;
constexpr size_t k_record = 65536;
constexpr size_t k_script = 4096;
constexpr uint8_t k_idle_mosi = 0x00;

// Holds copies of the buffer descriptors, not of the data. For an asynchronous transfer the
// caller's data buffers must therefore stay valid until completion, while the descriptor arrays
// may go away once the call returns.
struct Set {
    struct spi_buf bufs[k_max_buffers];
    size_t count;
};

// A parked asynchronous request. The configuration is held by value, so the completion does not
// depend on the caller's structure.
struct Pending {
    bool active;
    struct spi_config config;
    Set tx, rx;
    struct k_poll_signal *sig;
    spi_callback_t cb;
    void *userdata;
};

struct Controller {
    struct host_spi_peer peer;
    bool has_peer;
    // script and mosi are rings: the oldest byte is at head and the next free slot is (head +
    // count) modulo the size. With head 65535 and count 1, the next recorded byte goes to mosi[0].
    uint8_t script[k_script];
    size_t script_head, script_count;
    uint8_t mosi[k_record];
    size_t mosi_head, mosi_count;
    bool hold;
    Pending pending;
    int fault_error;
    // Number of transfers still to fail: 2 fails the next two, a negative value fails every
    // transfer until it is changed, and 0 turns faults off.
    int fault_times;
    uint32_t transfers;
    const struct spi_config *last_config_ptr;
    struct spi_config last_config;
};

Controller g_ctl[host::k_spi_devices];
// One lock for the model; peer callbacks run under it and must not call back into the driver.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// Entry i must be the device for which index_of returns i. Addresses of these entries are passed
// to the interrupt thread, so they need static storage.
const struct device *const k_devices[host::k_spi_devices] = {DEVICE_DT_GET(DT_NODELABEL(flexcomm1_lpspi1))};

int index_of(const struct device *dev) { return host::bus_index(dev, &host::spi_api); }

int check_config(const struct spi_config *config) {
    if (config == nullptr || config->frequency == 0) {
        return -EINVAL;
    }
    uint32_t word = SPI_WORD_SIZE_GET(config->operation);
    // Word sizes from 1 to 16 bits are accepted, but exchange still moves single bytes.
    if ((config->operation & SPI_OP_MODE_SLAVE) || (config->operation & SPI_HALF_DUPLEX) || word == 0 ||
        word > 16) {
        return -ENOTSUP;
    }
    return 0;
}

// A null set is valid and means no bytes in that direction. More than eight segments is an error
// rather than a truncation, and out is left empty in that case.
int copy_set(Set &out, const struct spi_buf_set *in) {
    out.count = 0;
    if (in == nullptr) {
        return 0;
    }
    if (in->count > k_max_buffers || (in->count > 0 && in->buffers == nullptr)) {
        return -EINVAL;
    }
    for (size_t i = 0; i < in->count; i++) {
        out.bufs[i] = in->buffers[i];
    }
    out.count = in->count;
    return 0;
}

size_t total(const Set &s) {
    size_t n = 0;
    for (size_t i = 0; i < s.count; i++) {
        n += s.bufs[i].len;
    }
    return n;
}

// Finds the buffer byte at overall position `pos`; null when the segment has no buffer or pos is past the end.
uint8_t *locate(const Set &s, size_t pos, bool *inside) {
    // Each segment that is passed takes its length off pos. With lengths 2 and 3, position 3
    // becomes 1 in the second segment; zero-length segments are skipped.
    for (size_t i = 0; i < s.count; i++) {
        if (pos < s.bufs[i].len) {
            *inside = true;
            return s.bufs[i].buf != nullptr ? static_cast<uint8_t *>(s.bufs[i].buf) + pos : nullptr;
        }
        pos -= s.bufs[i].len;
    }
    *inside = false;
    return nullptr;
}

// Caller holds g_lock. Clocks the bytes and returns the transfer's result.
int exchange(Controller &c, const struct spi_config &config, const Set &tx, const Set &rx) {
    c.transfers++;
    c.last_config = config;
    // An injected fault returns before the peer is selected or a byte is clocked, yet the transfer
    // is still counted and its configuration recorded.
    if (c.fault_times != 0) {
        if (c.fault_times > 0) {
            c.fault_times--;
        }
        return c.fault_error;
    }
    // The longer direction sets the clock count. Sending 2 bytes while receiving 5 clocks 5 times,
    // with the last 3 sending the idle byte; received bytes beyond the rx length are dropped.
    size_t n = total(tx) > total(rx) ? total(tx) : total(rx);
    bool loop = (config.operation & SPI_MODE_LOOP) != 0;
    if (c.has_peer && c.peer.select != nullptr && !loop) {
        c.peer.select(c.peer.ctx, true);
    }
    for (size_t k = 0; k < n; k++) {
        bool inside = false;
        const uint8_t *out = locate(tx, k, &inside);
        uint8_t mosi = out != nullptr ? *out : k_idle_mosi;
        uint8_t miso;
        // The source of the received byte is chosen in this order: loop mode, scripted bytes, the
        // peer, then an echo of the sent byte. When a script runs out in mid-transfer, the
        // remaining bytes come from the next source.
        if (loop) {
            miso = mosi;
        } else if (c.script_count > 0) {
            miso = c.script[c.script_head];
            c.script_head = (c.script_head + 1) % k_script;
            c.script_count--;
            if (c.has_peer && c.peer.exchange != nullptr) {
                c.peer.exchange(c.peer.ctx, mosi); // the peer still sees the byte
            }
        } else if (c.has_peer) {
            miso = c.peer.exchange != nullptr ? c.peer.exchange(c.peer.ctx, mosi) : 0xFF;
        } else {
            miso = mosi;
        }
        if (!loop) {
            // A full record gives up its oldest byte to make room for the newest.
            if (c.mosi_count == k_record) {
                c.mosi_head = (c.mosi_head + 1) % k_record;
                c.mosi_count--;
            }
            c.mosi[(c.mosi_head + c.mosi_count) % k_record] = mosi;
            c.mosi_count++;
        }
        if (uint8_t *in = locate(rx, k, &inside)) {
            *in = miso;
        }
    }
    // With SPI_HOLD_ON_CS the peer stays selected after the transfer, until spi_release or a later
    // transfer without the flag deselects it.
    if (c.has_peer && c.peer.select != nullptr && !loop && !(config.operation & SPI_HOLD_ON_CS)) {
        c.peer.select(c.peer.ctx, false);
    }
    return 0;
}

void complete_in_isr(void *arg) {
    auto *dev = *static_cast<const struct device *const *>(arg);
    Controller &c = g_ctl[index_of(dev)];
    pthread_mutex_lock(&g_lock);
    // The slot may have been emptied between posting and running, for example by host_spi_reset;
    // there is then nothing to report.
    if (!c.pending.active) {
        pthread_mutex_unlock(&g_lock);
        return;
    }
    // Working from a copy lets the signal or callback below start a new transfer that overwrites
    // the slot. The slot is cleared before the unlock for the same reason: otherwise that transfer
    // would get -EBUSY.
    Pending p = c.pending;
    int result = exchange(c, p.config, p.tx, p.rx);
    c.pending.active = false;
    pthread_mutex_unlock(&g_lock);
    if (p.sig != nullptr) {
        k_poll_signal_raise(p.sig, result);
    }
    if (p.cb != nullptr) {
        p.cb(dev, result, p.userdata);
    }
}

int start(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
          const struct spi_buf_set *rx_bufs, bool async, struct k_poll_signal *sig, spi_callback_t cb,
          void *userdata) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    int rc = check_config(config);
    if (rc != 0) {
        return rc;
    }
    Set tx, rx;
    if (copy_set(tx, tx_bufs) != 0 || copy_set(rx, rx_bufs) != 0) {
        return -EINVAL;
    }
    Controller &c = g_ctl[i];
    pthread_mutex_lock(&g_lock);
    if (c.pending.active) {
        pthread_mutex_unlock(&g_lock);
        return -EBUSY;
    }
    c.last_config_ptr = config;
    // A synchronous transfer runs in the caller's thread with the lock held, so other callers wait
    // for the whole exchange.
    if (!async) {
        rc = exchange(c, *config, tx, rx);
        pthread_mutex_unlock(&g_lock);
        return rc;
    }
    c.pending = Pending{true, *config, tx, rx, sig, cb, userdata};
    bool hold = c.hold;
    pthread_mutex_unlock(&g_lock);
    if (!hold) {
        void *arg = const_cast<const struct device **>(&k_devices[i]);
        // In interrupt context the completion runs inline, so the callback is called before this
        // function returns to its caller.
        if (k_is_in_isr()) {
            complete_in_isr(arg);
        } else if (!host_isr_post(complete_in_isr, arg)) {
            pthread_mutex_lock(&g_lock);
            // Without this the slot would stay occupied and every later transfer would fail with
            // -EBUSY.
            c.pending.active = false;
            pthread_mutex_unlock(&g_lock);
            return -EIO;
        }
    }
    return 0;
}

} // namespace

extern "C" int spi_transceive(const struct device *dev, const struct spi_config *config,
                              const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs) {
    return start(dev, config, tx_bufs, rx_bufs, false, nullptr, nullptr, nullptr);
}

extern "C" int spi_transceive_signal(const struct device *dev, const struct spi_config *config,
                                     const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                                     struct k_poll_signal *sig) {
    return start(dev, config, tx_bufs, rx_bufs, true, sig, nullptr, nullptr);
}

extern "C" int spi_transceive_cb(const struct device *dev, const struct spi_config *config,
                                 const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                                 spi_callback_t callback, void *userdata) {
    return start(dev, config, tx_bufs, rx_bufs, true, nullptr, callback, userdata);
}

extern "C" int spi_release(const struct device *dev, const struct spi_config *config) {
    int i = index_of(dev);
    if (i < 0 || config == nullptr) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_lock);
    Controller &c = g_ctl[i];
    // Deselects the peer whether or not an earlier transfer left it selected; config is only
    // checked for null.
    if (c.has_peer && c.peer.select != nullptr) {
        c.peer.select(c.peer.ctx, false);
    }
    pthread_mutex_unlock(&g_lock);
    return 0;
}

/* Test controls */

namespace {
template <typename F>
void with_controller(const struct device *dev, F f) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    pthread_mutex_lock(&g_lock);
    f(g_ctl[i]);
    pthread_mutex_unlock(&g_lock);
}
} // namespace

extern "C" void host_spi_set_peer(const struct device *dev, const struct host_spi_peer *peer) {
    with_controller(dev, [peer](Controller &c) {
        c.has_peer = peer != nullptr;
        c.peer = peer != nullptr ? *peer : host_spi_peer{nullptr, nullptr, nullptr};
    });
}

extern "C" void host_spi_script_miso(const struct device *dev, const void *data, size_t length) {
    with_controller(dev, [data, length](Controller &c) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        // Appends behind bytes not yet consumed and stops when the queue holds 4096; the rest is
        // dropped without a report.
        for (size_t k = 0; k < length && c.script_count < k_script; k++) {
            c.script[(c.script_head + c.script_count) % k_script] = bytes[k];
            c.script_count++;
        }
    });
}

extern "C" size_t host_spi_take_mosi(const struct device *dev, void *buffer, size_t max) {
    size_t n = 0;
    with_controller(dev, [&](Controller &c) {
        auto *out = static_cast<uint8_t *>(buffer);
        while (n < max && c.mosi_count > 0) {
            out[n++] = c.mosi[c.mosi_head];
            c.mosi_head = (c.mosi_head + 1) % k_record;
            c.mosi_count--;
        }
    });
    return n;
}

extern "C" size_t host_spi_mosi_pending(const struct device *dev) {
    size_t n = 0;
    with_controller(dev, [&n](Controller &c) { n = c.mosi_count; });
    return n;
}

extern "C" void host_spi_hold_completion(const struct device *dev, bool hold) {
    // Clearing the flag affects later transfers only; one already parked still needs
    // host_spi_complete.
    with_controller(dev, [hold](Controller &c) { c.hold = hold; });
}

extern "C" bool host_spi_transfer_in_flight(const struct device *dev) {
    bool active = false;
    with_controller(dev, [&active](Controller &c) { active = c.pending.active; });
    return active;
}

extern "C" bool host_spi_complete(const struct device *dev) {
    int i = index_of(dev);
    // This check also rejects an unknown device, so the index below is never negative when used.
    if (!host_spi_transfer_in_flight(dev)) {
        return false;
    }
    host_isr_call(complete_in_isr, const_cast<const struct device **>(&k_devices[i]));
    return true;
}

extern "C" void host_spi_inject_error(const struct device *dev, int error, int times) {
    with_controller(dev, [error, times](Controller &c) {
        c.fault_error = error;
        c.fault_times = times;
    });
}

extern "C" uint32_t host_spi_transfer_count(const struct device *dev) {
    uint32_t n = 0;
    with_controller(dev, [&n](Controller &c) { n = c.transfers; });
    return n;
}

extern "C" const struct spi_config *host_spi_last_config(const struct device *dev, struct spi_config *copy) {
    const struct spi_config *ptr = nullptr;
    with_controller(dev, [&](Controller &c) {
        // The pointer is updated when a transfer is accepted and the copy when it is clocked, so
        // during a held transfer the copy still shows the previous one.
        ptr = c.last_config_ptr;
        if (copy != nullptr) {
            *copy = c.last_config;
        }
    });
    return ptr;
}

extern "C" void host_spi_reset(const struct device *dev) {
    // Also drops the peer, any parked transfer, the hold flag and injected faults; a dropped
    // transfer's signal or callback is not issued.
    with_controller(dev, [](Controller &c) { memset(&c, 0, sizeof c); });
}
