// lvfontio.OnDiskFont: loads the file, picks the glyphs that fit in 254 cells and renders them.
#include "shared-module/lvfontio/OnDiskFont.h"

#include "extmod/vfs.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/lvfontio/lvfont.h"

namespace {

// Turns a font file into a one-row sheet of equal cells, ASCII first and then further characters
// in the order the font lists them. The constructor reads the whole file into memory, parses it,
// lets pick_extra choose the characters beyond ASCII, measures a common cell size and renders each
// cell. The cell order has to agree between the sheet and the UTF-8 list in extra, because glyphs
// are later found by index. The file data and the pick list are temporary; the sheet and extra
// stay with the object.
constexpr size_t MAX_FILE = 512 * 1024;
constexpr uint32_t ASCII_CELLS = 95;
constexpr uint32_t MAX_CELLS = 254;  // cell 255 means "no glyph" to the terminal

struct pick_t {
    const lvfont_t *font;
    uint32_t cps[MAX_CELLS - ASCII_CELLS];
    uint32_t n;
    uint32_t max_advance;
};

// Collects one character per call and returns false once the array is full. There is no other
// bound on n, so the walk has to end at that false.
bool pick_extra(void *ctx, uint32_t cp, uint32_t id) {
    pick_t *p = (pick_t *)ctx;
    if (cp >= 32 && cp <= 126) {
        return true;
    }
    if (cp < 32 || (cp >= 0xd800 && cp < 0xe000) || cp > 0x10ffff) {
        return true;  // control characters and values that are no character
    }
    // A code point listed twice must not take up two cells.
    for (uint32_t i = 0; i < p->n; i++) {
        if (p->cps[i] == cp) return true;
    }
    lvfont_glyph_t g;
    if (!lvfont_glyph(p->font, id, &g)) {
        return true;
    }
    p->cps[p->n++] = cp;
    return p->n < MAX_CELLS - ASCII_CELLS;
}

// Returns a buffer the caller must free, with the byte count in len.
uint8_t *read_file(const char *path, size_t *len) {
    ko_obj_t file = ko_vfs_open_path(path, "rb");
    size_t cap = 1024, n = 0;
    uint8_t *buf = (uint8_t *)m_malloc(cap);
    for (;;) {
        // The buffer doubles from 1024 up to MAX_FILE. A full buffer of that size is refused
        // before the end of the file is seen, so a font must be smaller than 512 KiB.
        if (n == cap) {
            if (cap >= MAX_FILE) {
                ko_stream_close(file);
                ko_raise_ValueError(KO_ERROR_TEXT("Font file too large"));
            }
            cap *= 2;
            buf = (uint8_t *)m_realloc(buf, cap);
        }
        int err = 0;
        // One read may return fewer bytes than asked for, so only a count of zero ends the loop.
        size_t got = ko_stream_rw(file, buf + n, cap - n, &err, KO_STREAM_RW_READ | KO_STREAM_RW_ONCE);
        if (err != 0) {
            ko_stream_close(file);
            ko_raise_OSError(err);
        }
        if (got == 0) {
            break;
        }
        n += got;
    }
    ko_stream_close(file);
    *len = n;
    return buf;
}

size_t utf8_put(uint8_t *out, uint32_t c) {
    if (c < 0x80) { out[0] = (uint8_t)c; return 1; }
    if (c < 0x800) { out[0] = (uint8_t)(0xc0 | c >> 6); out[1] = (uint8_t)(0x80 | (c & 63)); return 2; }
    if (c < 0x10000) {
        out[0] = (uint8_t)(0xe0 | c >> 12); out[1] = (uint8_t)(0x80 | ((c >> 6) & 63));
        out[2] = (uint8_t)(0x80 | (c & 63)); return 3;
    }
    out[0] = (uint8_t)(0xf0 | c >> 18); out[1] = (uint8_t)(0x80 | ((c >> 12) & 63));
    out[2] = (uint8_t)(0x80 | ((c >> 6) & 63)); out[3] = (uint8_t)(0x80 | (c & 63)); return 4;
}

// Draws glyph `id` into cell `cell`: its box placed from the pen at the cell's left edge and the
// baseline `ascent` rows down; a pixel is set when it is at least half covered.
void render(const lvfont_t *f, displayio_bitmap_t *sheet, uint32_t cell, uint32_t cw, uint32_t ch,
            uint32_t id) {
    lvfont_glyph_t g;
    if (!lvfont_glyph(f, id, &g)) return;
    // With 4 bits per pixel the threshold is 8, so values 8 to 15 set the pixel; with 1 bit it is
    // 1.
    uint32_t half = 1u << (f->bpp - 1);
    for (uint32_t j = 0; j < g.h; j++) {
        // g.y is the bottom of the box relative to the baseline, positive upwards. With ascent 12,
        // g.y -3 and height 10 the top row is 12 - 7 = 5.
        int64_t y = (int64_t)f->ascent - ((int64_t)g.y + g.h) + j;
        if (y < 0 || y >= ch) continue;
        for (uint32_t i = 0; i < g.w; i++) {
            int64_t x = (int64_t)g.x + i;
            // Clipping to the cell keeps a wide or shifted glyph from drawing into its neighbours.
            if (x < 0 || x >= cw) continue;
            if (lvfont_pixel(f, &g, i, j) >= half) {
                displayio_bitmap_write_pixel(sheet, (int16_t)(cell * cw + x), (int16_t)y, 1);
            }
        }
    }
}

}  // namespace

