// The part every display kind shares: rotation and the root transform, the root group, change
// collection and clipping, and the display's view of its bus with the controller window commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/area.h"

// Declares the state and calls that a display kind embeds: a core for the picture side and a bus
// struct for the controller side. A driver constructs both, brackets its drawing with
// start_refresh and finish_refresh, and sends bytes through the bus struct's function pointers
// between begin_transaction and end_transaction. The pointers come from a table that the bus kind
// must have registered before a display is constructed on it.
enum display_byte_type_t : uint8_t { DISPLAY_COMMAND = 0, DISPLAY_DATA = 1 };
enum display_chip_select_behavior_t : uint8_t { CHIP_SELECT_UNTOUCHED = 0, CHIP_SELECT_TOGGLE_EVERY_BYTE = 1 };

typedef bool (*display_bus_bus_reset)(ko_obj_t bus);
typedef bool (*display_bus_bus_free)(ko_obj_t bus);
typedef bool (*display_bus_begin_transaction)(ko_obj_t bus);
typedef void (*display_bus_send)(ko_obj_t bus, display_byte_type_t byte_type,
                                 display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t length);
typedef void (*display_bus_end_transaction)(ko_obj_t bus);
typedef void (*display_bus_flush)(ko_obj_t bus);
typedef void (*display_bus_collect_ptrs)(ko_obj_t bus);

// The operations of one bus kind, found by the bus object's type.
struct displayio_display_bus_ops_t {
    // Compared for an exact match with the bus object's type.
    const ko_obj_type_t *type;
    display_bus_bus_reset bus_reset;
    display_bus_bus_free bus_free;
    display_bus_begin_transaction begin_transaction;
    display_bus_send send;
    display_bus_end_transaction end_transaction;
    // May be null, unlike send, whose absence makes the bus count as missing.
    display_bus_collect_ptrs collect_ptrs;
};

// Picture state of one display. Rotation, sides, transform and area depend on each other, so
// change them through set_rotation.
struct displayio_display_core_t {
    // Null when nothing is shown; otherwise its in_group flag is held true by this display.
    displayio_group_t *current_group;
    // Millisecond ticks, written at the start and again at the end of a refresh.
    uint64_t last_refresh;
    displayio_buffer_transform_t transform;
    // The glass rectangle from 0,0, with sides swapped against width and height at 90 and 270
    // degrees. It also serves as the single list entry of a full refresh.
    displayio_area_t area;
    uint16_t width;
    uint16_t height;
    uint16_t rotation;
    _displayio_colorspace_t colorspace;
    // Set by construction, rotation and root changes; cleared by finish_refresh.
    bool full_refresh;
    bool refresh_in_progress;
};

// A bus object with its operations copied beside it, plus the controller's addressing rules.
struct displayio_display_bus_t {
    ko_obj_t bus;
    display_bus_bus_reset bus_reset;
    display_bus_bus_free bus_free;
    display_bus_begin_transaction begin_transaction;
    display_bus_send send;
    display_bus_end_transaction end_transaction;
    // Left null by construct, so test it before each call.
    display_bus_flush flush;
    display_bus_collect_ptrs collect_ptrs;
    // Above 255, coordinates along this side are sent as two bytes instead of one; ram_height
    // works the same way for rows.
    uint16_t ram_width;
    uint16_t ram_height;
    // Added to pixel coordinates before they are divided into byte cells, as is rowstart.
    int16_t colstart;
    int16_t rowstart;
    uint16_t column_command;
    uint16_t row_command;
    // DISPLAYIO_NO_COMMAND here leaves out the extra start-position command; the same holds for
    // the row.
    uint16_t set_current_column_command;
    uint16_t set_current_row_command;
    // Sends parameters as command bytes in one run with their command.
    bool data_as_commands;
    bool always_toggle_chip_select;
    bool SH1107_addressing;
    bool address_little_endian;
};

// One above the largest one-byte command, so it cannot clash with a real one. Test for it before
// narrowing to uint8_t, where it would turn into 0.
constexpr uint16_t DISPLAYIO_NO_COMMAND = 0x100;

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
// Takes degrees of either sign and always forces a full redraw.
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation);
// False means the group already belongs to another parent and nothing was changed.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root_group);
// False means no overlap; clipped is then not to be used.
bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped);
// The changed rectangles to draw (the whole area when a full refresh is due), or null.
const displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self);
// The caller clears mask and buffer beforehand; false also covers a display with no root group.
bool displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      uint32_t *mask, uint32_t *buffer);
void displayio_display_core_start_refresh(displayio_display_core_t *self);
void displayio_display_core_finish_refresh(displayio_display_core_t *self);
void displayio_display_core_collect_ptrs(displayio_display_core_t *self);
uint16_t displayio_display_core_get_width(displayio_display_core_t *self);
uint16_t displayio_display_core_get_height(displayio_display_core_t *self);

// Fills the operation table from the bus object's type; ValueError "Unsupported display bus type".
void displayio_display_bus_construct(displayio_display_bus_t *self, ko_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart,
                                     uint16_t set_column_command, uint16_t set_row_command,
                                     uint16_t set_current_column_command, uint16_t set_current_row_command,
                                     bool data_as_commands, bool always_toggle_chip_select,
                                     bool SH1107_addressing, bool address_little_endian);
bool displayio_display_bus_is_free(displayio_display_bus_t *self);
// On true the caller owes one end_transaction; on false it must not send.
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self);
void displayio_display_bus_end_transaction(displayio_display_bus_t *self);
void displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area);
void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self);

// Each bus kind registers its operations here (at most 4 kinds).
void displayio_display_bus_register(const displayio_display_bus_ops_t *ops);
