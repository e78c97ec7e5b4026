// lvfontio.OnDiskFont: a binary bitmap font file rendered once into a one-bit tile sheet with the
// layout of the built-in font, so terminals, labels and tile grids use it as they use that one.
#pragma once

#include "py/obj.h"
#include "shared-module/fontio/BuiltinFont.h"

struct lvfontio_ondiskfont_t {
    fontio_builtinfont_t font;   // first: the record fontio and terminalio read (its type is ours)
    displayio_bitmap_t *sheet;   // font.bitmap: cells side by side, ASCII 32-126 then the others
    uint8_t *extra;              // UTF-8 of the characters after ASCII, in cell order
    uint32_t ascii_present[3];   // which of the 95 ASCII cells the file has a glyph for
    uint16_t font_size;
    uint16_t glyph_count;        // glyphs the file holds
};

extern const ko_obj_type_t lvfontio_ondiskfont_type;

// Reads and renders the file (a path); raises on a file that is not such a font or is too large.
void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *path);
ko_obj_t common_hal_lvfontio_ondiskfont_get_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint);
