// The status LED on P0_10 (lit while the pin is driven low), through the GPIO driver. It is
// claimed only for the moments it shows something, so the program may use the pin meanwhile.
#include "supervisor/shared/status_leds.h"

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>

namespace {

constexpr gpio_pin_t STATUS_LED_PIN = 10;
// No colour has this value: the next request always reaches the pin.
constexpr uint32_t FORCE_UPDATE = 0x1000000;

uint32_t current_status_color = 0;
uint8_t rgb_status_brightness = 255;
bool status_led_init_in_progress = false;
bool status_led_claimed = false;

const struct device *led_port() { return DEVICE_DT_GET(DT_NODELABEL(gpio0)); }

}  // namespace

void status_led_init() {
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    // The pin starts at the level of the colour shown, so claiming it never flashes the LED.
    bool lit = color_brightness(current_status_color, rgb_status_brightness) != 0;
    status_led_claimed =
        gpio_pin_configure(led_port(), STATUS_LED_PIN, (lit ? GPIO_OUTPUT_LOW : GPIO_OUTPUT_HIGH) | GPIO_PUSH_PULL) == 0;
    uint32_t rgb = current_status_color;
    current_status_color = FORCE_UPDATE;
    new_status_color(rgb);
    status_led_init_in_progress = false;
}

void status_led_deinit() {
    if (status_led_claimed) {
        (void)gpio_pin_configure(led_port(), STATUS_LED_PIN, GPIO_DISCONNECTED);
        status_led_claimed = false;
    }
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    uint32_t scaled = color_brightness(rgb, rgb_status_brightness);
    current_status_color = rgb;
    if (status_led_claimed) {
        (void)gpio_pin_set_raw(led_port(), STATUS_LED_PIN, scaled != 0 ? 0 : 1);
    }
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
    // The colour shown is scaled again at the next change.
    uint32_t rgb = current_status_color;
    current_status_color = FORCE_UPDATE;
    new_status_color(rgb);
}

uint8_t get_status_brightness() { return rgb_status_brightness; }

uint32_t color_brightness(uint32_t color, uint8_t brightness) {
    uint32_t r = ((color >> 16) & 0xff) * brightness / 255;
    uint32_t g = ((color >> 8) & 0xff) * brightness / 255;
    uint32_t b = (color & 0xff) * brightness / 255;
    return (r << 16) | (g << 8) | b;
}

void init_rxtx_leds() {}
void toggle_rx_led() {}
void toggle_tx_led() {}
