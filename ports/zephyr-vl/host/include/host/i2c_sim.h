// Test controls of the simulated I2C controllers: target models attached at addresses, a transfer log,
// and faults (NACK, bus errors). Targets answer from the calling thread while the controller is held.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/drivers/i2c.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_I2C_MAX_TARGETS 16
#define HOST_I2C_LOG_ENTRIES 64
#define HOST_I2C_LOG_DATA 32  // bytes kept per logged message
#define HOST_I2C_LOG_MSGS 4   // messages kept per logged transfer

// A target device model. Each callback may be null. `start` is called at every (repeated) start
// condition addressed to it and returns 0 to acknowledge the address or nonzero to NACK it. `write`
// receives the bytes of one write message and returns the number it acknowledged (fewer: NACK after
// that many). `read` fills `len` bytes. `stop` marks the end of the transfer.
struct host_i2c_target {
    int (*start)(void *ctx, bool read);
    uint32_t (*write)(void *ctx, const uint8_t *data, uint32_t len);
    void (*read)(void *ctx, uint8_t *data, uint32_t len);
    void (*stop)(void *ctx);
    void *ctx;
};

// A register-file device: the first byte written after a start sets the register pointer, further
// written bytes are stored at it, reads return from it; the pointer auto-increments and wraps at `size`.
struct host_i2c_regfile {
    uint8_t *regs;
    uint32_t size;
    uint32_t pointer;
    bool expect_pointer; // internal: next written byte is the pointer
};

struct host_i2c_log_msg {
    uint8_t flags;
    uint32_t len;
    uint8_t data[HOST_I2C_LOG_DATA]; // written bytes, or the bytes read back
};

struct host_i2c_transfer_record {
    uint16_t addr;
    uint8_t num_msgs;
    int result;
    struct host_i2c_log_msg msgs[HOST_I2C_LOG_MSGS];
};

// 0, or -EBUSY when the address is taken or the table is full, -EINVAL for a bad controller or address.
int host_i2c_attach(const struct device *dev, uint16_t addr, const struct host_i2c_target *target);
// Attaches `regs` (an initialised host_i2c_regfile the caller keeps alive) at `addr`.
int host_i2c_attach_regfile(const struct device *dev, uint16_t addr, struct host_i2c_regfile *regs);
void host_i2c_detach(const struct device *dev, uint16_t addr);
// While set, the target at `addr` does not acknowledge its address (as if unplugged).
void host_i2c_set_nack(const struct device *dev, uint16_t addr, bool nack);
// The next `times` transfers fail with `error` (negative) before any bus traffic; times < 0: always.
void host_i2c_inject_error(const struct device *dev, int error, int times);
// Transfers since the last reset (every call of i2c_transfer with at least one message).
uint32_t host_i2c_transfer_count(const struct device *dev);
// The `index`-th most recent transfer (0 = the last one); false when not in the log.
bool host_i2c_last_transfer(const struct device *dev, uint32_t index, struct host_i2c_transfer_record *out);
uint32_t host_i2c_get_config(const struct device *dev);
// Detaches every target, clears the log, faults and configuration.
void host_i2c_reset(const struct device *dev);

#ifdef __cplusplus
}
#endif
