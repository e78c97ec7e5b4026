// The Palette shader: a table of 24-bit colours, each of which may be transparent, with a
// per-entry cache of the converted value for the last output colour space.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ColorConverter.h"

// Pairs each 24-bit colour with its last converted value and the colour space settings that value
// was made for. A lookup may reuse cached_color only while all the cached settings match the
// requested colour space; a null cached_colorspace means nothing is cached.
struct _displayio_color_t {
    uint32_t rgb888;
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_color;
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
    // Tested before the cache, so it can change without clearing it.
    bool transparent;
};

struct displayio_palette_t {
    ko_obj_base_t base;
    _displayio_color_t *colors;
    uint32_t color_count;
    // Starts true and is set again by edits; finish_refresh clears it.
    bool needs_refresh;
    // When true, the entry caches are neither read nor written.
    bool dither;
};

extern const ko_obj_type_t displayio_palette_type;

void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count, bool dither);
void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index, uint32_t color);
uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index);
uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self);
void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t index);
void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t index);
bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index);

void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
bool displayio_palette_needs_refresh(displayio_palette_t *self);
void displayio_palette_finish_refresh(displayio_palette_t *self);
