// Fixed-cell fonts held in a read-only bitmap, and the built-in 6 x 12 terminal font.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct fontio_builtinfont_t {
    ko_obj_base_t base;
    const displayio_bitmap_t *bitmap;
    uint8_t width;
    uint8_t height;
    const uint8_t *unicode_characters;
    uint16_t unicode_characters_len;
};

extern const ko_obj_type_t fontio_builtinfont_type;
extern const fontio_builtinfont_t supervisor_terminal_font;
// fontio.Glyph, a named-tuple type in static storage (filled at start-up).
extern unsigned char fontio_glyph_type_storage[];
#define FONTIO_GLYPH_TYPE ((const ko_obj_type_t *)(const void *)fontio_glyph_type_storage)

constexpr uint8_t FONTIO_NO_GLYPH = 255;

// The glyph number of a code point (FONTIO_NO_GLYPH when the font has none).
uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint);
ko_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self);
ko_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self);
// A Glyph named tuple, or None.
ko_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, uint32_t codepoint);
