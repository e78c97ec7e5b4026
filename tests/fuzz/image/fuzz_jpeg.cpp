// libFuzzer target for the JPEG decoder: reads a mutated file's header and decodes it at every
// scale, placed partly off a canvas with a guard zone after it, which must stay untouched.
#include "shared-module/jpegio/jpeg_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

size_t in_read(void *ctx, uint8_t *buf, size_t len) {
    Input *in = (Input *)ctx;
    size_t n = in->size - in->pos < len ? in->size - in->pos : len;
    memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static jpeg_decoder_t d;
    for (uint32_t scale = 0; scale < 4; scale++) {
        Input in = {data, size, 0};
        jpeg_io_t io = {&in, in_read};
        if (jpeg_read_header(&d, &io) != JPEG_OK) {
            return 0;
        }
        if ((size_t)d.width * d.height > 1u << 20) {
            return 0;
        }
        // A canvas smaller than the image, the image shifted up and left: clipping on every side.
        uint32_t cw = (d.width >> scale) / 2 + 1, ch = (d.height >> scale) / 2 + 1;
        const size_t guard = 64;
        std::vector<uint16_t> canvas((size_t)cw * ch + guard, 0xa5a5);
        jpeg_decode(&d, canvas.data(), cw, cw, ch, -(int32_t)cw / 3, -(int32_t)ch / 3, scale);
        for (size_t i = (size_t)cw * ch; i < canvas.size(); i++) {
            if (canvas[i] != 0xa5a5) abort();
        }
    }
    return 0;
}
