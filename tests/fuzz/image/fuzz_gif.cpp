// libFuzzer target for the GIF decoder: opens a mutated file, scans it and plays every frame
// twice round into a canvas with a guard zone after it, which must stay untouched.
#include "shared-module/gifio/gif_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// `backup` owns the memory handed out by in_alloc, so it lives until the run returns.
struct Input {
    const uint8_t *data;
    size_t size;
    size_t pos;
    std::vector<uint8_t> backup;
};

size_t in_read(void *ctx, uint8_t *buf, size_t len) {
    Input *in = (Input *)ctx;
    // `pos` never passes `size`, so the subtraction cannot wrap; with 10 bytes, `pos` 8 and `len`
    // 5, it yields 2.
    size_t n = in->size - in->pos < len ? in->size - in->pos : len;
    memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return n;
}

bool in_seek(void *ctx, uint32_t pos) {
    Input *in = (Input *)ctx;
    if (pos > in->size) return false;
    in->pos = pos;
    return true;
}

void *in_alloc(void *ctx, size_t bytes) {
    Input *in = (Input *)ctx;
    // A second request reuses the same vector and may invalidate the pointer returned before.
    in->backup.assign(bytes, 0);
    return in->backup.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in = {data, size, 0, {}};
    gif_io_t io = {&in, in_read, in_seek, in_alloc};
    uint16_t w, h;
    // The cast widens the product, since 65535 * 65535 would overflow int.
    if (gif_read_size(&io, &w, &h) != GIF_OK || (size_t)w * h > 1u << 20) {
        return 0;
    }
    const size_t guard = 64;
    // Rounds an odd width up to an even pitch in pixels: 5 becomes 6, 4 stays 4.
    size_t pitch = w + (w & 1);
    std::vector<uint16_t> canvas(pitch * h + guard, 0xa5a5);
    static gif_decoder_t d;
    if (gif_open(&d, &io, canvas.data(), pitch) != GIF_OK) {
        return 0;
    }
    gif_timing_t t;
    if (gif_scan(&d, &t) != GIF_OK) {
        return 0;
    }
    gif_frame_info_t info;
    for (int round = 0; round < 2; round++) {
        // Asks for one frame beyond the scanned count, within a cap of 64 calls per round.
        for (uint32_t i = 0; i < t.frames + 1 && i < 64; i++) {
            if (gif_next_frame(&d, &info) != GIF_OK) {
                // Leaves this round only; the rewind below still runs.
                break;
            }
        }
        gif_rewind(&d);
    }
    for (size_t i = pitch * h; i < canvas.size(); i++) {
        if (canvas[i] != 0xa5a5) abort();
    }
    return 0;
}
