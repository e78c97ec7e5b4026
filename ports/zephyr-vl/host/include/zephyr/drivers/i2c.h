// I2C controller driver interface: message transfers to 7-bit target addresses and the usual shorthands.
// Message flags and configuration words are the operating system's; a missing acknowledgement gives -EIO.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

#define I2C_SPEED_STANDARD 0x1U  // 100 kHz
#define I2C_SPEED_FAST 0x2U      // 400 kHz
#define I2C_SPEED_FAST_PLUS 0x3U // 1 MHz
#define I2C_SPEED_HIGH 0x4U
#define I2C_SPEED_ULTRA 0x5U
#define I2C_SPEED_SHIFT 1U
#define I2C_SPEED_SET(speed) (((speed) << I2C_SPEED_SHIFT) & I2C_SPEED_MASK)
#define I2C_SPEED_MASK (0x7U << I2C_SPEED_SHIFT)
#define I2C_SPEED_GET(cfg) (((cfg) & I2C_SPEED_MASK) >> I2C_SPEED_SHIFT)
#define I2C_ADDR_10_BITS BIT(0)
#define I2C_MODE_CONTROLLER BIT(4)

#define I2C_MSG_WRITE (0U << 0U)
#define I2C_MSG_READ BIT(0)
#define I2C_MSG_RW_MASK BIT(0)
#define I2C_MSG_STOP BIT(1)
#define I2C_MSG_RESTART BIT(2)
#define I2C_MSG_ADDR_10_BITS BIT(3)

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

// 0, or -EIO when the target does not acknowledge (address or data), -EINVAL for malformed messages,
// -ENOTSUP for 10-bit addressing, -ENODEV when the controller is not ready, -EBUSY for a stuck bus.
int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
int i2c_configure(const struct device *dev, uint32_t dev_config);
int i2c_get_config(const struct device *dev, uint32_t *dev_config);

static inline int i2c_write(const struct device *dev, const uint8_t *buf, uint32_t num_bytes, uint16_t addr) {
    struct i2c_msg msg = {(uint8_t *)(uintptr_t)buf, num_bytes, (uint8_t)(I2C_MSG_WRITE | I2C_MSG_STOP)};
    return i2c_transfer(dev, &msg, 1, addr);
}

static inline int i2c_read(const struct device *dev, uint8_t *buf, uint32_t num_bytes, uint16_t addr) {
    struct i2c_msg msg = {buf, num_bytes, (uint8_t)(I2C_MSG_READ | I2C_MSG_STOP)};
    return i2c_transfer(dev, &msg, 1, addr);
}

static inline int i2c_write_read(const struct device *dev, uint16_t addr, const void *write_buf, size_t num_write,
                                 void *read_buf, size_t num_read) {
    struct i2c_msg msg[2] = {
        {(uint8_t *)(uintptr_t)write_buf, (uint32_t)num_write, (uint8_t)I2C_MSG_WRITE},
        {(uint8_t *)read_buf, (uint32_t)num_read, (uint8_t)(I2C_MSG_RESTART | I2C_MSG_READ | I2C_MSG_STOP)},
    };
    return i2c_transfer(dev, msg, 2, addr);
}

#ifdef __cplusplus
}
#endif
