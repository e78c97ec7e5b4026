// GIF writing: fixed palette, optional ordered dither, LZW with a hashed string table.
#include "shared-module/gifio/gif_encoder.h"

namespace {

// Must match the length of keys and codes in the record. Codes 258 to 4095 make at most 3838
// entries, so a free slot remains and the probing in gif_encoder_frame comes to an end.
constexpr uint32_t HASH_SIZE = 5003;
constexpr uint32_t CLEAR = 256, EOI = 257;

// The first failure sticks: later calls write nothing, and the caller finds out by checking the
// flag.
void out(gif_encoder_t *e, const uint8_t *buf, size_t len) {
    if (!e->failed && !e->write(e->ctx, buf, len)) {
        e->failed = true;
    }
}

void flush_block(gif_encoder_t *e) {
    // An empty block is not written, because a length of 0 would read as the end of the image
    // data.
    if (e->block_len > 0) {
        uint8_t len = e->block_len;
        out(e, &len, 1);
        out(e, e->block, len);
        e->block_len = 0;
    }
}

// Packs codes lowest bit first. The 9-bit code 256 sends out byte 0 and leaves one bit set; a
// following 5 is placed above that bit, making the next byte 0x0b. The block goes out at 255
// bytes, before block_len or the buffer can overflow.
void put_code(gif_encoder_t *e, uint32_t code, uint32_t size) {
    e->bits |= code << e->nbits;
    e->nbits += size;
    while (e->nbits >= 8) {
        e->block[e->block_len++] = (uint8_t)e->bits;
        e->bits >>= 8;
        e->nbits -= 8;
        if (e->block_len == 255) {
            flush_block(e);
        }
    }
}

void clear_table(gif_encoder_t *e) {
    // Only the keys are reset; a code is read only where its key matches, so old codes do no harm.
    for (uint32_t i = 0; i < HASH_SIZE; i++) e->keys[i] = -1;
}

// 4 x 4 ordered-dither thresholds, -8 .. 7.
constexpr int8_t BAYER[4][4] = {{-8, 0, -6, 2}, {4, -4, 6, -2}, {-5, 3, -7, 1}, {7, -1, 5, -3}};

// Returns an index into the table written by gif_encoder_start, so the 3-3-2 bit layout must agree
// in both. Undithered pure red, 0xf800, gives r = 248, level 7 and index 224. Grey values skip
// both dithering and scaling.
uint8_t quantise(const gif_encoder_t *e, uint32_t v, uint32_t x, uint32_t y) {
    if (!e->rgb565) {
        return (uint8_t)v;
    }
    int32_t r = (int32_t)((v >> 11) & 31) << 3, g = (int32_t)((v >> 5) & 63) << 2, b = (int32_t)(v & 31) << 3;
    if (e->dither) {
        // A threshold of a sixteenth of each level step of the 3-3-2 table.
        int32_t t = BAYER[y & 3][x & 3];
        r += t * 36 / 16;
        g += t * 36 / 16;
        b += t * 85 / 16;
    }
    auto level = [](int32_t c, int32_t levels) {
        int32_t l = (c * (levels - 1) + 127) / 255;
        return l < 0 ? 0 : (l > levels - 1 ? levels - 1 : l);
    };
    return (uint8_t)(level(r, 8) << 5 | level(g, 8) << 2 | level(b, 4));
}

}  // namespace

