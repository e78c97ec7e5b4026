// FramebufferDisplay: a display over pixel memory the processor writes directly; the changed
// rectangles of the root group are rendered into the memory and the framebuffer is told to show it.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

// What a framebuffer object offers (its type's protocol record).
struct framebuffer_p_t {
    uint16_t name;  // KO_QSTR_protocol_framebuffer
    void (*get_bufinfo)(ko_obj_t self, ko_buffer_info_t *info);
    // Shows the memory; bit y % 8 of dirty_rows[y / 8] tells that row y changed since the last swap.
    void (*swapbuffers)(ko_obj_t self, const uint8_t *dirty_rows);
    void (*deinit)(ko_obj_t self);
    int (*get_width)(ko_obj_t self);
    int (*get_height)(ko_obj_t self);
    int (*get_color_depth)(ko_obj_t self);
    int (*get_row_stride)(ko_obj_t self);
    int (*get_native_frames_per_second)(ko_obj_t self);
    // true when the object's storage is static (it outlasts the program that made the display)
    bool (*is_static)(ko_obj_t self);
    // Optional, for depths below 8: 1 is white (grayscale) and the first pixel of a byte is its top bit.
    bool (*get_grayscale)(ko_obj_t self);
    bool (*get_reverse_pixels_in_byte)(ko_obj_t self);
};

struct framebufferio_framebufferdisplay_obj_t {
    ko_obj_base_t base;
    displayio_display_core_t core;
    ko_obj_t framebuffer;
    const framebuffer_p_t *proto;
    uint64_t last_refresh_call;
    uint16_t native_ms_per_frame;
    bool auto_refresh;
    bool first_manual_refresh;
};

extern const ko_obj_type_t framebufferio_framebufferdisplay_type;

// Checks the framebuffer's geometry (ValueError) and starts the console on it.
void common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           ko_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh);
bool common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                         uint32_t target_ms_per_frame,
                                                         uint32_t maximum_ms_per_real_frame);
void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool auto_refresh);
void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation);
bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                ko_obj_t root_group);

void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self);
void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self);
// The end of a program: a display over a framebuffer of the program's heap is released (false);
// one over static storage keeps showing the console (true).
bool framebufferio_framebufferdisplay_reset(framebufferio_framebufferdisplay_obj_t *self);
void framebufferio_framebufferdisplay_collect_ptrs(framebufferio_framebufferdisplay_obj_t *self);
