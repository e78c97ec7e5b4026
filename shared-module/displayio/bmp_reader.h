// The BMP file reader behind on-disk bitmaps: header checks with bounded sizes and checked
// offsets, the palette, and the decoding of one pixel from a row of file bytes. It knows nothing
// of the interpreter, so it can be fuzzed on its own.
#pragma once

#include <cstdint>

struct bmp_source_t {
    void *ctx;
    int32_t (*read)(void *ctx, void *buf, uint32_t n);  // bytes read, or -1
    bool (*seek)(void *ctx, uint32_t offset);
};

enum bmp_result_t : uint8_t {
    BMP_OK,
    BMP_IO_ERROR,     // a read or seek failed, or the file is shorter than its header says
    BMP_NOT_BMP,      // no "BM" signature or an unknown information header
    BMP_UNSUPPORTED,  // compressed, or a depth other than 1, 4, 8, 16, 24 or 32 bits
    BMP_BAD_SIZE,     // a zero or oversized width or height, or pixel rows outside the file
};

constexpr uint32_t k_bmp_max_side = 32767;

struct bmp_info_t {
    uint16_t width;
    uint16_t height;
    uint8_t bits_per_pixel;
    bool top_down;
    uint32_t data_offset;  // file offset of the first stored row
    uint32_t stride;       // bytes per stored row, padded to four
    // 16- and 32-bit pixels: each channel's mask, its lowest bit and its width in bits
    uint32_t mask[3];
    uint8_t shift[3];
    uint8_t width_bits[3];
    // paletted pixels: the colours as 0xRRGGBB; entries the file does not give are black
    uint16_t palette_count;
    uint32_t palette[256];
};

// Reads the headers and palette; `file_size` bounds every offset.
bmp_result_t bmp_read_header(const bmp_source_t *src, uint32_t file_size, bmp_info_t *info);

// The file offset of stored row y of the picture (0 the top row, as shown).
uint32_t bmp_row_offset(const bmp_info_t *info, uint16_t y);

// The value of pixel x from its row's bytes: the palette index for depths up to 8 bits, else the
// colour as 0xRRGGBB.
uint32_t bmp_decode_pixel(const bmp_info_t *info, const uint8_t *row, uint16_t x);
