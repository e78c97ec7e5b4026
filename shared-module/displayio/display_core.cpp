// Rotation, root group, change collection and the controller window, shared by every display kind.
#include "shared-module/displayio/display_core.h"

#include "py/gc.h"
#include "py/objexcept.h"
#include "supervisor/tick.h"

// Keeps a display's root group, rotation and redraw state, and turns picture areas into window
// commands for the controller. Construct stores the colour layout and sides, then lets
// set_rotation derive the glass area and root transform from them. A refresh is bracketed by
// start_refresh and finish_refresh; between them areas are clipped and filled, and finish_refresh
// clears the full-refresh flag that root and rotation changes set. The bus half copies function
// pointers out of a registered table chosen by the bus object's type, and its transaction helpers
// first check that a bus is present.
void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    self->colorspace = {};
    self->colorspace.depth = (uint8_t)color_depth;
    self->colorspace.grayscale = grayscale;
    // Depth 1 gives 7, depth 2 gives 6 and depth 4 gives 4, the position where the top `depth`
    // bits of an 8-bit level begin; from 8 bits up it is 0.
    self->colorspace.grayscale_bit = (uint8_t)(color_depth >= 8 ? 0 : 8 - color_depth);
    self->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    self->colorspace.bytes_per_cell = bytes_per_cell;
    self->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    self->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    self->colorspace.dither = false;
    // set_rotation at the end reads current_group, width and height, so all three must be set
    // before that call; null here keeps it from updating a group through a stale pointer.
    self->current_group = nullptr;
    self->last_refresh = 0;
    self->full_refresh = true;
    self->refresh_in_progress = false;
    self->width = width;
    self->height = height;
    displayio_display_core_set_rotation(self, rotation);
}

// Rebuilds the transform and area from scratch on each call, so nothing of the previous rotation
// is left. An angle that is no multiple of 180 takes the transposed branch, and within it
// everything but 270 is handled as 90.
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation) {
    rotation %= 360;
    // The remainder keeps the sign of its operand in C++: -90 stays -90 after the modulo and
    // becomes 270 here.
    if (rotation < 0) {
        rotation += 360;
    }
    self->rotation = (uint16_t)rotation;
    displayio_buffer_transform_t *t = &self->transform;
    *t = null_transform;
    t->width = self->width;
    t->height = self->height;
    self->area = {0, 0, (int16_t)self->width, (int16_t)self->height, nullptr};
    // width and height are the sides as the viewer sees them, while area follows the glass. With
    // width 100 and height 200 at 90 degrees, area becomes 200 wide and 100 high.
    if (rotation % 180 != 0) {
        self->area.x2 = (int16_t)self->height;
        self->area.y2 = (int16_t)self->width;
        t->transpose_xy = true;
        if (rotation == 270) {
            t->mirror_y = true;
            // A mirrored axis starts at its far edge and steps by -1; after the transpose the
            // vertical extent of the glass is self->width.
            t->y = self->width;
            t->dy = -1;
        } else {
            t->mirror_x = true;
            t->x = self->height;
            t->dx = -1;
        }
    } else if (rotation == 180) {
        t->mirror_x = t->mirror_y = true;
        t->x = self->width;
        t->dx = -1;
        t->y = self->height;
        t->dy = -1;
    }
    // An attached group has to receive the new transform at once, or its layers would keep
    // positions computed for the old rotation.
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, t);
    }
    self->full_refresh = true;
}

// Setting the group that is already shown succeeds without forcing a redraw. A group that sits in
// another parent or display is refused before anything changes, so the old root stays attached on
// failure. Null detaches the current root.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root_group) {
    if (root_group == self->current_group) {
        return true;
    }
    if (root_group != nullptr && root_group->in_group) {
        return false;
    }
    // The old root gives up its in_group mark so that it can be attached elsewhere later.
    if (self->current_group != nullptr) {
        self->current_group->in_group = false;
    }
    if (root_group != nullptr) {
        displayio_group_update_transform(root_group, &self->transform);
        root_group->in_group = true;
    }
    self->current_group = root_group;
    // The new tree's own change records say nothing about what the glass still shows, so the whole
    // area has to be drawn.
    self->full_refresh = true;
    return true;
}

// Cuts an area to the glass and then widens it to whole bytes, since pixels below 8 bits cannot be
// written singly. Returns false when nothing overlaps. The widened edge can pass the glass edge:
// at depth 1 a right side of 122 becomes 128.
bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    if (!displayio_area_compute_overlap(&self->area, area, clipped)) {
        return false;
    }
    uint8_t depth = self->colorspace.depth;
    if (depth < 8) {
        // Pixels per cell along the packed axis, with bytes_per_cell 0 counted as 1. Depth 1 with
        // one byte gives 8, so x1 = 3 moves down to 0 and x2 = 13 up to 16. Only the axis along
        // which pixels share a byte is rounded.
        int16_t p = (int16_t)((8 / depth) * (self->colorspace.bytes_per_cell ? self->colorspace.bytes_per_cell : 1));
        if (self->colorspace.pixels_in_byte_share_row) {
            clipped->x1 = (int16_t)(clipped->x1 / p * p);
            clipped->x2 = (int16_t)((clipped->x2 + p - 1) / p * p);
        } else {
            clipped->y1 = (int16_t)(clipped->y1 / p * p);
            clipped->y2 = (int16_t)((clipped->y2 + p - 1) / p * p);
        }
    }
    return true;
}

const displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self) {
    if (self->full_refresh) {
        // The core's own area serves as a list of one, so the link must be null to stop the
        // caller's walk after it. The group's smaller changes are left out because this rectangle
        // covers them.
        self->area.next = nullptr;
        return &self->area;
    }
    if (self->current_group != nullptr) {
        return displayio_group_get_refresh_areas(self->current_group, nullptr);
    }
    return nullptr;
}

// Without a root group it returns false and leaves mask and buffer as the caller prepared them.
bool displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      uint32_t *mask, uint32_t *buffer) {
    if (self->current_group == nullptr) {
        return false;
    }
    return displayio_group_fill_area(self->current_group, &self->colorspace, area, mask, buffer);
}

// The time stored here is replaced by finish_refresh, so between refreshes last_refresh holds the
// end of the latest one.
void displayio_display_core_start_refresh(displayio_display_core_t *self) {
    self->refresh_in_progress = true;
    self->last_refresh = supervisor_ticks_ms64();
}

void displayio_display_core_finish_refresh(displayio_display_core_t *self) {
    // The group is told that its changes have been drawn; until then they would be reported again
    // by get_refresh_areas.
    if (self->current_group != nullptr) {
        displayio_group_finish_refresh(self->current_group);
    }
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->last_refresh = supervisor_ticks_ms64();
}

// Reports the root group to the garbage collector so that the tree being shown is not freed.
void displayio_display_core_collect_ptrs(displayio_display_core_t *self) {
    gc_collect_ptr(self->current_group);
}

uint16_t displayio_display_core_get_width(displayio_display_core_t *self) { return self->width; }
uint16_t displayio_display_core_get_height(displayio_display_core_t *self) { return self->height; }

// ---- The display's view of its bus -----------------------------------------------------------------

static const displayio_display_bus_ops_t *g_bus_kinds[4];

// Takes the first slot that is empty or already holds this table, so registering the same table
// twice uses one slot. When four others fill the array, the new table is not stored and construct
// will refuse its buses.
void displayio_display_bus_register(const displayio_display_bus_ops_t *ops) {
    for (const displayio_display_bus_ops_t *&k : g_bus_kinds) {
        // k is a reference to the slot, so the assignment writes into g_bus_kinds itself.
        if (k == nullptr || k == ops) {
            k = ops;
            return;
        }
    }
}

void displayio_display_bus_construct(displayio_display_bus_t *self, ko_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart,
                                     uint16_t set_column_command, uint16_t set_row_command,
                                     uint16_t set_current_column_command, uint16_t set_current_row_command,
                                     bool data_as_commands, bool always_toggle_chip_select,
                                     bool SH1107_addressing, bool address_little_endian) {
    const displayio_display_bus_ops_t *ops = nullptr;
    for (const displayio_display_bus_ops_t *k : g_bus_kinds) {
        // The type has to match exactly; an object of a derived type finds no table.
        if (k != nullptr && ko_obj_is_exact_type(bus, k->type)) {
            ops = k;
        }
    }
    // Raised before any field of self is written, so a refused bus leaves the struct as it was.
    if (ops == nullptr) {
        ko_raise_ValueError(KO_ERROR_TEXT("Unsupported display bus type"));
    }
    self->bus = bus;
    self->bus_reset = ops->bus_reset;
    self->bus_free = ops->bus_free;
    self->begin_transaction = ops->begin_transaction;
    self->send = ops->send;
    self->end_transaction = ops->end_transaction;
    // The operation table has no flush entry, so callers must test this pointer before using it.
    self->flush = nullptr;
    self->collect_ptrs = ops->collect_ptrs;
    self->ram_width = ram_width;
    self->ram_height = ram_height;
    self->colstart = colstart;
    self->rowstart = rowstart;
    self->column_command = set_column_command;
    self->row_command = set_row_command;
    self->set_current_column_command = set_current_column_command;
    self->set_current_row_command = set_current_row_command;
    self->data_as_commands = data_as_commands;
    self->always_toggle_chip_select = always_toggle_chip_select;
    self->SH1107_addressing = SH1107_addressing;
    self->address_little_endian = address_little_endian;
}

// True for a struct without a usable bus, including a zeroed one. The null test comes first so
// that the type test is not made on a null object.
static bool no_bus(displayio_display_bus_t *self) {
    return self->bus == KO_OBJ_NULL || ko_obj_is_type(self->bus, &ko_type_NoneType) || self->send == nullptr;
}

// An absent bus counts as free, while begin_transaction reports false for it; a true result here
// therefore does not promise that a transaction can start.
bool displayio_display_bus_is_free(displayio_display_bus_t *self) {
    return no_bus(self) || self->bus_free(self->bus);
}

bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self) {
    if (no_bus(self)) {
        return false;
    }
    return self->begin_transaction(self->bus);
}

