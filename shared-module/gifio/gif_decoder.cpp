// GIF decoding: blocks, colour tables, interlaced rows and the variable-width LZW code stream.
#include "shared-module/gifio/gif_decoder.h"

#include <cstring>

namespace {

// Keeps the top 5, 6 and 5 bits of the channels: (255, 128, 0) becomes 0xf800 | 0x0400 | 0 =
// 0xfc00.
inline uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
    return (uint16_t)(((r & 0xf8) << 8) | ((g & 0xfc) << 3) | (b >> 3));
}

// Short reads are repeated until len bytes have arrived. A callback that claims more than it was
// asked for is refused, since subtracting it would wrap len around. A len of 0 succeeds without
// reading.
bool read_exact(gif_io_t *io, uint8_t *buf, size_t len) {
    while (len > 0) {
        size_t n = io->read(io->ctx, buf, len);
        if (n == 0 || n > len) {
            return false;
        }
        buf += n;
        len -= n;
    }
    return true;
}

// All 256 entries are zeroed first, so a pixel index beyond a shorter table gives black and not a
// colour left over from an earlier image's table.
bool read_palette(gif_io_t *io, uint16_t *palette, uint32_t entries) {
    uint8_t rgb[3];
    for (uint32_t i = 0; i < 256; i++) {
        palette[i] = 0;
    }
    for (uint32_t i = 0; i < entries; i++) {
        if (!read_exact(io, rgb, 3)) {
            return false;
        }
        palette[i] = rgb565(rgb[0], rgb[1], rgb[2]);
    }
    return true;
}

// Skips a chain of sub-blocks up to and including its terminator.
bool skip_blocks(gif_io_t *io) {
    // A sub-block's length is a single byte, so 255 bytes hold the longest one.
    uint8_t len, buf[255];
    for (;;) {
        if (!read_exact(io, &len, 1)) {
            return false;
        }
        if (len == 0) {
            return true;
        }
        if (!read_exact(io, buf, len)) {
            return false;
        }
    }
}

// Next byte of the image's sub-block chain; false at its end (terminator, end of data).
bool next_byte(gif_decoder_t *d, uint8_t *out) {
    // Loads the next sub-block once the current one is used up. A zero length, a failed length
    // read and a truncated block all set blocks_done, and from then on the file is not touched
    // until next_image resets the reader for another image.
    while (d->block_pos >= d->block_len) {
        if (d->blocks_done) {
            return false;
        }
        uint8_t len;
        if (!read_exact(&d->io, &len, 1) || len == 0 || !read_exact(&d->io, d->block, len)) {
            d->blocks_done = true;
            return false;
        }
        d->block_len = len;
        d->block_pos = 0;
    }
    *out = d->block[d->block_pos++];
    return true;
}

// Clipped to the screen, as an image's rectangle comes from the file unchecked. The sums are
// 32-bit, so 65535 + 65535 does not wrap.
void fill_rect(gif_decoder_t *d, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t v) {
    for (uint32_t j = y; j < y + h && j < d->height; j++) {
        for (uint32_t i = x; i < x + w && i < d->width; i++) {
            d->canvas[j * d->pitch + i] = v;
        }
    }
}

// Copies the rectangle of the frame in fx, fy, fw and fh, so the caller must have the right frame
// stored there. Both buffers share the canvas layout and pitch, and the direction of the copy
// decides whether it saves or restores.
void copy_rect(gif_decoder_t *d, uint16_t *to, const uint16_t *from) {
    for (uint32_t j = d->fy; j < (uint32_t)d->fy + d->fh && j < d->height; j++) {
        for (uint32_t i = d->fx; i < (uint32_t)d->fx + d->fw && i < d->width; i++) {
            to[j * d->pitch + i] = from[j * d->pitch + i];
        }
    }
}

// Where the n-th decoded row of an image lands: the four passes of an interlaced image.
uint32_t interlaced_row(uint32_t n, uint32_t h) {
    static const uint8_t start[4] = {0, 4, 2, 1};
    static const uint8_t step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++) {
        // Rows in this pass, rounded up. With h = 10 the passes hold 2, 1, 2 and 5 rows: 0 and 8,
        // then 4, then 2 and 6, then the odd ones. Row n = 3 skips the first three and lands on
        // row 2. The test on h keeps the unsigned subtraction from wrapping in very low images.
        uint32_t rows = h > start[p] ? (h - start[p] + step[p] - 1) / step[p] : 0;
        if (n < rows) {
            return start[p] + n * step[p];
        }
        n -= rows;
    }
    return h;  // past the image
}

struct image_t {
    uint32_t x, y, w, h;
    bool interlaced;
    const uint16_t *palette;
    bool transparent;
    uint8_t transparent_index;
};

