// The RIFF WAVE header reader: the format chunk's checks and the walk to the data chunk, over a
// read/seek interface, with no dependence on the interpreter (so it can be fuzzed on its own).
#pragma once

#include <cstdint>

struct wave_reader_t {
    void *ctx;
    int32_t (*read)(void *ctx, void *buf, uint32_t n);  // bytes read, or -1
    bool (*seek)(void *ctx, uint32_t offset);
};

enum wave_header_result_t : uint8_t {
    WAVE_HEADER_OK,
    WAVE_HEADER_IO_ERROR,      // a read or seek failed, or the file ended before the data chunk
    WAVE_HEADER_NOT_WAVE,      // no "RIFF....WAVEfmt "
    WAVE_HEADER_BAD_FMT_SIZE,  // format chunk shorter than 16 or longer than 40 bytes
    WAVE_HEADER_UNSUPPORTED,   // not 8/16-bit PCM with 1 or 2 channels at a non-zero rate
};

struct wave_info_t {
    uint16_t channels;
    uint16_t bits_per_sample;
    uint32_t sample_rate;
    uint32_t data_start;   // file offset of the samples
    uint32_t data_length;  // bytes of the data chunk
};

wave_header_result_t wave_parse_header(const wave_reader_t *reader, wave_info_t *info);
