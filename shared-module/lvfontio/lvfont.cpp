// Binary bitmap fonts: table walking, the four character-map formats and bit-packed glyph records.
#include "shared-module/lvfontio/lvfont.h"

#include <cstring>

namespace {

// Bytes are combined one at a time, lowest first, so p needs no alignment: 34 12 (hex) reads as
// 0x1234.
inline uint32_t u16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
inline uint32_t u32(const uint8_t *p) { return u16(p) | u16(p + 2) << 16; }

// Reads n bits (n <= 32) most significant first from bit position *pos; false past `end_bit`.
bool read_bits(const uint8_t *data, size_t end_bit, size_t *pos, uint32_t n, uint32_t *out) {
    // Testing *pos against end_bit first keeps the subtraction from wrapping. On failure *pos and
    // *out stay as they were; n = 0 succeeds and yields 0.
    if (n > 32 || *pos > end_bit || end_bit - *pos < n) {
        return false;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) {
        size_t b = *pos + i;
        // Bit 0 is the top bit of byte 0. Bit position 10 lies in byte 1 and is shifted down by 7
        // - 2 = 5.
        v = v << 1 | ((data[b >> 3] >> (7 - (b & 7))) & 1);
    }
    *pos += n;
    *out = v;
    return true;
}

// Treats the low `bits` bits of v as two's complement. With 4 bits, 0xE becomes 14 ^ 8 = 6, then 6
// - 8 = -2. Widths 0 and 32 return early, ahead of the shift and mask.
inline int32_t sign_extend(uint32_t v, uint32_t bits) {
    if (bits == 0) return 0;
    if (bits >= 32) return (int32_t)v;
    uint32_t m = 1u << (bits - 1);
    return (int32_t)((v ^ m) - m);
}

// Finds the table with `tag`; its data offset and length.
bool find_table(const uint8_t *data, size_t len, const char *tag, size_t *off, size_t *tlen) {
    size_t pos = 0;
    // pos never passes len, because each size is checked against the bytes left before it is
    // added; the subtraction therefore can't wrap.
    while (len - pos >= 8) {
        uint32_t size = u32(data + pos);
        // The size counts its own 8-byte header. A smaller one would make tlen wrap, and a zero
        // would keep the walk in place forever.
        if (size < 8 || size > len - pos) {
            return false;
        }
        if (memcmp(data + pos + 4, tag, 4) == 0) {
            *off = pos + 8;
            *tlen = size - 8;
            return true;
        }
        pos += size;
    }
    return false;
}

// Skips the 4-byte subtable count, then i records of 16 bytes. i must be below n_subtables, which
// lvfont_parse has checked against the table's length.
const uint8_t *subtable(const lvfont_t *f, uint32_t i) { return f->data + f->cmap + 4 + (size_t)i * 16; }

// Glyph of code point cp in subtable i (0 if none there).
uint32_t lookup_in(const lvfont_t *f, uint32_t i, uint32_t cp) {
    const uint8_t *s = subtable(f, i);
    uint32_t data_off = u32(s), start = u32(s + 4), range = u16(s + 8), id_off = u16(s + 10);
    uint32_t entries = u16(s + 12), format = s[14];
    // The order matters: cp - start is only meaningful once cp is known not to lie below start.
    if (cp < start || cp - start >= range) {
        return 0;
    }
    uint32_t delta = cp - start;
    // Data offsets count from the table's start (its size field).
    size_t base = f->cmap - 8 + data_off;
    size_t end = f->cmap + f->cmap_len;
    switch (format) {
        case 0:  // one byte per code point of the range
            if (base > end || end - base < range) return 0;
            return f->data[base + delta] == 0 ? 0 : id_off + f->data[base + delta];
        case 2:  // consecutive glyphs
            return id_off + delta;
        case 1:    // sorted code point deltas, then glyph deltas
        case 3: {  // sorted code point deltas, glyphs consecutive
            // Format 1 stores two 16-bit arrays, format 3 only the first: 3 entries need 12 bytes
            // or 6.
            size_t need = (size_t)entries * (format == 1 ? 4 : 2);
            if (base > end || end - base < need) return 0;
            // Binary search over the half-open span lo..hi; it relies on the file storing the
            // deltas in ascending order.
            uint32_t lo = 0, hi = entries;
            while (lo < hi) {
                uint32_t mid = (lo + hi) / 2;
                uint32_t v = u16(f->data + base + 2 * mid);
                if (v == delta) {
                    // In format 3 the position found is itself the glyph delta, so id_off 40 and
                    // mid 2 give glyph 42. Format 1 reads the delta at the same position in the
                    // second array, which starts 2 * entries bytes after the first.
                    return format == 3 ? id_off + mid : id_off + u16(f->data + base + 2 * entries + 2 * mid);
                }
                if (v < delta) lo = mid + 1; else hi = mid;
            }
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace

// Keeps the data pointer without copying, so the bytes must outlive f. Use f with the other
// functions only after LVFONT_OK, since other results can leave it partly filled.
lvfont_status_t lvfont_parse(lvfont_t *f, const uint8_t *data, size_t len) {
    memset(f, 0, sizeof(*f));
    f->data = data;
    f->len = len;
    size_t head, head_len;
    // The length test comes first because the tag is read from bytes 4 to 7. The head table must
    // open the file; find_table then checks its size.
    if (len < 8 || memcmp(data + 4, "head", 4) != 0 || !find_table(data, len, "head", &head, &head_len) ||
        head_len < 34) {
        return LVFONT_BAD_FORMAT;
    }
    const uint8_t *h = data + head;
    f->font_size = (uint16_t)u16(h + 4);
    f->ascent = (uint16_t)u16(h + 6);
    f->descent = (int16_t)u16(h + 8);
    f->default_advance = (uint16_t)u16(h + 20);
    f->loca_32 = h[24];
    f->glyph_id_16 = h[25];
    f->advance_fp4 = h[26];
    f->bpp = h[27];
    f->bits_xy = h[28];
    f->bits_wh = h[29];
    f->bits_advance = h[30];
    uint8_t compression = h[31], subpixel = h[32];
    // loca_32 and advance_fp4 are flags. The 32-bit limits match what read_bits accepts, and
    // 16-bit sizes keep width * height * bpp far inside 64 bits.
    if (f->loca_32 > 1 || f->advance_fp4 > 1 || f->bits_xy > 32 || f->bits_wh > 16 || f->bits_advance > 32) {
        return LVFONT_BAD_FORMAT;
    }
    if (f->bpp != 1 && f->bpp != 2 && f->bpp != 3 && f->bpp != 4 && f->bpp != 8) {
        return LVFONT_BAD_FORMAT;
    }
    if (compression != 0 || subpixel != 0) {
        return LVFONT_UNSUPPORTED;
    }
    if (!find_table(data, len, "cmap", &f->cmap, &f->cmap_len) ||
        !find_table(data, len, "loca", &f->loca, &f->loca_len) ||
        !find_table(data, len, "glyf", &f->glyf, &f->glyf_len)) {
        return LVFONT_BAD_FORMAT;
    }
    // Both tables open with a 32-bit count, which has to be present before it is read below.
    if (f->cmap_len < 4 || f->loca_len < 4) {
        return LVFONT_BAD_FORMAT;
    }
    f->n_subtables = u32(data + f->cmap);
    // Dividing the space left avoids an overflow that multiplying the file's count could cause. A
    // cmap_len of 36 has room for (36 - 4) / 16 = 2 records.
    if (f->n_subtables > (f->cmap_len - 4) / 16) {
        return LVFONT_BAD_FORMAT;
    }
    f->n_glyphs = u32(data + f->loca);
    if (f->n_glyphs > (f->loca_len - 4) / (f->loca_32 ? 4 : 2)) {
        return LVFONT_BAD_FORMAT;
    }
    return LVFONT_OK;
}

// Subtables are tried in file order and the first usable glyph wins. An id outside the glyph count
// is passed over, and the search goes on.
uint32_t lvfont_lookup(const lvfont_t *f, uint32_t codepoint) {
    for (uint32_t i = 0; i < f->n_subtables; i++) {
        uint32_t id = lookup_in(f, i, codepoint);
        if (id != 0 && id < f->n_glyphs) {
            return id;
        }
    }
    return 0;
}

bool lvfont_glyph(const lvfont_t *f, uint32_t id, lvfont_glyph_t *g) {
    if (id == 0 || id >= f->n_glyphs) {
        return false;
    }
    const uint8_t *loca = f->data + f->loca + 4;
    // Glyph offsets count from the glyf table's start (its size field).
    size_t off = f->loca_32 ? u32(loca + 4 * (size_t)id) : u16(loca + 2 * (size_t)id);
    // Offsets include the 8 header bytes, so 8 is the smallest valid one, and 20 means 12 bytes
    // into the table's data.
    if (off < 8 || off - 8 > f->glyf_len) {
        return false;
    }
    size_t start = f->glyf + (off - 8);
    size_t end_bit = (f->glyf + f->glyf_len) * 8;
    size_t pos = start * 8;
    uint32_t adv, x, y, w, h;
    // The fields are packed without padding in this order, each read moving pos to the next;
    // afterwards pos stands at the first pixel.
    if (!read_bits(f->data, end_bit, &pos, f->bits_advance, &adv) ||
        !read_bits(f->data, end_bit, &pos, f->bits_xy, &x) || !read_bits(f->data, end_bit, &pos, f->bits_xy, &y) ||
        !read_bits(f->data, end_bit, &pos, f->bits_wh, &w) || !read_bits(f->data, end_bit, &pos, f->bits_wh, &h)) {
        return false;
    }
    if (f->bits_advance == 0) {
        adv = f->default_advance;
    }
    // In the fp4 form the low 4 bits are a fraction, and adding 8 rounds to the nearest pixel: 120
    // (7.5) gives 128 >> 4 = 8. A default advance goes through the same step.
    g->advance = f->advance_fp4 ? (adv + 8) >> 4 : adv;
    g->x = sign_extend(x, f->bits_xy);
    g->y = sign_extend(y, f->bits_xy);
    g->w = w;
    g->h = h;
    g->bit = pos;
    // The pixels must lie inside the table.
    uint64_t bits = (uint64_t)w * h * f->bpp;
    // g is already filled at this point, so callers must go by the result and not use g after
    // false.
    return bits <= end_bit - pos;
}

uint32_t lvfont_pixel(const lvfont_t *f, const lvfont_glyph_t *g, uint32_t x, uint32_t y) {
    if (x >= g->w || y >= g->h) {
        return 0;
    }
    // Pixels run row by row with no padding at row ends. For w = 5 and 2 bpp, pixel (1, 2) starts
    // (2 * 5 + 1) * 2 = 22 bits after g->bit.
    size_t pos = g->bit + ((size_t)y * g->w + x) * f->bpp;
    uint32_t v = 0;
    read_bits(f->data, (f->glyf + f->glyf_len) * 8, &pos, f->bpp, &v);
    return v;
}

void lvfont_each_codepoint(const lvfont_t *f, bool (*visit)(void *ctx, uint32_t cp, uint32_t id), void *ctx) {
    // A file may claim many wide ranges; the walk stops after a bounded number of code points.
    uint32_t budget = 1u << 20;
    for (uint32_t i = 0; i < f->n_subtables; i++) {
        const uint8_t *s = subtable(f, i);
        uint32_t start = u32(s + 4), range = u16(s + 8);
        for (uint32_t d = 0; d < range; d++) {
            // The budget counts code points tried, mapped or not, across all subtables together;
            // it covers 16 ranges of the full 65535.
            if (budget-- == 0) {
                return;
            }
            // A code point present in two subtables is visited for each, while lvfont_lookup
            // reports only the first. If start + d wraps past 32 bits, it falls below start and
            // lookup_in returns 0.
            uint32_t id = lookup_in(f, i, start + d);
            if (id != 0 && id < f->n_glyphs && !visit(ctx, start + d, id)) {
                return;
            }
        }
    }
}
