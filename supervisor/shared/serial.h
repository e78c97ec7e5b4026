// Console routing: every byte printed by the interpreter or the supervisor, and every byte read
// from the console, passes through here; boot.py output is captured on the way.
#pragma once

#include <cstddef>
#include <cstdint>

struct vstr_t;

// Every console channel queues at least this many received bytes without dropping one: the raw
// paste lets a host send two windows ahead, and must never overrun the queue.
constexpr size_t SERIAL_RX_QUEUE_MIN = 256;

void serial_early_init();
void serial_init();
bool serial_connected();
uint32_t serial_bytes_available();
char serial_read();
void serial_write(const char *text);
uint32_t serial_write_substring(const char *text, uint32_t length);
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// The capture buffer for boot.py output (null when not capturing).
void serial_set_boot_output(vstr_t *buffer);

// Line-feed cooking of console output is on by default (a terminal expects CR LF); the host's
// program runner turns it off so output matches what a host Python writes to a file.
void serial_set_cooking(bool cook);

int ko_hal_stdout_tx_strn(const char *str, size_t len);
void ko_hal_stdout_tx_str(const char *str);
void ko_hal_stdout_tx_strn_cooked(const char *str, size_t len);
int ko_hal_stdin_rx_chr();
uintptr_t ko_hal_stdio_poll(uintptr_t flags);

// The port's console channel: on the board the USB serial console, on the host the terminal.
uint32_t port_serial_bytes_available();
char port_serial_read();
void port_serial_write_substring(const char *text, uint32_t length);
bool port_serial_connected();
// Sleeps until console input may have arrived (or another wake-up). Where the console can never
// deliver again (its input ended) the port powers off instead: nothing could wake the board.
void port_serial_wait_for_input();
// Called where the board waits for a key: where the console's input has ended for good (nothing
// could ever press the key) the port powers off.
void port_serial_check_input_ended();
bool ko_hal_is_interrupted();