void gif_encoder_start(gif_encoder_t *e, uint16_t width, uint16_t height, bool rgb565, bool loop, bool dither) {
    e->width = width;
    e->height = height;
    e->rgb565 = rgb565;
    e->dither = dither;
    e->failed = false;
    uint8_t head[13] = {'G', 'I', 'F', '8', '9', 'a', (uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height,
                        (uint8_t)(height >> 8), 0xf7, 0, 0};
    out(e, head, sizeof(head));
    for (uint32_t i = 0; i < 256; i++) {
        uint8_t rgb[3];
        if (rgb565) {
            // The inverse of quantise: index 0x6e splits into levels 3, 3 and 2, which become 109,
            // 109 and 170.
            rgb[0] = (uint8_t)((i >> 5) * 255 / 7);
            rgb[1] = (uint8_t)(((i >> 2) & 7) * 255 / 7);
            rgb[2] = (uint8_t)((i & 3) * 255 / 3);
        } else {
            rgb[0] = rgb[1] = rgb[2] = (uint8_t)i;
        }
        out(e, rgb, 3);
    }
    if (loop) {
        static const uint8_t app[19] = {0x21, 0xff, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                        3, 1, 0, 0, 0};
        out(e, app, sizeof(app));
    }
}

void gif_encoder_frame(gif_encoder_t *e, uint32_t (*get)(void *ctx, uint32_t x, uint32_t y), void *get_ctx,
                       uint16_t delay_cs) {
    // Flags of 0x04 leave the frame in place without transparency. The image descriptor that
    // follows covers the full screen, so each frame replaces the one before it.
    const uint8_t gce[8] = {0x21, 0xf9, 4, 0x04, (uint8_t)delay_cs, (uint8_t)(delay_cs >> 8), 0, 0};
    out(e, gce, sizeof(gce));
    const uint8_t desc[11] = {0x2c, 0, 0, 0, 0, (uint8_t)e->width, (uint8_t)(e->width >> 8),
                              (uint8_t)e->height, (uint8_t)(e->height >> 8), 0, 8};
    out(e, desc, sizeof(desc));
    e->bits = e->nbits = 0;
    e->block_len = 0;
    clear_table(e);
    uint32_t size = 9, next = 258;
    put_code(e, CLEAR, size);
    uint32_t total = (uint32_t)e->width * e->height;
    int32_t prefix = -1;
    for (uint32_t i = 0; i < total; i++) {
        uint32_t x = i % e->width, y = i / e->width;
        uint32_t k = quantise(e, get(get_ctx, x, y), x, y);
        if (prefix < 0) {
            prefix = (int32_t)k;
            continue;
        }
        // The prefix stays below 4096, so the key fits in 20 bits and cannot equal the empty mark
        // of -1. Prefix 258 with value 5 gives 66053.
        int32_t key = (int32_t)((uint32_t)prefix << 8 | k);
        uint32_t h = ((uint32_t)key * 2654435761u) % HASH_SIZE;
        // Probing ends at the matching key or at the free slot where the new string is stored
        // below.
        while (e->keys[h] != -1 && e->keys[h] != key) {
            h = h + 1 == HASH_SIZE ? 0 : h + 1;
        }
        if (e->keys[h] == key) {
            prefix = e->codes[h];
            continue;
        }
        put_code(e, (uint32_t)prefix, size);
        if (next < 4096) {
            e->keys[h] = key;
            e->codes[h] = (uint16_t)next++;
            // The reader widens its codes one code later than the table grows here.
            if (next > (1u << size) && size < 12) {
                size++;
            }
        } else {
            // With all 4096 codes in use, both sides start afresh: the clear goes out at the old
            // width, then codes return to 9 bits.
            put_code(e, CLEAR, size);
            clear_table(e);
            size = 9;
            next = 258;
        }
        prefix = (int32_t)k;
    }
    // The last string matched is still waiting here, as codes are written only when a string can
    // grow no further. With no pixels there is none.
    if (prefix >= 0) {
        put_code(e, (uint32_t)prefix, size);
    }
    put_code(e, EOI, size);
    if (e->nbits > 0) {
        // Zero bits fill up the last byte, since put_code stores whole bytes only.
        put_code(e, 0, 8 - e->nbits);
    }
    flush_block(e);
    const uint8_t end = 0;
    out(e, &end, 1);
}

void gif_encoder_finish(gif_encoder_t *e) {
    const uint8_t trailer = 0x3b;
    out(e, &trailer, 1);
}