// Decodes the LZW stream of one image into the canvas. A stream that ends early or holds a code
// not yet defined ends the image where it stops; what was drawn stays.
void decode_image(gif_decoder_t *d, const image_t *im, uint32_t min_code_size) {
    // With a minimum code size of 8, codes 0 to 255 are literals, 256 clears the table, 257 ends
    // the image and the first string gets 258. Codes start 9 bits wide.
    const uint32_t clear = 1u << min_code_size;
    const uint32_t eoi = clear + 1;
    uint32_t code_size = min_code_size + 1;
    uint32_t next = clear + 2;
    // A value of -1 means that no code has been read since the last clear, so there is no string
    // yet to extend.
    int32_t prev = -1;
    uint32_t bits = 0, nbits = 0;
    uint64_t total = (uint64_t)im->w * im->h;
    uint64_t pos = 0;
    uint32_t row = 0, col = 0, dest_row = im->interlaced ? interlaced_row(0, im->h) : 0;
    for (uint32_t i = 0; i < clear; i++) {
        d->prefix[i] = 0xffff;
        d->suffix[i] = (uint8_t)i;
        d->first[i] = (uint8_t)i;
    }
    auto emit = [&](uint8_t index) {
        // Values beyond w * h are dropped, which also covers an image with no width or height.
        if (pos >= total) {
            return;
        }
        // Transparent and off-screen pixels are not drawn but still advance the position,
        // otherwise the rest of the image would shift.
        if (!(im->transparent && index == im->transparent_index)) {
            uint32_t cx = im->x + col, cy = im->y + dest_row;
            if (cx < d->width && cy < d->height) {
                d->canvas[cy * d->pitch + cx] = im->palette[index];
            }
        }
        pos++;
        if (++col == im->w) {
            col = 0;
            row++;
            dest_row = im->interlaced ? interlaced_row(row, im->h) : row;
        }
    };
    for (;;) {
        // Codes are packed from the lowest bit up and may straddle bytes and sub-blocks. At most
        // 11 bits are waiting when a byte is added, so the 32-bit buffer cannot overflow.
        while (nbits < code_size) {
            uint8_t b;
            if (!next_byte(d, &b)) {
                return;
            }
            bits |= (uint32_t)b << nbits;
            nbits += 8;
        }
        uint32_t code = bits & ((1u << code_size) - 1);
        bits >>= code_size;
        nbits -= code_size;
        if (code == clear) {
            code_size = min_code_size + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == eoi) {
            return;
        }
        if (prev < 0) {
            if (code >= clear) {
                return;  // the first code after a clear must be a literal
            }
            emit((uint8_t)code);
            prev = (int32_t)code;
            continue;
        }
        if (code > next || (code == next && next >= GIF_LZW_CODES)) {
            return;  // a code that is not defined yet
        }
        // A code equal to `next` is the one being defined: prev's string and its first value.
        uint8_t first = code < next ? d->first[code] : d->first[prev];
        // The new entry is stored before the code is unwound, because the code may be this very
        // entry. If prev is literal 7 and the code equals next, the entry becomes 7 followed by 7,
        // and both values are emitted below. Once 4096 codes exist the table stays as it is until
        // a clear.
        if (next < GIF_LZW_CODES) {
            d->prefix[next] = (uint16_t)prev;
            d->suffix[next] = first;
            d->first[next] = d->first[prev];
            next++;
            // The width grows as soon as the next free code no longer fits: after entry 511 is
            // stored, next is 512 and codes become 10 bits wide. It stops at 12.
            if (next == (1u << code_size) && code_size < 12) {
                code_size++;
            }
        }
        // Unwind the string of the code from its last value back to its first.
        uint32_t sp = 0;
        // Each entry's prefix is a lower code than the entry itself, so the walk ends at a
        // literal. The values come out last to first, hence the stack, which is emptied in
        // reverse.
        uint32_t walk = code;
        for (;;) {
            d->stack[sp++] = d->suffix[walk];
            if (walk < clear || sp == GIF_LZW_CODES) {
                break;
            }
            walk = d->prefix[walk];
        }
        while (sp > 0) {
            emit(d->stack[--sp]);
        }
        prev = (int32_t)code;
    }
}

}  // namespace

// Consumes exactly 10 bytes from the current position, so the caller must be at the start of the
// file; gif_open goes on with the 3 bytes that follow. Sizes are stored low byte first: 0x40, 0x01
// is 320.
gif_status_t gif_read_size(gif_io_t *io, uint16_t *width, uint16_t *height) {
    uint8_t h[10];
    if (!read_exact(io, h, 10)) {
        return GIF_BAD_FORMAT;
    }
    if (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0) {
        return GIF_BAD_FORMAT;
    }
    *width = (uint16_t)(h[6] | h[7] << 8);
    *height = (uint16_t)(h[8] | h[9] << 8);
    if (*width == 0 || *height == 0 || *width > GIF_MAX_SIDE || *height > GIF_MAX_SIDE) {
        return GIF_BAD_FORMAT;
    }
    return GIF_OK;
}

