// The BusDisplay refresh engine: the changed rectangles of the root group are clipped, cut into
// strips that fit one bounded buffer, rendered and sent with the controller's window commands.
#include "shared-module/busdisplay/BusDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port_hooks.h"
#include "supervisor/tick.h"

namespace {

// The strip buffer aims at 128 words; a single row may need more, up to this bound. It lives in
// static storage (a refresh never nests: refresh_in_progress guards it), so a wide display cannot
// size a stack buffer.
constexpr uint32_t k_strip_words = 128;
constexpr uint32_t k_max_buffer_words = 1024;
uint32_t g_buffer[k_max_buffer_words];
uint32_t g_mask[k_max_buffer_words * 32 / 32 + 1];  // one bit per pixel of the largest strip at 1 bit

void run_background_tasks() {
    if (background_callback_head != nullptr) {
        background_callback_run_all();
    }
}

void send_init_sequence(busdisplay_busdisplay_obj_t *self, const uint8_t *data, uint32_t len) {
    uint32_t i = 0;
    // Every entry is read only as far as the sequence goes: a length byte claiming more parameters
    // than remain ends the sequence.
    while (i + 2 <= len) {
        uint8_t command = data[i];
        bool delay = (data[i + 1] & 0x80) != 0;
        uint32_t n = data[i + 1] & 0x7F;
        const uint8_t *params = data + i + 2;
        if (i + 2 + n + (delay ? 1 : 0) > len) {
            break;
        }
        while (!displayio_display_bus_begin_transaction(&self->bus)) {
            run_background_tasks();
            if (ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted()) {
                ko_raise_RuntimeError_varg(KO_ERROR_TEXT("%q init failed"), KO_QSTR_display);
            }
        }
        if (self->bus.data_as_commands) {
            uint8_t full[129];
            full[0] = command;
            std::memcpy(full + 1, params, n);
            self->bus.send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, full, n + 1);
        } else {
            self->bus.send(self->bus.bus, DISPLAY_COMMAND,
                           n > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED, &command, 1);
            self->bus.send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, params, n);
        }
        displayio_display_bus_end_transaction(&self->bus);
        uint32_t wait_ms = 10;
        if (delay) {
            wait_ms = params[n] == 255 ? 500 : params[n];
        }
        ko_hal_delay_ms(wait_ms);
        i += 2 + n + (delay ? 1 : 0);
    }
}

void refresh_area(busdisplay_busdisplay_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return;
    }
    uint32_t depth = self->core.colorspace.depth;
    uint32_t per_word = 32 / depth;
    // A row wider than the bounded buffer is drawn in vertical slices.
    uint32_t max_width = k_max_buffer_words * per_word;
    if (depth < 8 && !self->core.colorspace.pixels_in_byte_share_row) {
        max_width /= 8 / depth;
    }
    uint32_t width = displayio_area_width(&clipped);
    if (width > max_width) {
        displayio_area_t left = clipped, right = clipped;
        left.x2 = (int16_t)(clipped.x1 + max_width);
        right.x1 = left.x2;
        refresh_area(self, &left);
        refresh_area(self, &right);
        return;
    }
    uint32_t height = displayio_area_height(&clipped);
    uint32_t rows;
    if (self->bus.SH1107_addressing) {
        rows = 8;
    } else if (width * height <= k_strip_words * per_word) {
        rows = height;
    } else {
        rows = k_strip_words * per_word / width;
        if (rows == 0) {
            rows = 1;
        }
        if (depth < 8 && !self->core.colorspace.pixels_in_byte_share_row) {
            uint32_t group = 8 / depth;
            rows = rows / group * group;
            if (rows == 0) {
                rows = group;  // never 0: a page of rows at least
            }
        }
    }
    if ((rows * width + per_word - 1) / per_word > k_max_buffer_words) {
        rows = k_max_buffer_words * per_word / width;
    }
    uint32_t strips = self->bus.SH1107_addressing ? height / 8 : (height + rows - 1) / rows;
    for (uint32_t s = 0; s < strips; s++) {
        displayio_area_t strip = clipped;
        strip.y1 = (int16_t)(clipped.y1 + s * rows);
        strip.y2 = (int16_t)(strip.y1 + rows > (uint32_t)clipped.y2 ? clipped.y2 : strip.y1 + rows);
        uint32_t pixels = displayio_area_size(&strip);
        uint32_t words = (pixels + per_word - 1) / per_word;
        std::memset(g_mask, 0, (pixels / 32 + 1) * sizeof(uint32_t));
        std::memset(g_buffer, 0, words * sizeof(uint32_t));
        displayio_display_core_fill_area(&self->core, &strip, g_mask, g_buffer);
        displayio_display_bus_set_region_to_update(&self->bus, &self->core, &strip);
        if (!displayio_display_bus_begin_transaction(&self->bus)) {
            return;  // the rest of this rectangle waits for the layers to report it again
        }
        if (!self->bus.data_as_commands) {
            self->bus.send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &self->write_ram_command, 1);
        }
        uint32_t bytes = depth < 8 ? pixels / (8 / depth) : pixels * (depth / 8);
        self->bus.send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, (const uint8_t *)g_buffer, bytes);
        displayio_display_bus_end_transaction(&self->bus);
        run_background_tasks();
    }
    if (self->bus.flush != nullptr) {
        self->bus.flush(self->bus.bus);
    }
}

