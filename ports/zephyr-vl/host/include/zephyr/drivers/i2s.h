// I2S controller driver interface: stream configuration, queueing of memory-slab blocks and stream triggers.
// The driver frees each transmitted block back to the configured slab once it has been played.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t i2s_fmt_t;
typedef uint8_t i2s_opt_t;

#define I2S_FMT_DATA_FORMAT_SHIFT 0
#define I2S_FMT_DATA_FORMAT_MASK (0x7U << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_I2S (0U << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_PCM_SHORT (1U << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_PCM_LONG (2U << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED (3U << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_RIGHT_JUSTIFIED (4U << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_ORDER_MSB (0U << 3)
#define I2S_FMT_DATA_ORDER_LSB BIT(3)
#define I2S_FMT_BIT_CLK_INV BIT(4)
#define I2S_FMT_FRAME_CLK_INV BIT(5)

#define I2S_OPT_BIT_CLK_CONT (0U << 0)
#define I2S_OPT_BIT_CLK_GATED BIT(0)
#define I2S_OPT_BIT_CLK_MASTER (0U << 1)
#define I2S_OPT_BIT_CLK_SLAVE BIT(1)
#define I2S_OPT_FRAME_CLK_MASTER (0U << 2)
#define I2S_OPT_FRAME_CLK_SLAVE BIT(2)
#define I2S_OPT_LOOPBACK BIT(7)
#define I2S_OPT_PINGPONG BIT(6)

enum i2s_dir {
    I2S_DIR_RX,
    I2S_DIR_TX,
    I2S_DIR_BOTH,
};

enum i2s_state {
    I2S_STATE_NOT_READY,
    I2S_STATE_READY,
    I2S_STATE_RUNNING,
    I2S_STATE_STOPPING,
    I2S_STATE_ERROR,
};

enum i2s_trigger_cmd {
    I2S_TRIGGER_START,   // begin sending the queued blocks
    I2S_TRIGGER_STOP,    // stop after the block being sent; queued blocks stay queued
    I2S_TRIGGER_DRAIN,   // send every queued block, then stop
    I2S_TRIGGER_DROP,    // stop at once and return every queued block to the slab
    I2S_TRIGGER_PREPARE, // leave the error state, dropping the queue
};

struct i2s_config {
    uint8_t word_size;
    uint8_t channels;
    i2s_fmt_t format;
    i2s_opt_t options;
    uint32_t frame_clk_freq; // 0 puts the direction back to NOT_READY
    struct k_mem_slab *mem_slab;
    size_t block_size;
    int32_t timeout; // ms an i2s_write waits for room in the queue
};

// 0, or -EINVAL for a bad configuration or a running stream, -ENOTSUP for what the controller cannot do
// (receiving, clock slave mode, other formats), -ENODEV when the controller is not ready.
int i2s_configure(const struct device *dev, enum i2s_dir dir, const struct i2s_config *cfg);
const struct i2s_config *i2s_config_get(const struct device *dev, enum i2s_dir dir);
// Queues a slab block of `size` bytes (also while stopping or draining: it is sent when the stream runs).
// 0, -EIO when the stream is not configured or in error,
// -EAGAIN when the queue stayed full for the configured time-out, -EINVAL for a size over the block size.
int i2s_write(const struct device *dev, void *mem_block, size_t size);
// 0, or -EIO when the command is not valid in the current state (START with nothing queued included).
// START before a STOP has taken effect cancels the STOP; DRAIN before START drains once started.
int i2s_trigger(const struct device *dev, enum i2s_dir dir, enum i2s_trigger_cmd cmd);

#ifdef __cplusplus
}
#endif
