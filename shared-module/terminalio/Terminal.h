// A text terminal drawn with tile grids: each cell of the scroll area shows one glyph, the rows
// form a ring (the grid's top_left_y is the row shown on top), and an operating-system-command
// escape writes into an optional one-line status bar.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/fontio/BuiltinFont.h"

struct terminalio_terminal_obj_t {
    ko_obj_base_t base;
    ko_obj_t font;
    uint16_t cursor_x;
    uint16_t cursor_y;
    displayio_tilegrid_t *scroll_area;
    displayio_tilegrid_t *status_bar;
    uint16_t status_x;
    uint16_t status_y;
    uint16_t first_row;
    uint16_t vt_scroll_top;
    uint16_t vt_scroll_end;
    uint16_t osc_command;
    bool in_osc_command;
};

extern const ko_obj_type_t terminalio_terminal_type;

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              ko_obj_t font, displayio_tilegrid_t *status_bar);
// Returns the bytes consumed (the whole length when the terminal is stopped).
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t length);
bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self);
void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self);
