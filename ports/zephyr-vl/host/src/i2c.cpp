// Simulated LPI2C controllers: executes message transfers against attached target models, logs each
// transfer and injects faults. A target that does not acknowledge ends the transfer with -EIO.
#include <pthread.h>
#include <string.h>

#include <host/i2c_sim.h>
#include <zephyr/drivers/i2c.h>

#include "drivers_internal.h"

namespace {

// Plays I2C transfers against callback-based targets held in a slot table per controller.
// i2c_transfer validates every message, takes the bus mutex, then either returns an injected error
// or lets run walk the messages, and logs the outcome in both cases. The register-file functions
// are a ready-made target over memory supplied by the caller. The bus mutex also guards slots,
// log, faults and configuration. Target callbacks run while it is held, so they must not call back
// into the same controller.
struct Slot {
    bool used;
    bool nack;
    uint16_t addr;
    struct host_i2c_target target;
};

// transfers is the running total and also picks the next log entry. fault_times counts down when
// positive, stays in force when negative and is off at zero.
struct Controller {
    pthread_mutex_t bus; // held for a whole transfer, as the controller is
    Slot slots[HOST_I2C_MAX_TARGETS];
    struct host_i2c_transfer_record log[HOST_I2C_LOG_ENTRIES];
    uint32_t transfers;
    int fault_error;
    int fault_times;
    uint32_t config;
};

constexpr uint32_t k_default_config = I2C_SPEED_SET(I2C_SPEED_STANDARD) | I2C_MODE_CONTROLLER;

Controller g_ctl[host::k_i2c_devices] = {
    {PTHREAD_MUTEX_INITIALIZER, {}, {}, 0, 0, 0, k_default_config},
    {PTHREAD_MUTEX_INITIALIZER, {}, {}, 0, 0, 0, k_default_config},
    {PTHREAD_MUTEX_INITIALIZER, {}, {}, 0, 0, 0, k_default_config},
};

int index_of(const struct device *dev) { return host::bus_index(dev, &host::i2c_api); }

// The caller must hold the bus for as long as it uses the returned slot. At most one slot can
// match, because attaching refuses an address already in use.
Slot *find(Controller &c, uint16_t addr) {
    for (Slot &s : c.slots) {
        if (s.used && s.addr == addr) {
            return &s;
        }
    }
    return nullptr;
}

void log_transfer(Controller &c, const struct i2c_msg *msgs, uint8_t num, uint16_t addr, int result) {
    struct host_i2c_transfer_record &r = c.log[c.transfers % HOST_I2C_LOG_ENTRIES];
    // Entries are reused once the log wraps, so old bytes are cleared before a shorter transfer is
    // recorded.
    memset(&r, 0, sizeof r);
    r.addr = addr;
    r.num_msgs = num;
    r.result = result;
    // Messages beyond the log's limit are left out, yet num_msgs keeps the true number. In the
    // same way len keeps the full length when the data is cut short.
    for (uint8_t m = 0; m < num && m < HOST_I2C_LOG_MSGS; m++) {
        r.msgs[m].flags = msgs[m].flags;
        r.msgs[m].len = msgs[m].len;
        if (msgs[m].buf != nullptr) {
            // Logging happens after the transfer, so for a completed read these are the bytes the
            // target returned.
            memcpy(r.msgs[m].data, msgs[m].buf, msgs[m].len < HOST_I2C_LOG_DATA ? msgs[m].len : HOST_I2C_LOG_DATA);
        }
    }
    c.transfers++;
}

// Runs the messages on the bus. Caller holds the bus.
int run(Controller &c, struct i2c_msg *msgs, uint8_t num, uint16_t addr) {
    Slot *target = nullptr; // the addressed target between a start and a stop
    bool need_start = true;
    bool last_read = false;
    int rc = 0;
    for (uint8_t m = 0; m < num && rc == 0; m++) {
        struct i2c_msg &msg = msgs[m];
        bool read = (msg.flags & I2C_MSG_RW_MASK) == I2C_MSG_READ;
        // A change of direction starts again even without the restart flag. Writing a register
        // number and then reading calls start(false), write, start(true), read and finally stop.
        if (need_start || (msg.flags & I2C_MSG_RESTART) || read != last_read) {
            Slot *s = find(c, addr);
            if (s == nullptr || s->nack) {
                rc = -EIO; // address not acknowledged
                break;
            }
            // Assigned before start is called, so a target that refuses the start still gets its
            // stop below. An address that nobody acknowledges gets none.
            target = s;
            if (s->target.start != nullptr && s->target.start(s->target.ctx, read) != 0) {
                rc = -EIO;
                break;
            }
            need_start = false;
        }
        last_read = read;
        if (read) {
            // target cannot be null here: it is cleared only together with setting need_start,
            // which forces a new lookup.
            if (target->target.read != nullptr) {
                target->target.read(target->target.ctx, msg.buf, msg.len);
            } else {
                memset(msg.buf, 0xFF, msg.len); // an idle bus reads high
            }
        } else if (msg.len > 0 && target->target.write != nullptr) {
            // Fewer acknowledged bytes than sent counts as a NACK. A zero-length write never gets
            // here, so it only probes the address, and a target without a write callback accepts
            // everything.
            uint32_t acked = target->target.write(target->target.ctx, msg.buf, msg.len);
            if (acked < msg.len) {
                rc = -EIO;
                break;
            }
        }
        if (msg.flags & I2C_MSG_STOP) {
            if (target->target.stop != nullptr) {
                target->target.stop(target->target.ctx);
            }
            // Cleared so that the closing stop after the loop is not sent a second time.
            target = nullptr;
            need_start = true;
        }
    }
    // The controller ends every transfer with a stop, also after a NACK.
    if (target != nullptr && target->target.stop != nullptr) {
        target->target.stop(target->target.ctx);
    }
    return rc;
}

int regfile_start(void *ctx, bool read) {
    auto *r = static_cast<struct host_i2c_regfile *>(ctx);
    if (!read) {
        // Only a write start expects a new pointer. A read start leaves it alone, so reading
        // continues from the register chosen by the preceding write.
        r->expect_pointer = true;
    }
    return 0;
}

uint32_t regfile_write(void *ctx, const uint8_t *data, uint32_t len) {
    auto *r = static_cast<struct host_i2c_regfile *>(ctx);
    for (uint32_t i = 0; i < len; i++) {
        if (r->expect_pointer) {
            // The modulo keeps the pointer inside regs, and relies on a non-zero size, which
            // attaching checks. With size 16, writing 0x0F and then two data bytes fills registers
            // 15 and 0.
            r->pointer = data[i] % r->size;
            r->expect_pointer = false;
        } else {
            r->regs[r->pointer] = data[i];
            r->pointer = (r->pointer + 1) % r->size;
        }
    }
    return len;
}

void regfile_read(void *ctx, uint8_t *data, uint32_t len) {
    auto *r = static_cast<struct host_i2c_regfile *>(ctx);
    for (uint32_t i = 0; i < len; i++) {
        data[i] = r->regs[r->pointer];
        r->pointer = (r->pointer + 1) % r->size;
    }
}

} // namespace

