// libFuzzer target for the sound-file readers: the first byte picks the RIFF WAVE header reader or
// the MIDI event decoder (with the standard MIDI file header check); the rest is the file. Any
// crash, out-of-bounds access or a decoder that does not reach the end is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared-module/audiocore/wave_header.h"
#include "shared-module/synthio/midi_decoder.h"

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

uint32_t notes_seen;
void on_note(void *, bool, uint8_t note) { notes_seen += note; }

void wave(const uint8_t *data, size_t size) {
    memory_file f = {data, (uint32_t)size, 0};
    wave_reader_t r = {&f, mem_read, mem_seek};
    wave_info_t info;
    if (wave_parse_header(&r, &info) == WAVE_HEADER_OK) {
        if (info.channels < 1 || info.channels > 2 || (info.bits_per_sample != 8 && info.bits_per_sample != 16) ||
            info.sample_rate == 0 || info.data_start > size) {
            std::abort();
        }
    }
}

void midi(const uint8_t *data, size_t size) {
    uint32_t length = 0;
    synthio_midi_file_header(data, size, &length);
    uint32_t dur = 0;
    midi_decoder_t d = {};
    d.data = data;
    d.len = (uint32_t)size;
    d.dur = &dur;
    d.sample_rate = size > 0 ? 8000u + data[0] * 100u : 8000u;
    d.tempo = size > 1 ? 1u + data[1] : 1u;
    d.note = on_note;
    midi_decoder_start(&d);
    // Each run plays one pause; the track must end within as many runs as it has bytes.
    for (size_t runs = 0; !midi_decoder_at_end(&d); runs++) {
        if (runs > size + 1) {
            std::abort();
        }
        dur = 0;
        midi_decoder_run(&d);
    }
    if (d.error_location > (int32_t)size) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 100000) {
        return 0;
    }
    if (data[0] & 1) {
        midi(data + 1, size - 1);
    } else {
        wave(data + 1, size - 1);
    }
    return 0;
}
