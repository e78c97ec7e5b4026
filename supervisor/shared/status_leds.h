// The status LED through which the supervisor shows its state, and the console activity LEDs
// (none on this board). The LED is claimed only while it shows something.
#pragma once

#include <cstdint>

constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t GREEN = 0x003000;
constexpr uint32_t RED = 0x300000;
constexpr uint32_t YELLOW = 0x303000;
constexpr uint32_t WHITE = 0x303030;

void status_led_init();
void status_led_deinit();
void new_status_color(uint32_t rgb);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness();
uint32_t color_brightness(uint32_t color, uint8_t brightness);

void init_rxtx_leds();
void toggle_rx_led();
void toggle_tx_led();
