// Device models on the simulated board's buses, wired by the world file and driven by the control
// channel: I2C devices (a register file and a temperature/humidity sensor), serial-port wiring
// (loopback, a pty, or a capture the control channel reads) and SD cards in SPI mode.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Buses by name -------------------------------------------------------------------------------
// "LPI2C2"/"FLEXCOMM2_LPI2C2"/"I2C", "LPI2C3", "LPI2C7"; "LPUART2"/"UART", "LPUART4"; "LPSPI1".
// Case does not matter. Null when the name is unknown.
const struct device *host_bus_i2c_by_name(const char *name);
const struct device *host_bus_uart_by_name(const char *name);
const struct device *host_bus_spi_by_name(const char *name);

// ---- I2C device models ---------------------------------------------------------------------------
// "regfile": 256 registers (or `size`), a register pointer set by the first written byte, reads and
// writes auto-increment and wrap.
// "sht": a temperature/humidity sensor with this register map (big-endian words, pointer as above):
//   0x00 ID           0x5A, read-only
//   0x01 STATUS       bit 0: a measurement is ready (always 1), read-only
//   0x02-0x03 TEMP    signed, hundredths of a degree Celsius, read-only
//   0x04-0x05 HUMID   unsigned, hundredths of a percent relative humidity, read-only
//   0x06 CONFIG       read-write, no effect
// Readings are set by the control channel or the world file and appear at once in the registers.
#define HOST_I2C_MODEL_MAX 16
#define HOST_SHT_ID 0x5A

struct host_i2c_model;
// Creates a model and attaches it at `address`. Null with a message in `err` when the model is
// unknown, the address is taken or the table is full.
struct host_i2c_model *host_i2c_model_create(const char *name, const struct device *bus, uint16_t address,
                                             const char *model, uint32_t size, char *err, size_t err_size);
struct host_i2c_model *host_i2c_model_find(const char *name);
// Register access from outside (thread-safe); false when `reg` is past the end.
bool host_i2c_model_read(struct host_i2c_model *m, uint32_t reg, uint8_t *out, uint32_t count);
bool host_i2c_model_write(struct host_i2c_model *m, uint32_t reg, const uint8_t *data, uint32_t count);
// Sensor readings (sht models only; false otherwise). Values are clamped to the register range.
bool host_i2c_model_set_reading(struct host_i2c_model *m, const char *quantity, double value);
bool host_i2c_model_get_reading(struct host_i2c_model *m, const char *quantity, double *value);
void host_i2c_model_set_nack(struct host_i2c_model *m, bool nack);
// Detaches and forgets every model.
void host_i2c_models_reset(void);

// ---- Serial-port wiring --------------------------------------------------------------------------
enum host_uart_wiring {
    HOST_UART_CAPTURE,   // sent bytes are kept for the control channel (the default of every port)
    HOST_UART_LOOPBACK,  // every sent byte comes back as received
    HOST_UART_PTY,       // a pseudo-terminal carries both directions
};
// Wires the port. For a pty, the terminal's path goes to `pty_path` (may be null). 0 or -errno.
int host_uart_wire(const struct device *dev, enum host_uart_wiring wiring, char *pty_path, size_t pty_path_size);
void host_uart_unwire_all(void);

// ---- SD card in SPI mode -------------------------------------------------------------------------
// A card answering on the SPI controller, its contents in an image file (whole 512-byte blocks).
// Version 1 cards reject CMD8 and are byte-addressed; version 2 cards answer CMD8 and are
// block-addressed when high capacity (the default for version 2).
struct host_sdcard_options {
    int version;         // 1 or 2
    bool high_capacity;  // version 2 only
    // Chip select: the card listens while this GPIO line is low; port < 0 means host_sdcard_select.
    int cs_port, cs_pin;
    // Bytes of 0x00 the card answers with after a data block before it is ready again.
    uint32_t busy_bytes;
};
// 0, or -errno (the image cannot be opened, is empty or not whole blocks, or a card is attached).
int host_sdcard_attach(const struct device *spi, const char *image_path, const struct host_sdcard_options *opts);
void host_sdcard_detach(void);
void host_sdcard_select(bool selected);
// Faults, each for the next `times` occurrences (times < 0: always, 0: off):
enum host_sdcard_fault {
    HOST_SDCARD_FAULT_NO_RESPONSE,    // commands get no R1 response
    HOST_SDCARD_FAULT_NO_TOKEN,       // read data blocks come without a start token
    HOST_SDCARD_FAULT_WRITE_REJECT,   // written blocks are answered "rejected, write error"
    HOST_SDCARD_FAULT_STUCK_BUSY,     // after a written block the card stays busy
    HOST_SDCARD_FAULT_R1_ERROR,       // read commands answer with an error bit (address error)
    HOST_SDCARD_FAULT_COUNT
};
void host_sdcard_inject(enum host_sdcard_fault fault, int times);
// Commands seen since attach, by index (0-63).
uint32_t host_sdcard_command_count(uint8_t command);
// The argument of the most recent command with this index.
uint32_t host_sdcard_last_argument(uint8_t command);
// Writes the image file (the model writes through at once; this also syncs it).
void host_sdcard_flush(void);

// ---- World and control channel -------------------------------------------------------------------
// Registers the world-file kinds "i2c", "uart", "sdcard" and the control commands "i2c", "uart",
// "sdcard"; called from host_world_init.
void host_bus_models_register(void);

#ifdef __cplusplus
}
#endif