void refresh_display(busdisplay_busdisplay_obj_t *self) {
    if (!displayio_display_bus_is_free(&self->bus) || self->core.refresh_in_progress) {
        return;
    }
    displayio_display_core_start_refresh(&self->core);
    for (const displayio_area_t *a = displayio_display_core_get_refresh_areas(&self->core); a != nullptr;
         a = a->next) {
        refresh_area(self, a);
    }
    displayio_display_core_finish_refresh(&self->core);
}

}  // namespace

void common_hal_busdisplay_busdisplay_construct(
    busdisplay_busdisplay_obj_t *self, ko_obj_t bus, uint16_t width, uint16_t height, int16_t colstart,
    int16_t rowstart, uint16_t rotation, uint16_t color_depth, bool grayscale, bool pixels_in_byte_share_row,
    uint8_t bytes_per_cell, bool reverse_pixels_in_byte, bool reverse_bytes_in_word, uint16_t set_column_command,
    uint16_t set_row_command, uint8_t write_ram_command, const uint8_t *init_sequence, uint32_t init_sequence_len,
    uint16_t brightness_command, ko_float_t brightness, bool single_byte_bounds, bool data_as_commands,
    bool auto_refresh, uint16_t native_frames_per_second, bool backlight_on_high, bool SH1107_addressing,
    ko_obj_t backlight_pin) {
    uint16_t ram = single_byte_bounds ? 255 : 256;
    displayio_display_bus_construct(&self->bus, bus, ram, ram, colstart, rowstart, set_column_command,
                                    set_row_command, DISPLAYIO_NO_COMMAND, DISPLAYIO_NO_COMMAND, data_as_commands,
                                    false, SH1107_addressing && color_depth == 1, false);
    displayio_display_core_construct(&self->core, width, height, rotation, color_depth, grayscale,
                                     pixels_in_byte_share_row, bytes_per_cell, reverse_pixels_in_byte,
                                     reverse_bytes_in_word);
    self->write_ram_command = write_ram_command;
    self->brightness_command = brightness_command;
    self->backlight_on_high = backlight_on_high;
    self->native_frames_per_second = native_frames_per_second;
    self->native_ms_per_frame = (uint16_t)(1000 / native_frames_per_second);
    self->first_manual_refresh = !auto_refresh;
    self->auto_refresh = false;
    self->last_refresh_call = 0;
    self->current_brightness = -1.0f;
    send_init_sequence(self, init_sequence, init_sequence_len);
    // The backlight line lives in port memory, so it outlasts the program with the display.
    self->backlight = digitalinout_protocol_from_pin(backlight_pin, KO_QSTR_backlight_pin, true, true,
                                                     &self->own_backlight);
    if (self->backlight != ko_const_none) {
        digitalinout_switch_to_output(self->backlight, false, DRIVE_MODE_PUSH_PULL);
    }
    common_hal_busdisplay_busdisplay_set_brightness(self, brightness);
    displayio_display_start_console(&self->core);
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, auto_refresh);
}

bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_real_frame) {
    if (self->auto_refresh || self->first_manual_refresh || target_ms_per_frame == 0xffffffffu) {
        self->first_manual_refresh = false;
        refresh_display(self);
        return true;
    }
    uint64_t now = supervisor_ticks_ms64();
    uint64_t since = now - self->core.last_refresh;
    if (since > maximum_ms_per_real_frame) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Below minimum frame rate"));
    }
    uint64_t since_call = now - self->last_refresh_call;
    self->last_refresh_call = now;
    if (since_call > target_ms_per_frame) {
        return false;
    }
    uint64_t wait = target_ms_per_frame - (since % target_ms_per_frame);
    while (supervisor_ticks_ms64() - now < wait) {
        ko_hal_delay_ms(1);
    }
    refresh_display(self);
    return true;
}

bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self) { return self->auto_refresh; }

void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh) {
    self->first_manual_refresh = !auto_refresh;
    if (auto_refresh != self->auto_refresh) {
        if (auto_refresh) {
            supervisor_enable_tick();
        } else {
            supervisor_disable_tick();
        }
    }
    self->auto_refresh = auto_refresh;
}

uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self) { return self->core.width; }
uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self) { return self->core.height; }
uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation) {
    bool transposed = self->core.rotation == 90 || self->core.rotation == 270;
    bool will_transpose = rotation % 180 != 0;
    if (transposed != will_transpose) {
        uint16_t w = self->core.width;
        self->core.width = self->core.height;
        self->core.height = w;
    }
    displayio_display_core_set_rotation(&self->core, rotation);
    displayio_display_restart_console(&self->core);
}

ko_float_t common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self) {
    return self->current_brightness;
}

bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, ko_float_t brightness) {
    if (!self->backlight_on_high) {
        brightness = 1.0f - brightness;
    }
    if (self->backlight != ko_const_none) {
        digitalinout_set_value(self->backlight, brightness > 0.99f);
        self->current_brightness = brightness;
        return true;
    }
    if (self->brightness_command == DISPLAYIO_NO_COMMAND || !displayio_display_bus_is_free(&self->bus) ||
        !displayio_display_bus_begin_transaction(&self->bus)) {
        return false;
    }
    uint8_t value = (uint8_t)(brightness * 255);
    uint8_t command = (uint8_t)self->brightness_command;
    if (self->bus.data_as_commands) {
        uint8_t both[2] = {command, value};
        self->bus.send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, both, 2);
    } else {
        self->bus.send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &command, 1);
        self->bus.send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, &value, 1);
    }
    displayio_display_bus_end_transaction(&self->bus);
    self->current_brightness = brightness;
    return true;
}

ko_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self) { return self->bus.bus; }

ko_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self) {
    return self->core.current_group == nullptr ? ko_const_none : KO_OBJ_FROM_PTR(self->core.current_group);
}

bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, ko_obj_t root_group) {
    displayio_group_t *g = root_group == ko_const_none ? nullptr : displayio_group_native(root_group);
    return displayio_display_core_set_root_group(&self->core, g);
}

void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint32_t *buffer,
                                               size_t words) {
    displayio_area_t row = {0, (int16_t)y, (int16_t)self->core.width, (int16_t)(y + 1), nullptr};
    uint32_t mask[(4096 / 32) + 1];
    size_t mask_words = (size_t)self->core.width / 32 + 1;
    if (mask_words > sizeof mask / sizeof mask[0] || words == 0) {
        return;
    }
    std::memset(mask, 0, mask_words * sizeof(uint32_t));
    displayio_display_core_fill_area(&self->core, &row, mask, buffer);
}

void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self) {
    if (!self->auto_refresh) {
        return;
    }
    if (ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted()) {
        return;
    }
    if (supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_display(self);
    }
}

void release_busdisplay(busdisplay_busdisplay_obj_t *self) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, false);
    if (self->backlight != ko_const_none && self->own_backlight) {
        digitalinout_deinit(self->backlight);
    }
    self->backlight = ko_const_none;
    if (self->core.current_group != nullptr) {
        self->core.current_group->in_group = false;
        self->core.current_group = nullptr;
    }
}

void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, true);
    displayio_display_restart_console(&self->core);
}

void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self) {
    gc_collect_ptr(KO_OBJ_TO_PTR(self->backlight));
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}
