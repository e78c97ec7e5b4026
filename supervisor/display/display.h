// The console on a display: a read-only group (displayio.VELMORA_TERMINAL) holding a logo, a
// status bar and a scroll area, laid out at the display's size; console output is written into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/terminalio/Terminal.h"

extern displayio_group_t velmora_splash;
extern terminalio_terminal_obj_t supervisor_terminal;

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
void supervisor_stop_terminal();
bool supervisor_terminal_started();
// Console output (the serial layer's hook): drawn when the console is started.
void supervisor_console_terminal_write(const char *text, uint32_t length);
