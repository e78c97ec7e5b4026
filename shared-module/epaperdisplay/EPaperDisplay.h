// EPaperDisplay: an e-paper controller on a display bus. Each refresh writes the black/white RAM
// plane (and the colour plane, where the panel has one) once, whole, then starts the panel's
// refresh; the busy line (or the refresh time) tells when the glass has settled.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

constexpr uint32_t EPAPER_MAX_SEQUENCE = 256;

struct epaperdisplay_epaperdisplay_obj_t {
    ko_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    ko_obj_t busy;  // a DigitalInOut in port memory, or None
    bool own_busy;
    bool busy_state;
    bool black_bits_inverted;
    bool color_bits_inverted;
    bool refreshing;  // the panel's refresh has started and its stop sequence is still due
    bool ever_refreshed;
    uint16_t write_black_ram_command;
    uint16_t write_color_ram_command;  // DISPLAYIO_NO_COMMAND for black/white panels
    uint16_t refresh_display_command;
    uint32_t refresh_time_ms;
    uint32_t ms_per_frame;
    uint32_t highlight_color;
    uint64_t refresh_started;
    // copies of the sequences, so that they outlive the program that gave them
    uint8_t start_sequence[EPAPER_MAX_SEQUENCE];
    uint8_t stop_sequence[EPAPER_MAX_SEQUENCE];
    uint32_t start_sequence_len;
    uint32_t stop_sequence_len;
};

extern const ko_obj_type_t epaperdisplay_epaperdisplay_type;

void common_hal_epaperdisplay_epaperdisplay_construct(
    epaperdisplay_epaperdisplay_obj_t *self, ko_obj_t bus, const uint8_t *start_sequence, uint32_t start_len,
    const uint8_t *stop_sequence, uint32_t stop_len, uint16_t width, uint16_t height, uint16_t ram_width,
    uint16_t ram_height, int16_t colstart, int16_t rowstart, uint16_t rotation, uint16_t write_black_ram_command,
    bool black_bits_inverted, uint16_t write_color_ram_command, bool color_bits_inverted, uint32_t highlight_color,
    uint16_t refresh_display_command, uint32_t refresh_time_ms, ko_obj_t busy_pin, bool busy_state,
    uint32_t ms_per_frame);
// Raises RuntimeError "Refresh too soon" before the minimum interval has passed.
void common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self);
bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self);
// Seconds until a refresh is allowed (0 when it is).
ko_float_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self);
void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation);

void epaperdisplay_epaperdisplay_background(epaperdisplay_epaperdisplay_obj_t *self);
void release_epaperdisplay(epaperdisplay_epaperdisplay_obj_t *self);
void epaperdisplay_epaperdisplay_reset(epaperdisplay_epaperdisplay_obj_t *self);
void epaperdisplay_epaperdisplay_collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self);
