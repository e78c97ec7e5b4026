// The e-paper refresh: wait for the panel, send the start sequence, write each RAM plane once in
// strips rendered from the root group, start the panel's refresh, and send the stop sequence once
// the busy line (or the refresh time) says the glass has settled.
#include "shared-module/epaperdisplay/EPaperDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port_hooks.h"
#include "supervisor/tick.h"

namespace {

// Drives an e-paper panel through whole refreshes, drawing every pixel each time. A refresh closes
// the previous one, sends the start sequence, streams one or two bit planes through the static
// strip buffers below and issues the refresh command. It then returns while the panel is still
// working; the refreshing flag records that a stop sequence is owed, which either the background
// pass or the next refresh sends. Readiness comes from the busy pin, or from elapsed time when
// there is none.
constexpr uint32_t k_strip_words = 512;  // 16384 pixels at one bit each
uint32_t g_buffer[k_strip_words];
// One word more than the pixels need, because write_plane clears pixels / 32 + 1 words: a full
// strip of 16384 pixels clears 513.
uint32_t g_mask[k_strip_words + 1];
// A panel that never drops its busy line is given up on after this long.
constexpr uint64_t k_busy_timeout_ms = 60000;

void run_background_tasks() {
    if (background_callback_head != nullptr) {
        background_callback_run_all();
    }
}

// With a busy pin the live level decides, whether or not a refresh was started here. Without one
// the panel counts as busy for refresh_time_ms after the refresh command, and only while
// refreshing is set.
bool still_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->busy != ko_const_none) {
        bool level = common_hal_digitalio_digitalinout_get_value(
            (digitalio_digitalinout_obj_t *)KO_OBJ_TO_PTR(self->busy));
        return level == self->busy_state;
    }
    return self->refreshing && supervisor_ticks_ms64() - self->refresh_started < self->refresh_time_ms;
}

// Returns when the panel is ready, when the timeout has passed or when the user interrupts, and
// does not tell which. Background work keeps running between the one-millisecond polls.
void wait_while_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    uint64_t start = supervisor_ticks_ms64();
    while (still_busy(self) && supervisor_ticks_ms64() - start < k_busy_timeout_ms) {
        run_background_tasks();
        if (ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted()) {
            return;
        }
        ko_hal_delay_ms(1);
    }
}

// Sends one command with its parameters in a single transaction. It retries until the bus is
// granted, running background work meanwhile; an interrupt is the way out of the loop and raises.
void send_command(epaperdisplay_epaperdisplay_obj_t *self, uint8_t command, const uint8_t *params, uint32_t n) {
    while (!displayio_display_bus_begin_transaction(&self->bus)) {
        run_background_tasks();
        if (ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted()) {
            ko_raise_RuntimeError_varg(KO_ERROR_TEXT("%q init failed"), KO_QSTR_display);
        }
    }
    // The command byte asks for a chip select toggle only when parameters follow it.
    self->bus.send(self->bus.bus, DISPLAY_COMMAND, n > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED,
                   &command, 1);
    if (n > 0) {
        self->bus.send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, params, n);
    }
    displayio_display_bus_end_transaction(&self->bus);
}

// Entries are command, length (top bit: a delay byte follows the parameters), parameters; a delay
// of 255 means 500 ms. An entry running past the end stops the sequence.
void send_sequence(epaperdisplay_epaperdisplay_obj_t *self, const uint8_t *data, uint32_t len) {
    uint32_t i = 0;
    while (i + 2 <= len) {
        bool delay = (data[i + 1] & 0x80) != 0;
        uint32_t n = data[i + 1] & 0x7F;
        // The whole entry is measured before any of it is sent, so a truncated last entry sends
        // nothing and nothing is read past len.
        if (i + 2 + n + (delay ? 1 : 0) > len) {
            break;
        }
        // For the bytes 12 80 14 (hex), n is 0 and the delay flag is set: command 0x12 goes out
        // alone, 0x14 is read as a 20 ms delay and i moves on by 3.
        send_command(self, data[i], data + i + 2, n);
        if (delay) {
            uint8_t d = data[i + 2 + n];
            ko_hal_delay_ms(d == 255 ? 500 : d);
        }
        i += 2 + n + (delay ? 1 : 0);
    }
}

