// Test controls of the simulated SPI controller: the peer on the bus (loopback, a model or scripted MISO
// bytes), the record of MOSI bytes, and the completion of asynchronous transfers from interrupt context.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/drivers/spi.h>

#ifdef __cplusplus
extern "C" {
#endif

// A device on the bus. `select` brackets each transfer (chip select asserted / released); `exchange`
// gets each byte the controller sends and returns the byte it answers. Either may be null.
struct host_spi_peer {
    void (*select)(void *ctx, bool selected);
    uint8_t (*exchange)(void *ctx, uint8_t mosi);
    void *ctx;
};

// With no peer (the default) MISO is wired to MOSI: every received byte equals the byte sent.
void host_spi_set_peer(const struct device *dev, const struct host_spi_peer *peer);
// Queues bytes that answer the next clocked bytes, ahead of the peer or loopback.
void host_spi_script_miso(const struct device *dev, const void *data, size_t length);
// Moves up to `max` recorded MOSI bytes (every byte clocked out, idle ones included) into `buffer`.
size_t host_spi_take_mosi(const struct device *dev, void *buffer, size_t max);
size_t host_spi_mosi_pending(const struct device *dev);
// While held, an asynchronous transfer stays in flight until host_spi_complete; otherwise it completes
// from the interrupt thread right after it was started.
void host_spi_hold_completion(const struct device *dev, bool hold);
bool host_spi_transfer_in_flight(const struct device *dev);
// Completes the transfer in flight in interrupt context and returns once its signal or callback ran.
// False when none was in flight.
bool host_spi_complete(const struct device *dev);
// The next `times` transfers end with `error` (negative); times < 0: always.
void host_spi_inject_error(const struct device *dev, int error, int times);
uint32_t host_spi_transfer_count(const struct device *dev);
// The configuration record (pointer and contents) of the most recent transfer.
const struct spi_config *host_spi_last_config(const struct device *dev, struct spi_config *copy);
// Back to power-on: loopback, empty records, no faults, nothing in flight, completion not held.
void host_spi_reset(const struct device *dev);

#ifdef __cplusplus
}
#endif
