// SPI controller driver interface: configuration records, buffer sets, blocking and asynchronous transfers.
// Asynchronous transfers report their result through a poll signal or a callback, raised in interrupt context.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t spi_operation_t;

#define SPI_OP_MODE_MASTER 0U
#define SPI_OP_MODE_SLAVE BIT(0)
#define SPI_OP_MODE_MASK 0x1U
#define SPI_MODE_CPOL BIT(1)
#define SPI_MODE_CPHA BIT(2)
#define SPI_MODE_LOOP BIT(3)
#define SPI_MODE_MASK 0xEU
#define SPI_TRANSFER_MSB 0U
#define SPI_TRANSFER_LSB BIT(4)
#define SPI_WORD_SIZE_SHIFT 5U
#define SPI_WORD_SIZE_MASK (0x3FU << SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SIZE_GET(operation) (((operation) & SPI_WORD_SIZE_MASK) >> SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SET(word_size) ((word_size) << SPI_WORD_SIZE_SHIFT)
#define SPI_HALF_DUPLEX BIT(11)
#define SPI_HOLD_ON_CS BIT(12)
#define SPI_LOCK_ON BIT(13)
#define SPI_CS_ACTIVE_HIGH BIT(14)

static_assert((SPI_WORD_SET(8) | SPI_MODE_CPOL | SPI_MODE_CPHA) == 0x106, "operation word layout");

struct spi_cs_control {
    struct gpio_dt_spec gpio;
    uint32_t delay; // microseconds between chip select and the first clock
};

struct spi_config {
    uint32_t frequency;
    spi_operation_t operation;
    uint16_t slave;
    struct spi_cs_control cs;
    uint16_t word_delay;
};

struct spi_buf {
    void *buf; // null: send the idle value / discard what is received
    size_t len;
};

struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

typedef void (*spi_callback_t)(const struct device *dev, int result, void *data);

// Full-duplex transfer: as many bytes as the longer set; a missing transmit set sends the idle value 0x00.
// 0, or -EINVAL / -ENOTSUP for a configuration the controller cannot do, -EBUSY while an asynchronous
// transfer is in flight, -ENODEV when the controller is not ready, -EIO when the transfer failed.
int spi_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs);
// Starts the transfer and returns 0 at once (or an error as above); the signal is raised with the
// transfer's result when it is done. Buffers must stay valid until then.
int spi_transceive_signal(const struct device *dev, const struct spi_config *config,
                          const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                          struct k_poll_signal *sig);
int spi_transceive_cb(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                      const struct spi_buf_set *rx_bufs, spi_callback_t callback, void *userdata);
// Ends a chip-select hold (SPI_HOLD_ON_CS / SPI_LOCK_ON).
int spi_release(const struct device *dev, const struct spi_config *config);

static inline int spi_write(const struct device *dev, const struct spi_config *config,
                            const struct spi_buf_set *tx_bufs) {
    return spi_transceive(dev, config, tx_bufs, NULL);
}

static inline int spi_read(const struct device *dev, const struct spi_config *config,
                           const struct spi_buf_set *rx_bufs) {
    return spi_transceive(dev, config, NULL, rx_bufs);
}

#ifdef __cplusplus
}
#endif