void displayio_display_bus_end_transaction(displayio_display_bus_t *self) {
    if (!no_bus(self)) {
        self->end_transaction(self->bus);
    }
}

// One window command and its parameters, as the controller takes them.
static void send_window(displayio_display_bus_t *self, uint16_t command, uint16_t current_command,
                        const uint8_t *payload, uint8_t payload_len) {
    // Parameters sent as commands are toggled byte by byte even when always_toggle_chip_select is
    // off.
    display_chip_select_behavior_t t = (self->always_toggle_chip_select || self->data_as_commands)
                                           ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    if (!displayio_display_bus_begin_transaction(self)) {
        return;
    }
    if (!self->data_as_commands) {
        uint8_t c = (uint8_t)command;
        self->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &c, 1);
        self->send(self->bus, DISPLAY_DATA, t, payload, payload_len);
    } else {
        // One command byte plus the longest payload window_payload makes, four bytes.
        uint8_t buf[5];
        buf[0] = (uint8_t)command;
        for (uint8_t i = 0; i < payload_len; i++) {
            buf[1 + i] = payload[i];
        }
        self->send(self->bus, DISPLAY_COMMAND, t, buf, (uint32_t)payload_len + 1);
    }
    displayio_display_bus_end_transaction(self);
    // Some controllers need the write position set apart from the window. The first half of the
    // payload is the start coordinate: two bytes of a four-byte payload, one of a two-byte one.
    if (current_command != DISPLAYIO_NO_COMMAND) {
        if (!displayio_display_bus_begin_transaction(self)) {
            return;
        }
        uint8_t c = (uint8_t)current_command;
        self->send(self->bus, DISPLAY_COMMAND, t, &c, 1);
        self->send(self->bus, DISPLAY_DATA, t, payload, (uint32_t)payload_len / 2);
        displayio_display_bus_end_transaction(self);
    }
}

// Writes the first and last coordinate, both inclusive, and returns the byte count. A RAM side
// above 255 takes two bytes per coordinate: 0 to 319 gives 00 00 01 3F, or 00 00 3F 01 in
// little-endian order. Smaller sides take one byte each.
static uint8_t window_payload(displayio_display_bus_t *self, uint16_t ram_size, int32_t start, int32_t end,
                              uint8_t *out) {
    if (ram_size > 255) {
        uint8_t s_hi = (uint8_t)(start >> 8), s_lo = (uint8_t)start;
        uint8_t e_hi = (uint8_t)(end >> 8), e_lo = (uint8_t)end;
        if (self->address_little_endian) {
            out[0] = s_lo;
            out[1] = s_hi;
            out[2] = e_lo;
            out[3] = e_hi;
        } else {
            out[0] = s_hi;
            out[1] = s_lo;
            out[2] = e_hi;
            out[3] = e_lo;
        }
        return 4;
    }
    out[0] = (uint8_t)start;
    out[1] = (uint8_t)end;
    return 2;
}

// Sends the column window and then the row window, each in its own transactions, so the caller
// must not hold the bus. The area is expected to come from clip_area, whose edges fall on whole
// cells.
void displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area) {
    int32_t x1 = area->x1 + self->colstart, x2 = area->x2 + self->colstart;
    int32_t y1 = area->y1 + self->rowstart, y2 = area->y2 + self->rowstart;
    uint8_t depth = core->colorspace.depth;
    if (depth < 8) {
        // Packed axes are addressed in cells, not pixels. At depth 1 with one byte per cell and no
        // offset, x from 16 to 48 becomes 2 to 6, and the window sent is 2 to 5.
        int32_t p = (8 / depth) * (core->colorspace.bytes_per_cell ? core->colorspace.bytes_per_cell : 1);
        if (core->colorspace.pixels_in_byte_share_row) {
            x1 /= p;
            x2 /= p;
        } else {
            y1 /= p;
            y2 /= p;
        }
    }
    uint8_t payload[4];
    uint8_t len = window_payload(self, self->ram_width, x1, x2 - 1, payload);
    if (self->SH1107_addressing) {
        // In this addressing only the start is sent, split into nibbles: x1 = 0x5A gives 0x15 and
        // 0x0A. It replaces the start and end pair built above.
        payload[0] = (uint8_t)(0x10 | ((x1 >> 4) & 0x0F));
        payload[1] = (uint8_t)(x1 & 0x0F);
        len = 2;
    }
    send_window(self, self->column_command, self->set_current_column_command, payload, len);
    len = window_payload(self, self->ram_height, y1, y2 - 1, payload);
    if (self->SH1107_addressing) {
        // The row travels in the low four bits, so row 3 gives 0xB3 and 15 is the highest that
        // fits.
        payload[0] = (uint8_t)(0xB0 | y1);
        len = 1;
    }
    send_window(self, self->row_command, self->set_current_row_command, payload, len);
}

// The bus object is reported first, then the bus kind may report what it holds itself;
// collect_ptrs is optional and so is tested.
void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self) {
    gc_collect_ptr(KO_OBJ_TO_PTR(self->bus));
    if (!no_bus(self) && self->collect_ptrs != nullptr) {
        self->collect_ptrs(self->bus);
    }
}