extern "C" int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    // An empty transfer succeeds without looking at the address, and is neither logged nor
    // counted.
    if (num_msgs == 0) {
        return 0;
    }
    // All messages are checked before the bus is taken, so a malformed one cannot leave a transfer
    // half done. Rejected calls do not appear in the log and use up no injected fault.
    for (uint8_t m = 0; m < num_msgs; m++) {
        if (msgs[m].flags & I2C_MSG_ADDR_10_BITS) {
            return -ENOTSUP;
        }
        bool read = (msgs[m].flags & I2C_MSG_RW_MASK) == I2C_MSG_READ;
        if ((msgs[m].len > 0 && msgs[m].buf == nullptr) || (read && msgs[m].len == 0)) {
            return -EINVAL; // the controller cannot end a read before its first byte
        }
    }
    if (addr > 0x7F) {
        return -EINVAL;
    }
    Controller &c = g_ctl[i];
    pthread_mutex_lock(&c.bus);
    int rc;
    // An injected fault bypasses the targets completely. With times 2 the next two transfers fail
    // and the third runs; with -1 every transfer fails until the setting is changed or reset.
    if (c.fault_times != 0) {
        rc = c.fault_error;
        if (c.fault_times > 0) {
            c.fault_times--;
        }
    } else {
        rc = run(c, msgs, num_msgs, addr);
    }
    log_transfer(c, msgs, num_msgs, addr, rc);
    pthread_mutex_unlock(&c.bus);
    return rc;
}

extern "C" int i2c_configure(const struct device *dev, uint32_t dev_config) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    uint32_t speed = I2C_SPEED_GET(dev_config);
    if (!(dev_config & I2C_MODE_CONTROLLER) || (dev_config & I2C_ADDR_10_BITS)) {
        return -ENOTSUP;
    }
    if (speed < I2C_SPEED_STANDARD || speed > I2C_SPEED_FAST_PLUS) {
        return -ENOTSUP;
    }
    pthread_mutex_lock(&g_ctl[i].bus);
    // The value is only stored for reading back; run does not consult it, so speed has no effect
    // on a transfer.
    g_ctl[i].config = dev_config;
    pthread_mutex_unlock(&g_ctl[i].bus);
    return 0;
}

