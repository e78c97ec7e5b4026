// Terminal output: UTF-8 decoding, the control characters, the small CSI set and the status bar.
#include "shared-module/terminalio/Terminal.h"

namespace {

uint8_t glyph_of(terminalio_terminal_obj_t *self, uint32_t c) {
    return fontio_builtinfont_get_glyph_index((const fontio_builtinfont_t *)KO_OBJ_TO_PTR(self->font), c);
}

uint16_t space_tile(terminalio_terminal_obj_t *self) {
    uint8_t g = glyph_of(self, ' ');
    return g == FONTIO_NO_GLYPH ? 0 : g;
}

void put_tile(displayio_tilegrid_t *grid, uint16_t x, uint16_t y, uint16_t tile) {
    if (tile < grid->tiles_in_bitmap && x < grid->width_in_tiles && y < grid->height_in_tiles) {
        common_hal_displayio_tilegrid_set_tile(grid, x, y, tile);
    }
}

// Draws c at the scroll area's or status bar's cursor and advances it. The scroll area's cursor
// wraps to the next row and from the last row to row 0; the status bar's stops past its end.
void set_tile(terminalio_terminal_obj_t *self, bool status, uint32_t c) {
    uint8_t g = glyph_of(self, c);
    if (g == FONTIO_NO_GLYPH) {
        return;
    }
    displayio_tilegrid_t *grid = status ? self->status_bar : self->scroll_area;
    uint16_t *x = status ? &self->status_x : &self->cursor_x;
    uint16_t *y = status ? &self->status_y : &self->cursor_y;
    put_tile(grid, *x, *y, g);
    (*x)++;
    if (*x >= grid->width_in_tiles) {
        *x = 0;
        (*y)++;
        if (*y >= grid->height_in_tiles && !status) {
            *y = 0;
        }
    }
}

// Fills a grid with spaces; a font without a space glyph fills with its first glyph.
void clear_grid(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid) {
    uint16_t t = space_tile(self);
    for (uint16_t y = 0; y < grid->height_in_tiles; y++) {
        for (uint16_t x = 0; x < grid->width_in_tiles; x++) {
            put_tile(grid, x, y, t);
        }
    }
}

void clear_row(terminalio_terminal_obj_t *self, uint16_t row, uint16_t from) {
    uint16_t t = space_tile(self);
    for (uint16_t x = from; x < self->scroll_area->width_in_tiles; x++) {
        put_tile(self->scroll_area, x, row, t);
    }
}

// The cursor moved to another row: when the row it left is the bottom row on screen, the ring
// turns by one row and the new row starts empty.
void row_changed(terminalio_terminal_obj_t *self) {
    displayio_tilegrid_t *area = self->scroll_area;
    uint16_t h = area->height_in_tiles;
    uint16_t left = (uint16_t)((self->cursor_y + h - 1) % h);
    if (left == (self->vt_scroll_end + area->top_left_y) % h) {
        if (self->vt_scroll_top == 0 && self->vt_scroll_end == h - 1) {
            common_hal_displayio_tilegrid_set_top_left(area, 0, (uint16_t)((self->cursor_y + 1) % h));
        }
        clear_row(self, self->cursor_y, 0);
        self->cursor_x = 0;
    }
}

// One code point from data[*i]; malformed bytes are taken one at a time as themselves.
uint32_t decode(const uint8_t *data, size_t length, size_t *i) {
    uint32_t c = data[(*i)++];
    int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    if (more == 0) {
        return c;
    }
    if (*i + (size_t)more > length) {
        return c;
    }
    uint32_t v = c & (0x3F >> more);
    for (int k = 0; k < more; k++) {
        uint8_t b = data[*i + (size_t)k];
        if ((b & 0xC0) != 0x80) {
            return c;
        }
        v = (v << 6) | (b & 0x3F);
    }
    *i += (size_t)more;
    return v;
}

// A decimal number of at most 5 digits from data[*j]; *five says all five were digits.
uint32_t number(const uint8_t *data, size_t length, size_t *j, bool *five) {
    uint32_t n = 0;
    int digits = 0;
    while (*j < length && digits < 5 && data[*j] >= '0' && data[*j] <= '9') {
        n = n * 10 + (data[*j] - '0');
        (*j)++;
        digits++;
    }
    *five = digits == 5;
    return n;
}

// Handles the characters after an ESC at data[i]. Returns the index to continue at; sets *hold
// when the cursor moved by H or J (which never scrolls).
size_t escape(terminalio_terminal_obj_t *self, const uint8_t *data, size_t length, size_t i, bool *hold) {
    if (i >= length) {
        return i;
    }
    displayio_tilegrid_t *area = self->scroll_area;
    uint16_t w = area->width_in_tiles, h = area->height_in_tiles;
    size_t j = i + 1;
    bool five;
    uint32_t n = number(data, length, &j, &five);
    if (j >= length && !five) {
        return length;  // cut off by the end of the data: the rest is dropped
    }
    uint8_t f = five ? 27 : data[j];
    if (data[i] == ']' && f == ';') {
        self->in_osc_command = true;
        self->osc_command = (uint16_t)n;
        return j + 1;
    }
    if (data[i] != '[') {
        return i;  // the ESC is dropped and what follows is shown
    }
    uint32_t m = 0;
    for (int extra = 0; f == ';' && extra < 2 && j - i < 11; extra++) {
        j++;
        uint32_t v = number(data, length, &j, &five);
        if (extra == 0) {
            m = v;
        }
        if (j >= length && !five) {
            return length;
        }
        f = five ? 27 : data[j];
    }
    switch (f) {
        case '?':
            return i;
        case 'D':
            self->cursor_x = n >= self->cursor_x ? 0 : (uint16_t)(self->cursor_x - n);
            break;
        case 'H': {
            uint32_t row = n == 0 ? 1 : n;
            uint32_t col = m == 0 ? 1 : m;
            row = row > h ? h : row;
            col = col > w ? w : col;
            self->cursor_y = (uint16_t)((row - 1 + area->top_left_y) % h);
            self->cursor_x = (uint16_t)(col - 1);
            *hold = true;
            break;
        }
        case 'J':
            if (n == 2) {
                common_hal_displayio_tilegrid_set_top_left(area, 0, 0);
                self->cursor_x = self->cursor_y = 0;
                clear_grid(self, area);
                *hold = true;
            }
            break;
        case 'K':
            clear_row(self, self->cursor_y, self->cursor_x);
            break;
        default:
            break;
    }
    return five ? j : j + 1;
}

}  // namespace

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              ko_obj_t font, displayio_tilegrid_t *status_bar) {
    self->font = font;
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->cursor_x = self->cursor_y = 0;
    self->status_x = self->status_y = 0;
    self->first_row = 0;
    self->vt_scroll_top = 0;
    self->vt_scroll_end = (uint16_t)(scroll_area->height_in_tiles - 1);
    self->osc_command = 0;
    self->in_osc_command = false;
    clear_grid(self, scroll_area);
    if (status_bar != nullptr) {
        clear_grid(self, status_bar);
    }
    common_hal_displayio_tilegrid_set_top_left(scroll_area, 0, 1);
}