// Renders the whole glass into one plane: grayscale gives the black/white plane (1 is white),
// otherwise the highlight colour plane (1 is the colour).
void write_plane(epaperdisplay_epaperdisplay_obj_t *self, uint8_t command, bool black, bool inverted) {
    displayio_area_t clipped;
    // The area is clipped against itself for the byte rounding: a glass 122 pixels wide is written
    // as 128. An empty area stops here, before the division by width.
    if (!displayio_display_core_clip_area(&self->core, &self->core.area, &clipped)) {
        return;
    }
    // The same layers are rendered once per plane; this flag selects which plane fill_area
    // produces.
    self->core.colorspace.grayscale = black;
    uint32_t width = displayio_area_width(&clipped);
    uint32_t height = displayio_area_height(&clipped);
    // For a width of 200, 16384 / 200 gives 81 rows, cut down to 80. Such a strip holds 16000
    // pixels, or 2000 bytes.
    uint32_t rows = k_strip_words * 32 / width;
    rows = rows >= 8 ? rows / 8 * 8 : 1;  // whole bytes per strip wherever the width allows
    // Sent once for the plane; the strips follow as plain data in transactions of their own.
    send_command(self, command, nullptr, 0);
    for (uint32_t y = 0; y < height; y += rows) {
        displayio_area_t strip = clipped;
        strip.y1 = (int16_t)(clipped.y1 + y);
        // The last strip is cut at the lower edge: with 200 rows in strips of 80, the third starts
        // at 160 and ends at 200.
        strip.y2 = (int16_t)(y + rows > height ? clipped.y2 : strip.y1 + rows);
        uint32_t pixels = displayio_area_size(&strip);
        uint32_t bytes = (pixels + 7) / 8;
        std::memset(g_mask, 0, (pixels / 32 + 1) * sizeof(uint32_t));
        // Both buffers still hold the previous strip. Pixels that no layer covers stay 0, which
        // means black in the first plane and no highlight in the second, before any inversion.
        std::memset(g_buffer, 0, (bytes + 3) / 4 * sizeof(uint32_t));
        displayio_display_core_fill_area(&self->core, &strip, g_mask, g_buffer);
        // Inversion comes after rendering and covers whole bytes, so uncovered pixels are flipped
        // along with the drawn ones.
        if (inverted) {
            uint8_t *b = (uint8_t *)g_buffer;
            for (uint32_t i = 0; i < bytes; i++) {
                b[i] = (uint8_t)~b[i];
            }
        }
        if (!displayio_display_bus_begin_transaction(&self->bus)) {
            continue;
        }
        self->bus.send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, (const uint8_t *)g_buffer, bytes);
        displayio_display_bus_end_transaction(&self->bus);
        // Run between strips with the bus released, so other work is not held up for a whole
        // plane.
        run_background_tasks();
    }
    // Back to the value set at construction; the early return above leaves before the flag is
    // changed.
    self->core.colorspace.grayscale = true;
}

// Closes a refresh that is still open, and does nothing when none is.
void finish_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!self->refreshing) {
        return;
    }
    wait_while_busy(self);
    // Cleared before sending, because send_command can run background work while it waits for the
    // bus, and a background pass must not find this refresh open and begin the stop sequence too.
    self->refreshing = false;
    send_sequence(self, self->stop_sequence, self->stop_sequence_len);
}

}  // namespace

// Builds a one-bit display whose pixels share a byte along the row. The bus is set up first, so an
// unsupported bus type raises before the rest is touched. No window commands are configured, since
// each plane is written whole.
void common_hal_epaperdisplay_epaperdisplay_construct(
    epaperdisplay_epaperdisplay_obj_t *self, ko_obj_t bus, const uint8_t *start_sequence, uint32_t start_len,
    const uint8_t *stop_sequence, uint32_t stop_len, uint16_t width, uint16_t height, uint16_t ram_width,
    uint16_t ram_height, int16_t colstart, int16_t rowstart, uint16_t rotation, uint16_t write_black_ram_command,
    bool black_bits_inverted, uint16_t write_color_ram_command, bool color_bits_inverted, uint32_t highlight_color,
    uint16_t refresh_display_command, uint32_t refresh_time_ms, ko_obj_t busy_pin, bool busy_state,
    uint32_t ms_per_frame) {
    displayio_display_bus_construct(&self->bus, bus, ram_width, ram_height, colstart, rowstart,
                                    DISPLAYIO_NO_COMMAND, DISPLAYIO_NO_COMMAND, DISPLAYIO_NO_COMMAND,
                                    DISPLAYIO_NO_COMMAND, false, false, false, false);
    // first pixel in the top bit of each byte, as e-paper controllers take their RAM
    displayio_display_core_construct(&self->core, width, height, rotation, 1, true, true, 1, true, false);
    // The second plane exists only when a command for it was given; the hue is then worked out
    // once here from the highlight colour.
    bool color = write_color_ram_command != DISPLAYIO_NO_COMMAND;
    self->core.colorspace.tricolor = color;
    if (color) {
        self->core.colorspace.tricolor_hue = displayio_colorconverter_compute_hue(highlight_color);
    }
    std::memcpy(self->start_sequence, start_sequence, start_len);
    std::memcpy(self->stop_sequence, stop_sequence, stop_len);
    self->start_sequence_len = start_len;
    self->stop_sequence_len = stop_len;
    self->write_black_ram_command = write_black_ram_command;
    self->write_color_ram_command = write_color_ram_command;
    self->black_bits_inverted = black_bits_inverted;
    self->color_bits_inverted = color_bits_inverted;
    self->highlight_color = highlight_color;
    self->refresh_display_command = refresh_display_command;
    self->refresh_time_ms = refresh_time_ms;
    self->ms_per_frame = ms_per_frame;
    self->busy_state = busy_state;
    // Neither a stop sequence nor a waiting time is owed before the first refresh.
    self->refreshing = false;
    self->ever_refreshed = false;
    self->refresh_started = 0;
    // The busy line lives in port memory, so it outlasts the program with the display.
    self->busy = digitalinout_protocol_from_pin(busy_pin, KO_QSTR_busy_pin, true, true, &self->own_busy);
    // With no busy pin the object stays None and still_busy falls back to refresh_time_ms.
    if (self->busy != ko_const_none) {
        common_hal_digitalio_digitalinout_switch_to_input(
            (digitalio_digitalinout_obj_t *)KO_OBJ_TO_PTR(self->busy), PULL_NONE);
    }
}

