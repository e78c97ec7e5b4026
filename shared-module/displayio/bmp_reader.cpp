// BMP headers: the 14-byte file header, then an information header of 12 bytes (the old form,
// 16-bit sides and three-byte palette entries) or 40 bytes and more (signed 32-bit sides, a
// negative height meaning rows stored top first, compression, colours used, channel masks).
#include "shared-module/displayio/bmp_reader.h"

#include <cstring>

namespace {

uint16_t u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool read_at(const bmp_source_t *src, uint32_t offset, void *buf, uint32_t n) {
    return src->seek(src->ctx, offset) && src->read(src->ctx, buf, n) == (int32_t)n;
}

void set_mask(bmp_info_t *info, int channel, uint32_t mask) {
    info->mask[channel] = mask;
    uint8_t shift = 0, width = 0;
    if (mask != 0) {
        while (((mask >> shift) & 1u) == 0) {
            shift++;
        }
        while (shift + width < 32 && ((mask >> (shift + width)) & 1u) != 0) {
            width++;
        }
    }
    info->shift[channel] = shift;
    info->width_bits[channel] = width;
}

// A channel value of `width` bits widened to 0..255 by repeating its bits (0 for an empty mask).
uint32_t to8(uint32_t v, uint8_t width) {
    if (width == 0) {
        return 0;
    }
    if (width >= 8) {
        return v >> (width - 8);
    }
    int shift = 8 - width;
    uint32_t out = v << shift;
    while (shift > 0) {
        shift -= width;
        out |= shift >= 0 ? v << shift : v >> -shift;
    }
    return out & 0xFF;
}

}  // namespace

bmp_result_t bmp_read_header(const bmp_source_t *src, uint32_t file_size, bmp_info_t *info) {
    std::memset(info, 0, sizeof *info);
    uint8_t h[70];
    if (file_size < 26 || !read_at(src, 0, h, 18)) {
        return BMP_IO_ERROR;
    }
    if (h[0] != 'B' || h[1] != 'M') {
        return BMP_NOT_BMP;
    }
    uint32_t data_offset = u32(h + 10);
    uint32_t header_size = u32(h + 14);
    if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 64 &&
        header_size != 108 && header_size != 124) {
        return BMP_NOT_BMP;
    }
    uint32_t have = header_size == 12 ? 26 : 54;
    // The masks follow a 40-byte header (or lie within a longer one) at the same offset.
    uint32_t want = header_size == 12 ? 26 : 70;
    if (want > file_size) {
        want = file_size;
    }
    if (want < have || !read_at(src, 0, h, want)) {
        return BMP_IO_ERROR;
    }
    int64_t width, height;
    uint32_t bpp, compression = 0, colors_used = 0;
    if (header_size == 12) {
        width = u16(h + 18);
        height = u16(h + 20);
        bpp = u16(h + 24);
    } else {
        width = (int32_t)u32(h + 18);
        height = (int32_t)u32(h + 22);
        bpp = u16(h + 28);
        compression = u32(h + 30);
        colors_used = u32(h + 46);
    }
    if (u16(h + (header_size == 12 ? 22 : 26)) != 1) {
        return BMP_NOT_BMP;  // one colour plane
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return BMP_UNSUPPORTED;
    }
    // 0 stores plain pixels, 3 and 6 plain pixels with channel masks; the run-length forms are refused.
    bool masks_given = compression == 3 || compression == 6;
    if (compression != 0 && !(masks_given && (bpp == 16 || bpp == 32))) {
        return BMP_UNSUPPORTED;
    }
    bool top_down = height < 0;
    if (top_down) {
        height = -height;
    }
    if (width <= 0 || height <= 0 || width > k_bmp_max_side || height > k_bmp_max_side) {
        return BMP_BAD_SIZE;
    }
    info->width = (uint16_t)width;
    info->height = (uint16_t)height;
    info->bits_per_pixel = (uint8_t)bpp;
    info->top_down = top_down;
    info->data_offset = data_offset;
    info->stride = (uint32_t)((width * bpp + 31) / 32 * 4);
    uint64_t end = (uint64_t)data_offset + (uint64_t)info->stride * (uint64_t)height;
    if (data_offset < have || end > file_size) {
        return BMP_BAD_SIZE;
    }
    uint32_t extra_masks = 0;
    // Some writers mark a 40-byte header as carrying masks and then start the pixels right after
    // it: those files hold the plain 5-5-5 (16-bit) or 8-8-8 (32-bit) layout.
    if (masks_given && header_size == 40 && data_offset < 14 + 40 + 12) {
        masks_given = false;
    }
    if (masks_given) {
        if (want < 66) {
            return BMP_IO_ERROR;
        }
        set_mask(info, 0, u32(h + 54));
        set_mask(info, 1, u32(h + 58));
        set_mask(info, 2, u32(h + 62));
        if (header_size == 40) {
            extra_masks = compression == 6 ? 16 : 12;
        }
    } else if (bpp == 16) {
        set_mask(info, 0, 0x7C00);
        set_mask(info, 1, 0x03E0);
        set_mask(info, 2, 0x001F);
    } else {
        set_mask(info, 0, 0xFF0000);
        set_mask(info, 1, 0x00FF00);
        set_mask(info, 2, 0x0000FF);
    }
    if (bpp <= 8) {
        uint32_t max = 1u << bpp;
        uint32_t count = colors_used == 0 || colors_used > max ? max : colors_used;
        uint32_t entry = header_size == 12 ? 3 : 4;
        uint32_t at = 14 + header_size + extra_masks;
        // The palette may be cut short by the pixel rows or the end of the file: only whole
        // entries before both are read.
        uint32_t limit = data_offset < file_size ? data_offset : file_size;
        uint32_t fit = at < limit ? (limit - at) / entry : 0;
        if (fit < count) {
            count = fit;
        }
        uint8_t raw[256 * 4];
        if (count > 0 && !read_at(src, at, raw, count * entry)) {
            return BMP_IO_ERROR;
        }
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *e = raw + i * entry;
            info->palette[i] = (uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0];
        }
        info->palette_count = (uint16_t)max;
    }
    return BMP_OK;
}

uint32_t bmp_row_offset(const bmp_info_t *info, uint16_t y) {
    uint32_t stored = info->top_down ? y : (uint32_t)(info->height - 1 - y);
    return info->data_offset + stored * info->stride;
}

uint32_t bmp_decode_pixel(const bmp_info_t *info, const uint8_t *row, uint16_t x) {
    switch (info->bits_per_pixel) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4:
            return (row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0xFu;
        case 8:
            return row[x];
        case 24: {
            const uint8_t *p = row + (uint32_t)x * 3;
            return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
        default:
            break;
    }
    uint32_t v = info->bits_per_pixel == 16 ? u16(row + (uint32_t)x * 2) : u32(row + (uint32_t)x * 4);
    uint32_t rgb = 0;
    for (int c = 0; c < 3; c++) {
        // only the mask's lowest run of set bits counts: bits above a gap are ignored
        uint8_t w = info->width_bits[c];
        uint32_t bits = w == 0 ? 0 : (v >> info->shift[c]) & (w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1);
        rgb = rgb << 8 | to8(bits, w);
    }
    return rgb;
}
