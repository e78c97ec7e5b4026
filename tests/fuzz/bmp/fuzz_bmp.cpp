// libFuzzer target for the BMP reader: the input is the file. A header that is accepted must
// describe pixel rows that lie inside the file, and every pixel of every row must decode from
// those bytes alone to a palette index below the palette's size or a 24-bit colour.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared-module/displayio/bmp_reader.h"

namespace {

struct memory_file {
    const uint8_t *data;
    uint32_t size;
    uint32_t pos;
};

int32_t mem_read(void *ctx, void *buf, uint32_t n) {
    auto *f = static_cast<memory_file *>(ctx);
    uint32_t left = f->pos < f->size ? f->size - f->pos : 0;
    uint32_t k = n < left ? n : left;
    std::memcpy(buf, f->data + f->pos, k);
    f->pos += k;
    return (int32_t)k;
}

bool mem_seek(void *ctx, uint32_t offset) {
    auto *f = static_cast<memory_file *>(ctx);
    if (offset > f->size) {
        return false;
    }
    f->pos = offset;
    return true;
}

bmp_info_t info;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    memory_file f = {data, (uint32_t)size, 0};
    bmp_source_t src = {&f, mem_read, mem_seek};
    if (bmp_read_header(&src, (uint32_t)size, &info) != BMP_OK) {
        return 0;
    }
    if (info.width == 0 || info.height == 0 || info.width > k_bmp_max_side || info.height > k_bmp_max_side) {
        std::abort();
    }
    for (uint32_t y = 0; y < info.height; y++) {
        uint32_t at = bmp_row_offset(&info, (uint16_t)y);
        if (at > size || size - at < info.stride) {
            std::abort();
        }
        // a copy of exactly one row, so that the sanitizer sees any read past it
        auto *row = static_cast<uint8_t *>(std::malloc(info.stride));
        std::memcpy(row, data + at, info.stride);
        for (uint32_t x = 0; x < info.width; x++) {
            uint32_t v = bmp_decode_pixel(&info, row, (uint16_t)x);
            if (info.bits_per_pixel <= 8 ? v >= info.palette_count : v > 0xFFFFFFu) {
                std::abort();
            }
        }
        std::free(row);
    }
    return 0;
}
