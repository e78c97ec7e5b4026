// GIF writing: the header with a fixed 256-colour table (3-3-2 colour or 256 greys), the looping
// block, and frames whose values are quantised to it and LZW-compressed. Output goes through a
// callback; the code table lives in the record.
#pragma once

#include <cstddef>
#include <cstdint>

struct gif_encoder_t {
    void *ctx;
    bool (*write)(void *ctx, const uint8_t *buf, size_t len);
    uint16_t width, height;
    bool rgb565;  // values are RGB565 (quantised to 3-3-2), else 8-bit grey
    bool dither;
    bool failed;  // a write failed; later output is dropped
    // LZW state.
    int32_t keys[5003];   // prefix << 8 | value, -1 empty
    uint16_t codes[5003];
    uint32_t bits;
    uint32_t nbits;
    uint8_t block[255];
    uint8_t block_len;
};

void gif_encoder_start(gif_encoder_t *e, uint16_t width, uint16_t height, bool rgb565, bool loop, bool dither);
// One frame of width x height values read by `get`; `delay_cs` in hundredths of a second.
void gif_encoder_frame(gif_encoder_t *e, uint32_t (*get)(void *ctx, uint32_t x, uint32_t y), void *get_ctx,
                       uint16_t delay_cs);
void gif_encoder_finish(gif_encoder_t *e);
