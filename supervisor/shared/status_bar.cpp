// The status line in the terminal title: the snake, what runs or how the last run ended, and the
// firmware version. Written on the main thread, from a background callback when requested.
#include "supervisor/shared/status_bar.h"

#include "supervisor/background_callback.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/shared/serial.h"

#ifndef VELMORAFS_FIRMWARE_VERSION
#define VELMORAFS_FIRMWARE_VERSION "0.1.0"
#endif

namespace {

bool _suspended = false;
bool _forced_dirty = false;
bool console_enabled = true;
bool display_enabled = true;
bool updated = false;
background_callback_t status_bar_background_cb;

void status_bar_background(void *data) {
    (void)data;
    if (!_suspended && _forced_dirty) {
        supervisor_status_bar_update();
    }
}

void queue_update() { background_callback_add(&status_bar_background_cb, status_bar_background, nullptr); }

}  // namespace

void supervisor_status_bar_init() {
    _suspended = false;
    _forced_dirty = false;
}

void supervisor_status_bar_update() {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    updated = true;
    bool console_was = serial_console_write_disable(!(console_enabled && serial_connected()));
    bool display_was = serial_display_write_disable(!display_enabled);
    serial_write("\x1b]0;\xf0\x9f\x90\x8d");
    supervisor_execution_status();
    serial_write(" | " VELMORAFS_FIRMWARE_VERSION "\x1b\\");
    serial_console_write_disable(console_was);
    serial_display_write_disable(display_was);
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    queue_update();
}

void supervisor_status_bar_suspend() { _suspended = true; }

void supervisor_status_bar_resume() {
    _suspended = false;
    queue_update();
}

void supervisor_status_bar_clear() {
    if (!_suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}

bool supervisor_status_bar_get_console() { return console_enabled; }

void supervisor_status_bar_set_console(bool enabled) {
    if (updated) {
        supervisor_status_bar_clear();
    }
    console_enabled = enabled;
    supervisor_status_bar_update();
}

bool supervisor_status_bar_get_display() { return display_enabled; }

void supervisor_status_bar_set_display(bool enabled) {
    // No display terminal on this board: its status line has nothing to clear.
    display_enabled = enabled;
    supervisor_status_bar_update();
}