gif_status_t gif_open(gif_decoder_t *d, const gif_io_t *io, uint16_t *canvas, size_t pitch) {
    // Clears the backup pointer and the pending control values as well, so a decoder from plain
    // heap memory can be passed in.
    memset(d, 0, sizeof(*d));
    d->io = *io;
    if (!d->io.seek(d->io.ctx, 0)) {
        return GIF_BAD_FORMAT;
    }
    gif_status_t s = gif_read_size(&d->io, &d->width, &d->height);
    if (s != GIF_OK) {
        return s;
    }
    if (pitch < d->width) {
        return GIF_BAD_FORMAT;
    }
    uint8_t lsd[3];
    if (!read_exact(&d->io, lsd, 3)) {
        return GIF_BAD_FORMAT;
    }
    // The signature and screen descriptor take 13 bytes. A colour table with size bits 7 has 2 <<
    // 7 = 256 entries of 3 bytes, which puts the first block at 781, where gif_rewind returns to.
    uint32_t pos = 13;
    if (lsd[0] & 0x80) {
        uint32_t entries = 2u << (lsd[0] & 7);
        if (!read_palette(&d->io, d->global_palette, entries)) {
            return GIF_BAD_FORMAT;
        }
        pos += 3 * entries;
        // Without a global table the background stays 0, as set by the memset.
        d->background = d->global_palette[lsd[1]];
    }
    d->first_block = pos;
    d->plays = 1;
    d->canvas = canvas;
    d->pitch = pitch;
    fill_rect(d, 0, 0, d->width, d->height, d->background);
    return GIF_OK;
}

// Forgets the last frame and any pending control block, so the first frame is drawn as on a fresh
// start, with nothing to dispose of. The backup buffer and the play count are kept.
bool gif_rewind(gif_decoder_t *d) {
    d->disposal = 0;
    d->fw = d->fh = 0;
    d->next_disposal = 0;
    d->next_transparent = false;
    d->next_delay_cs = 0;
    fill_rect(d, 0, 0, d->width, d->height, d->background);
    return d->io.seek(d->io.ctx, d->first_block);
}

