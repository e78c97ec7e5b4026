// libFuzzer target for the MP3 decoder: the input is the file. Any crash, out-of-bounds access,
// undefined arithmetic, a non-terminating decode or a frame count the file's size cannot hold is
// a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared-module/audiomp3/mp3_decoder.h"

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

mp3_decoder_t decoder;
int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME * 2];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 200000) {
        return 0;
    }
    if (!mp3_decoder_global_init()) {
        std::abort();
    }
    memory_file f = {data, (uint32_t)size, 0};
    mp3_reader_t r = {&f, mem_read, mem_seek};
    if (mp3_decoder_start(&decoder, &r) != MP3_OK) {
        return 0;
    }
    if (decoder.first.channels < 1 || decoder.first.channels > 2) {
        std::abort();
    }
    // Each frame takes at least 24 bytes of the file (plus a rewind's replay).
    for (uint32_t frames = 0;; frames++) {
        if (frames > size / 24 + 1) {
            std::abort();
        }
        uint32_t n = 0;
        mp3_result_t res = mp3_decoder_decode(&decoder, pcm, &n);
        if (res != MP3_OK) {
            break;
        }
        if (n != 576 && n != 1152) {
            std::abort();
        }
    }
    return 0;
}
