// BusDisplay: a display controller on a display bus, refreshed in strips from its root group.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

struct busdisplay_busdisplay_obj_t {
    ko_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    ko_obj_t backlight;  // a DigitalInOut in port memory, or None
    bool own_backlight;
    uint64_t last_refresh_call;
    ko_float_t current_brightness;
    uint16_t brightness_command;
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint8_t write_ram_command;
    bool auto_refresh;
    bool first_manual_refresh;
    bool backlight_on_high;
};

extern const ko_obj_type_t busdisplay_busdisplay_type;

void common_hal_busdisplay_busdisplay_construct(
    busdisplay_busdisplay_obj_t *self, ko_obj_t bus, uint16_t width, uint16_t height, int16_t colstart,
    int16_t rowstart, uint16_t rotation, uint16_t color_depth, bool grayscale, bool pixels_in_byte_share_row,
    uint8_t bytes_per_cell, bool reverse_pixels_in_byte, bool reverse_bytes_in_word, uint16_t set_column_command,
    uint16_t set_row_command, uint8_t write_ram_command, const uint8_t *init_sequence, uint32_t init_sequence_len,
    uint16_t brightness_command, ko_float_t brightness, bool single_byte_bounds, bool data_as_commands,
    bool auto_refresh, uint16_t native_frames_per_second, bool backlight_on_high, bool SH1107_addressing,
    ko_obj_t backlight_pin);
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_real_frame);
bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh);
uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation);
ko_float_t common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self);
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, ko_float_t brightness);
ko_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self);
ko_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self);
bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, ko_obj_t root_group);
// Renders row y into buffer (16-bit colour only; the binding checks sizes).
void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint32_t *buffer,
                                               size_t words);

void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self);
void release_busdisplay(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self);