extern "C" int i2c_get_config(const struct device *dev, uint32_t *dev_config) {
    int i = index_of(dev);
    if (i < 0) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_ctl[i].bus);
    *dev_config = g_ctl[i].config;
    pthread_mutex_unlock(&g_ctl[i].bus);
    return 0;
}

/* Test controls */

extern "C" int host_i2c_attach(const struct device *dev, uint16_t addr, const struct host_i2c_target *target) {
    int i = index_of(dev);
    if (i < 0 || addr > 0x7F || target == nullptr) {
        return -EINVAL;
    }
    Controller &c = g_ctl[i];
    pthread_mutex_lock(&c.bus);
    // This result stands both for an address already attached and for a full slot table.
    int rc = -EBUSY;
    if (find(c, addr) == nullptr) {
        for (Slot &s : c.slots) {
            if (!s.used) {
                // The callbacks are copied, so the caller's struct may be temporary, but whatever
                // ctx points to must outlive the attachment. A reused slot starts with its NACK
                // setting cleared.
                s = Slot{true, false, addr, *target};
                rc = 0;
                break;
            }
        }
    }
    pthread_mutex_unlock(&c.bus);
    return rc;
}

extern "C" int host_i2c_attach_regfile(const struct device *dev, uint16_t addr, struct host_i2c_regfile *regs) {
    if (regs == nullptr || regs->regs == nullptr || regs->size == 0) {
        return -EINVAL;
    }
    // The register file itself serves as ctx, so it must stay valid until it is detached. There is
    // no stop callback, which run allows for.
    const struct host_i2c_target target = {regfile_start, regfile_write, regfile_read, nullptr, regs};
    return host_i2c_attach(dev, addr, &target);
}

extern "C" void host_i2c_detach(const struct device *dev, uint16_t addr) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    pthread_mutex_lock(&g_ctl[i].bus);
    if (Slot *s = find(g_ctl[i], addr)) {
        s->used = false;
    }
    pthread_mutex_unlock(&g_ctl[i].bus);
}

extern "C" void host_i2c_set_nack(const struct device *dev, uint16_t addr, bool nack) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    pthread_mutex_lock(&g_ctl[i].bus);
    // An address with no target attached is ignored, so the setting has to follow the attach.
    if (Slot *s = find(g_ctl[i], addr)) {
        s->nack = nack;
    }
    pthread_mutex_unlock(&g_ctl[i].bus);
}

extern "C" void host_i2c_inject_error(const struct device *dev, int error, int times) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    pthread_mutex_lock(&g_ctl[i].bus);
    g_ctl[i].fault_error = error;
    g_ctl[i].fault_times = times;
    pthread_mutex_unlock(&g_ctl[i].bus);
}

extern "C" uint32_t host_i2c_transfer_count(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return 0;
    }
    pthread_mutex_lock(&g_ctl[i].bus);
    uint32_t n = g_ctl[i].transfers;
    pthread_mutex_unlock(&g_ctl[i].bus);
    return n;
}

extern "C" bool host_i2c_last_transfer(const struct device *dev, uint32_t index,
                                       struct host_i2c_transfer_record *out) {
    int i = index_of(dev);
    if (i < 0) {
        return false;
    }
    Controller &c = g_ctl[i];
    pthread_mutex_lock(&c.bus);
    // Index 0 is the newest transfer. The first test rejects entries not yet written, the second
    // those already overwritten. After 5 transfers, index 1 selects position 5 - 1 - 1 = 3, the
    // fourth one made.
    bool ok = index < c.transfers && index < HOST_I2C_LOG_ENTRIES;
    if (ok) {
        *out = c.log[(c.transfers - 1 - index) % HOST_I2C_LOG_ENTRIES];
    }
    pthread_mutex_unlock(&c.bus);
    return ok;
}

extern "C" uint32_t host_i2c_get_config(const struct device *dev) {
    // Stays 0 if the device is not one of these controllers, since the call below then leaves it
    // untouched.
    uint32_t config = 0;
    i2c_get_config(dev, &config);
    return config;
}

extern "C" void host_i2c_reset(const struct device *dev) {
    int i = index_of(dev);
    if (i < 0) {
        return;
    }
    Controller &c = g_ctl[i];
    pthread_mutex_lock(&c.bus);
    // Members are cleared one by one because the structure also contains the bus mutex, which is
    // locked at this moment. All targets are detached, so tests must attach theirs again.
    memset(c.slots, 0, sizeof c.slots);
    memset(c.log, 0, sizeof c.log);
    c.transfers = 0;
    c.fault_error = 0;
    c.fault_times = 0;
    c.config = k_default_config;
    pthread_mutex_unlock(&c.bus);
}
