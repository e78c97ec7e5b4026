// Test controls of the simulated GPIO lines: drive a line from outside, release it, and observe levels.
// Ports are numbered 0-5 as the board's controllers gpio0-gpio5; levels are physical (0 or 1).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/drivers/gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_GPIO_PORTS 6
#define HOST_GPIO_PINS 32

const struct device *host_gpio_device(int port);
// Drives the line from outside (a button, a sensor); edges reach interrupt callbacks before this returns.
void host_gpio_drive(int port, int pin, int level);
// Stops driving from outside; the line then follows its own output or pull.
void host_gpio_release(int port, int pin);
// The line's physical level as the board would measure it.
int host_gpio_level(int port, int pin);
gpio_flags_t host_gpio_flags(int port, int pin);
bool host_gpio_is_output(int port, int pin);
// Interrupt callbacks delivered for this pin since the last reset.
uint32_t host_gpio_interrupt_count(int port, int pin);
// Back to power-on: every pin disconnected, no outside drive, no callbacks, counters cleared.
void host_gpio_reset(void);

#ifdef __cplusplus
}
#endif
