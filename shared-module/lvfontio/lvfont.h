// Binary bitmap fonts: the tables of the embedded graphics library's font file ("head", "cmap",
// "loca", "glyf"), checked against the file's size, with code point lookup and glyph pixels.
// Works on the file's bytes in memory; every offset and bit position is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>

enum lvfont_status_t : uint8_t {
    LVFONT_OK = 0,
    LVFONT_BAD_FORMAT,
    LVFONT_UNSUPPORTED,  // compressed glyph bitmaps, subpixel glyphs
};

struct lvfont_t {
    const uint8_t *data;
    size_t len;
    uint16_t font_size;
    uint16_t ascent;
    int16_t descent;
    uint16_t default_advance;
    uint8_t loca_32, glyph_id_16, advance_fp4;
    uint8_t bpp, bits_xy, bits_wh, bits_advance;
    size_t cmap, cmap_len;      // table offsets (start of the table's data, after size and tag)
    size_t loca, loca_len;
    size_t glyf, glyf_len;
    uint32_t n_subtables;
    uint32_t n_glyphs;
};

struct lvfont_glyph_t {
    uint32_t advance;  // whole pixels
    int32_t x, y;      // bounding box: left edge from the pen, bottom edge above the baseline
    uint32_t w, h;
    size_t bit;        // position of the first pixel's bits in the file
};

lvfont_status_t lvfont_parse(lvfont_t *f, const uint8_t *data, size_t len);
// Glyph number of a code point; 0 when the font has none.
uint32_t lvfont_lookup(const lvfont_t *f, uint32_t codepoint);
bool lvfont_glyph(const lvfont_t *f, uint32_t id, lvfont_glyph_t *g);
// Pixel (x, y) of a glyph, 0 .. 2^bpp - 1, from its top-left corner (y down).
uint32_t lvfont_pixel(const lvfont_t *f, const lvfont_glyph_t *g, uint32_t x, uint32_t y);
// Visits the mapped code points in ascending order of subtable, then of code point, until the
// visitor returns false.
void lvfont_each_codepoint(const lvfont_t *f, bool (*visit)(void *ctx, uint32_t cp, uint32_t id), void *ctx);
