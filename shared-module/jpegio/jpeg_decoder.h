// JPEG decoding: baseline (sequential Huffman, 8-bit) files with one or three components, any
// sampling factors of 1 or 2, restart intervals, into an RGB565 canvas at 1/1, 1/2, 1/4 or 1/8
// scale. Reads through a callback; keeps all its tables in the record, allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

enum jpeg_status_t : uint8_t {
    JPEG_OK = 0,
    JPEG_BAD_FORMAT,    // not a JPEG, or a segment that contradicts itself
    JPEG_UNSUPPORTED,   // progressive, arithmetic, 12-bit, four components, ...
    JPEG_TRUNCATED,     // the data ended before the image did (what was decoded stays)
};

struct jpeg_io_t {
    void *ctx;
    size_t (*read)(void *ctx, uint8_t *buf, size_t len);  // 0 at the end
};

struct jpeg_huffman_t {
    bool defined;
    uint8_t values[256];
    int32_t maxcode[18];   // largest code of each length, -1 if none
    int32_t valptr[17];
    uint16_t mincode[17];
};

struct jpeg_component_t {
    uint8_t id, h, v, tq;
    uint8_t td, ta;  // Huffman tables of the scan
    int32_t dc_pred;
};

struct jpeg_decoder_t {
    jpeg_io_t io;
    uint8_t buf[512];
    size_t buf_len, buf_pos;
    bool eof;
    uint16_t width, height;
    uint8_t n_components;
    uint8_t hmax, vmax;
    bool frame_seen;
    uint16_t restart_interval;
    jpeg_component_t comp[3];
    uint16_t qt[4][64];
    bool qt_defined[4];
    jpeg_huffman_t dc[4], ac[4];
    // Entropy-coded data reader.
    uint32_t bits;
    uint8_t nbits;
    bool marker_hit;
    bool ran_out;            // the data ended inside the scan
    uint8_t pending_marker;  // the marker that stopped the data, 0 if none
    // One MCU of samples: per component up to 2 x 2 blocks.
    uint8_t mcu[3][4][64];
};

// Reads up to the start of the first scan: the size and every table before it.
jpeg_status_t jpeg_read_header(jpeg_decoder_t *d, const jpeg_io_t *io);

// Decodes the scan into `canvas` (cw x ch values, `pitch` values a row), the image scaled by
// 1 / 2^scale (scale 0-3; an output pixel is the mean of the square it covers) with its top left
// at (x, y); what falls outside the canvas is dropped. Call after jpeg_read_header.
jpeg_status_t jpeg_decode(jpeg_decoder_t *d, uint16_t *canvas, size_t pitch, uint32_t cw, uint32_t ch,
                          int32_t x, int32_t y, uint32_t scale);