void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *path) {
    size_t len;
    uint8_t *data = read_file(path, &len);
    lvfont_t f;
    lvfont_status_t s = lvfont_parse(&f, data, len);
    if (s == LVFONT_UNSUPPORTED) {
        m_free(data);
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Compressed or subpixel fonts are not supported"));
    }
    if (s != LVFONT_OK) {
        m_free(data);
        ko_raise_ValueError(KO_ERROR_TEXT("Invalid font file"));
    }
    pick_t *pick = m_new_obj(pick_t);
    pick->font = &f;
    pick->n = 0;
    lvfont_each_codepoint(&f, pick_extra, pick);
    // The cell: the widest advance, and the line from the ascent down to the descent.
    uint32_t cw = 1;
    self->ascii_present[0] = self->ascii_present[1] = self->ascii_present[2] = 0;
    for (uint32_t c = 0; c < ASCII_CELLS + pick->n; c++) {
        uint32_t cp = c < ASCII_CELLS ? c + 32 : pick->cps[c - ASCII_CELLS];
        lvfont_glyph_t g;
        // Id 0 means the font has no glyph for the character; it neither widens the cell nor sets
        // a presence bit.
        uint32_t id = lvfont_lookup(&f, cp);
        if (id != 0 && lvfont_glyph(&f, id, &g)) {
            if (g.advance > cw) cw = g.advance;
            if (c < ASCII_CELLS) self->ascii_present[c / 32] |= 1u << (c % 32);
        }
    }
    // Accepts a descent of either sign: ascent 12 with -3 or 3 gives 15 rows. If the sum is not
    // positive, the font size serves as the height.
    int32_t line = (int32_t)f.ascent - (f.descent < 0 ? f.descent : -f.descent);
    uint32_t ch = line > 0 ? (uint32_t)line : f.font_size;
    // Width and height are stored in eight bits further down.
    if (cw > 255 || ch > 255 || ch == 0) {
        m_free(data);
        ko_raise_ValueError(KO_ERROR_TEXT("Invalid font file"));
    }
    uint32_t cells = ASCII_CELLS + pick->n;
    // Pixel columns are passed as int16_t. A width of 200 leaves 163 cells, and even 255 leaves
    // 128, so the 95 ASCII cells always fit and only extra characters are dropped.
    if (cells * cw > 32767) {
        cells = 32767 / cw;  // only as many cells as a bitmap row holds
    }
    self->sheet = ko_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self->sheet, cells * cw, ch, 1);
    size_t utf8_len = 0;
    // Four bytes is the longest UTF-8 form; the extra slot keeps the size above zero when nothing
    // was picked.
    self->extra = (uint8_t *)m_malloc(4 * (pick->n + 1));
    for (uint32_t c = 0; c < cells; c++) {
        uint32_t cp = c < ASCII_CELLS ? c + 32 : pick->cps[c - ASCII_CELLS];
        render(&f, self->sheet, c, cw, ch, lvfont_lookup(&f, cp));
        // Only characters that got a cell are listed, which keeps extra in step with the sheet.
        if (c >= ASCII_CELLS) {
            utf8_len += utf8_put(self->extra + utf8_len, cp);
        }
    }
    self->sheet->read_only = true;
    self->font.base.type = &lvfontio_ondiskfont_type;
    self->font.bitmap = self->sheet;
    self->font.width = (uint8_t)cw;
    self->font.height = (uint8_t)ch;
    self->font.unicode_characters = self->extra;
    self->font.unicode_characters_len = (uint16_t)utf8_len;
    self->font_size = f.font_size;
    // Leaves out glyph 0, the one that stands for a missing character, and caps the count at what
    // 16 bits hold.
    self->glyph_count = (uint16_t)(f.n_glyphs > 0 ? (f.n_glyphs - 1 > 65535 ? 65535 : f.n_glyphs - 1) : 0);
    m_free(pick);
    m_free(data);
}

ko_obj_t common_hal_lvfontio_ondiskfont_get_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint) {
    if (codepoint >= 32 && codepoint <= 126) {
        // Every ASCII character has a cell even if the font lacks it, so the presence bits decide:
        // 'A' is cell 33, bit 1 of word 1.
        uint32_t c = codepoint - 32;
        if (!(self->ascii_present[c / 32] & (1u << (c % 32)))) {
            return ko_const_none;
        }
    }
    uint8_t index = fontio_builtinfont_get_glyph_index(&self->font, codepoint);
    // The cell's right edge must lie within the sheet, which may have been cut short at
    // construction.
    if (index == FONTIO_NO_GLYPH || (uint32_t)(index + 1) * self->font.width > self->sheet->width) {
        return ko_const_none;
    }
    return common_hal_fontio_builtinfont_get_glyph(&self->font, codepoint);
}