// Seconds until another refresh is allowed, counted from the last refresh command. With
// ms_per_frame 180000 and 60000 ms gone, it returns 120.
ko_float_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!self->ever_refreshed) {
        return 0;
    }
    uint64_t since = supervisor_ticks_ms64() - self->refresh_started;
    // The comparison comes first because the subtraction is unsigned and would wrap once the
    // interval has passed.
    return since >= self->ms_per_frame ? 0 : (ko_float_t)(self->ms_per_frame - since) / 1000.0f;
}

// Raises when called too early, before any state changes or bytes are sent. Otherwise it blocks
// through rendering and sending, but not through the panel's own refresh.
void common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    if (common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self) > 0) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Refresh too soon"));
    }
    finish_refresh(self);
    // The stop sequence just sent may itself raise the busy line, so the pin is checked again.
    // Without a pin this returns at once, since refreshing is now false.
    wait_while_busy(self);
    displayio_display_core_start_refresh(&self->core);
    send_sequence(self, self->start_sequence, self->start_sequence_len);
    // The start sequence can keep the controller occupied, and the planes must not be sent before
    // it is ready.
    wait_while_busy(self);
    write_plane(self, (uint8_t)self->write_black_ram_command, true, self->black_bits_inverted);
    if (self->write_color_ram_command != DISPLAYIO_NO_COMMAND) {
        write_plane(self, (uint8_t)self->write_color_ram_command, false, self->color_bits_inverted);
    }
    // Rendering ends here, so the group's changes are marked as drawn before the glass itself
    // starts to change.
    displayio_display_core_finish_refresh(&self->core);
    send_command(self, (uint8_t)self->refresh_display_command, nullptr, 0);
    if (self->bus.flush != nullptr) {
        self->bus.flush(self->bus.bus);
    }
    // The time is stamped before refreshing is set, so the timed check in still_busy does not
    // measure from an older refresh.
    self->refresh_started = supervisor_ticks_ms64();
    self->refreshing = true;
    self->ever_refreshed = true;
}

bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    return still_busy(self);
}

void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation) {
    bool transposed = self->core.rotation == 90 || self->core.rotation == 270;
    // Swaps the viewer's sides only when the display turns between upright and sideways. A 200 by
    // 100 display going from 0 to 90 degrees becomes 100 by 200, and the core swaps them back for
    // the glass area, which stays 200 by 100.
    if (transposed != (rotation % 180 != 0)) {
        uint16_t w = self->core.width;
        self->core.width = self->core.height;
        self->core.height = w;
    }
    displayio_display_core_set_rotation(&self->core, rotation);
}

// No auto-refresh: the background only closes a finished refresh with the stop sequence.
void epaperdisplay_epaperdisplay_background(epaperdisplay_epaperdisplay_obj_t *self) {
    // The free-bus test matters because send_command would otherwise loop inside a background pass
    // until the bus is released.
    if (self->refreshing && !still_busy(self) && displayio_display_bus_is_free(&self->bus)) {
        self->refreshing = false;
        send_sequence(self, self->stop_sequence, self->stop_sequence_len);
    }
}

// A release never waits for the glass: the stop sequence goes out only if the panel is ready.
void release_epaperdisplay(epaperdisplay_epaperdisplay_obj_t *self) {
    // Gives a panel that has already settled its stop sequence; clearing refreshing afterwards
    // drops the one still owed by a panel that has not.
    epaperdisplay_epaperdisplay_background(self);
    self->refreshing = false;
    // A pin object passed in by the caller remains the caller's; only one created during
    // construction is shut down.
    if (self->busy != ko_const_none && self->own_busy) {
        digitalinout_deinit(self->busy);
    }
    // With no pin and refreshing false, still_busy reports false from here on.
    self->busy = ko_const_none;
    // Frees the group for use in another display or parent.
    if (self->core.current_group != nullptr) {
        self->core.current_group->in_group = false;
        self->core.current_group = nullptr;
    }
}

// Drops a root group that lives on the garbage-collected heap, so no pointer into that heap is
// kept; a group stored elsewhere stays attached. The next drawing then covers the whole area.
void epaperdisplay_epaperdisplay_reset(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->core.current_group != nullptr && gc_ptr_on_heap(self->core.current_group)) {
        self->core.current_group->in_group = false;
        self->core.current_group = nullptr;
        self->core.full_refresh = true;
    }
}

// Reports everything the display refers to: the busy pin object, the root group and the bus.
void epaperdisplay_epaperdisplay_collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self) {
    gc_collect_ptr(KO_OBJ_TO_PTR(self->busy));
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}