void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self) {
    if (self->status_bar != nullptr) {
        clear_grid(self, self->status_bar);
        self->status_x = self->status_y = 0;
    }
}

size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t length) {
    if (self->scroll_area == nullptr || self->scroll_area->tiles == nullptr) {
        return length;
    }
    displayio_tilegrid_t *area = self->scroll_area;
    size_t i = 0;
    while (i < length) {
        uint16_t old_y = self->cursor_y;
        uint32_t c = decode(data, length, &i);
        if (self->in_osc_command) {
            if (c == 27 && i < length && data[i] == '\\') {
                self->in_osc_command = false;
                self->status_x = self->status_y = 0;
                i++;
            } else if (self->osc_command == 0 && self->status_bar != nullptr &&
                       self->status_y < self->status_bar->height_in_tiles) {
                if (self->status_x == 0 && self->status_y == 0) {
                    clear_grid(self, self->status_bar);
                }
                set_tile(self, true, c);
            }
            continue;
        }
        bool hold = false;
        if (c == 8) {
            if (self->cursor_x > 0) {
                self->cursor_x--;
            }
        } else if (c == 9) {
            // A tab that wraps turns the ring at the wrap, so its last spaces land on the new row.
            for (int k = 0; k < 4; k++) {
                uint16_t before = self->cursor_y;
                set_tile(self, false, ' ');
                if (self->cursor_y != before) {
                    row_changed(self);
                }
            }
            hold = true;
        } else if (c == 10) {
            self->cursor_y++;
        } else if (c == 13) {
            self->cursor_x = 0;
        } else if (c == 27) {
            i = escape(self, data, length, i, &hold);
        } else if (c >= 32) {
            set_tile(self, false, c);
        }
        if (hold) {
            old_y = self->cursor_y;
        }
        uint16_t w = area->width_in_tiles, h = area->height_in_tiles;
        if (self->cursor_x >= w) {
            self->cursor_y++;
            self->cursor_x %= w;
        }
        if (self->cursor_y >= h) {
            self->cursor_y %= h;
        }
        if (self->cursor_y != old_y) {
            row_changed(self);
        }
    }
    return i;
}

bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self) {
    return self->scroll_area != nullptr;
}

uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self) { return self->cursor_x; }
uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self) { return self->cursor_y; }
