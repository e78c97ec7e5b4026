// libFuzzer target for the deflate decoder: hostile input in every framing must end in a result
// code without reading or writing outside the buffers (the sanitizers watch), the output may not
// grow past a bound, and whatever the encoder makes of the input must decode back to it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared-module/zlib/inflate.h"

namespace {

constexpr size_t OUT_LIMIT = 1 << 20;

bool grow(zlib_outbuf_t *out, size_t min_cap) {
    if (min_cap > OUT_LIMIT) {
        return false;
    }
    void *p = std::realloc(out->buf, min_cap);
    if (p == nullptr) {
        return false;
    }
    out->buf = static_cast<uint8_t *>(p);
    out->cap = min_cap;
    return true;
}

struct owned_out_t {
    zlib_outbuf_t out{nullptr, 0, 0, nullptr, grow};
    ~owned_out_t() { std::free(out.buf); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int WBITS[] = {15, -15, 31, 47, 0, 9};
    for (int wbits : WBITS) {
        owned_out_t o;
        zlib_result_t r = zlib_decompress(data, size, wbits, &o.out);
        if (r == ZLIB_OK && o.out.len > OUT_LIMIT) {
            std::abort();
        }
        if (zlib_error_text(r) == nullptr) {
            std::abort();
        }
    }
    if (size > 0) {
        int level = data[0] % 10;
        owned_out_t packed;
        static uint32_t work[ZLIB_COMPRESS_WORK_BYTES / 4];
        if (zlib_compress(data, size, level, 15, &packed.out, work) != ZLIB_OK) {
            std::abort();
        }
        owned_out_t back;
        if (zlib_decompress(packed.out.buf, packed.out.len, 15, &back.out) != ZLIB_OK ||
            back.out.len != size || std::memcmp(back.out.buf, data, size) != 0) {
            std::abort();
        }
    }
    return 0;
}