namespace {

// Reads blocks up to the next image. With `draw` false the image data is skipped.
gif_status_t next_image(gif_decoder_t *d, gif_frame_info_t *info, bool draw) {
    for (;;) {
        uint8_t kind;
        // Data that runs out is treated like the trailer, so a file without one still ends
        // normally.
        if (!read_exact(&d->io, &kind, 1) || kind == 0x3b) {
            return GIF_END;
        }
        if (kind == 0x21) {
            uint8_t label;
            if (!read_exact(&d->io, &label, 1)) {
                return GIF_END;
            }
            if (label == 0xf9) {
                uint8_t g[6];  // size 4, flags, delay, transparent index, terminator
                if (!read_exact(&d->io, g, 6)) {
                    return GIF_END;
                }
                if (g[0] < 4) {
                    return GIF_BAD_FORMAT;
                }
                // These values wait in the decoder until the next image takes them. Flags of 0x09
                // mean disposal 2 with transparency on.
                d->next_disposal = (uint8_t)((g[1] >> 2) & 7);
                d->next_transparent = (g[1] & 1) != 0;
                d->next_delay_cs = (uint16_t)(g[2] | g[3] << 8);
                d->next_transparent_index = g[4];
                if (g[5] != 0 && !skip_blocks(&d->io)) {
                    return GIF_END;
                }
            } else if (label == 0xff) {
                // Application identifier, then its data sub-blocks; the looping block's first
                // sub-block is 1 followed by the 16-bit repeat count.
                uint8_t len, buf[255];
                if (!read_exact(&d->io, &len, 1) || !read_exact(&d->io, buf, len)) {
                    return GIF_END;
                }
                bool looping = len == 11 && memcmp(buf, "NETSCAPE2.0", 11) == 0;
                for (;;) {
                    // A zero length reads no data and passes this check; the test below then ends
                    // the chain.
                    if (!read_exact(&d->io, &len, 1) || !read_exact(&d->io, buf, len)) {
                        return GIF_END;
                    }
                    if (len == 0) {
                        break;
                    }
                    if (looping && len >= 3 && buf[0] == 1) {
                        // The block counts repeats after the first play; 0 repeats forever.
                        uint32_t repeats = (uint32_t)(buf[1] | buf[2] << 8);
                        d->plays = repeats == 0 ? 0 : repeats + 1;
                    }
                }
            } else if (!skip_blocks(&d->io)) {
                return GIF_END;
            }
            continue;
        }
        if (kind != 0x2c) {
            return GIF_BAD_FORMAT;
        }
        uint8_t id[9];
        if (!read_exact(&d->io, id, 9)) {
            return GIF_END;
        }
        image_t im;
        // Position and size are taken as they come, even outside the screen; the drawing helpers
        // clip them.
        im.x = (uint32_t)(id[0] | id[1] << 8);
        im.y = (uint32_t)(id[2] | id[3] << 8);
        im.w = (uint32_t)(id[4] | id[5] << 8);
        im.h = (uint32_t)(id[6] | id[7] << 8);
        im.interlaced = (id[8] & 0x40) != 0;
        im.palette = d->global_palette;
        if (id[8] & 0x80) {
            if (!read_palette(&d->io, d->local_palette, 2u << (id[8] & 7))) {
                return GIF_END;
            }
            im.palette = d->local_palette;
        }
        im.transparent = d->next_transparent;
        im.transparent_index = d->next_transparent_index;
        uint8_t min_code_size;
        if (!read_exact(&d->io, &min_code_size, 1)) {
            return GIF_END;
        }
        // Pixel values are stored in bytes and index 256-entry palettes, so more than 8 bits
        // cannot be represented.
        if (min_code_size < 2 || min_code_size > 8) {
            return GIF_BAD_FORMAT;
        }
        info->delay_cs = d->next_delay_cs;
        info->x = (uint16_t)im.x;
        info->y = (uint16_t)im.y;
        info->w = (uint16_t)im.w;
        info->h = (uint16_t)im.h;
        // The scan needs only the delay. The control values are still reset, since they belong to
        // this one image.
        if (!draw) {
            d->next_transparent = false;
            d->next_delay_cs = 0;
            d->next_disposal = 0;
            return skip_blocks(&d->io) ? GIF_OK : GIF_END;
        }
        // The last frame's disposal comes first, then the backup this frame's own disposal needs.
        if (d->disposal == 2) {
            fill_rect(d, d->fx, d->fy, d->fw, d->fh, d->background);
        } else if (d->disposal == 3 && d->backup != nullptr) {
            copy_rect(d, d->canvas, d->backup);
        }
        // The rectangle is replaced only now: the disposal above needs the last frame's, while the
        // backup below and the next call's disposal need this one's.
        d->fx = (uint16_t)im.x;
        d->fy = (uint16_t)im.y;
        d->fw = (uint16_t)im.w;
        d->fh = (uint16_t)im.h;
        d->disposal = d->next_disposal;
        if (d->disposal == 3) {
            if (d->backup == nullptr && d->io.alloc != nullptr) {
                // Sized for the whole canvas, not just this frame, so a single allocation serves
                // later frames too: 100 rows with a pitch of 120 take 24000 bytes.
                d->backup = (uint16_t *)d->io.alloc(d->io.ctx, (size_t)d->height * d->pitch * sizeof(uint16_t));
            }
            if (d->backup == nullptr) {
                return GIF_NO_MEMORY;
            }
            copy_rect(d, d->backup, d->canvas);
        }
        d->block_len = d->block_pos = 0;
        d->blocks_done = false;
        decode_image(d, &im, min_code_size);
        // Whatever the image left unread of its data is skipped to reach the next block.
        if (!d->blocks_done) {
            uint8_t b;
            while (next_byte(d, &b)) {
            }
        }
        d->next_transparent = false;
        d->next_delay_cs = 0;
        d->next_disposal = 0;
        return GIF_OK;
    }
}

}  // namespace

gif_status_t gif_next_frame(gif_decoder_t *d, gif_frame_info_t *info) { return next_image(d, info, true); }

// Uses the same block walk as playback with drawing off, so the looping block is picked up here
// too. Delays of 10, 5 and 20 give a total of 35, a least of 5 and a most of 20. The least starts
// at 0xffff so that the first delay replaces it.
gif_status_t gif_scan(gif_decoder_t *d, gif_timing_t *t) {
    *t = {0, 0, 0xffff, 0};
    gif_frame_info_t info;
    gif_status_t s;
    if (!gif_rewind(d)) {
        return GIF_BAD_FORMAT;
    }
    while ((s = next_image(d, &info, false)) == GIF_OK) {
        t->frames++;
        t->total_cs += info.delay_cs;
        if (info.delay_cs < t->min_cs) t->min_cs = info.delay_cs;
        if (info.delay_cs > t->max_cs) t->max_cs = info.delay_cs;
    }
    if (t->frames == 0) {
        t->min_cs = 0;
    }
    if (!gif_rewind(d)) {
        return GIF_BAD_FORMAT;
    }
    // A bad block after at least one good frame merely ends the count. A file that just ends
    // without frames also returns GIF_OK, so callers must check frames themselves.
    return s == GIF_BAD_FORMAT && t->frames == 0 ? GIF_BAD_FORMAT : GIF_OK;
}
