// The MPEG audio layer III decoder: frame sync and headers, side information, the bit reservoir,
// scale factors, Huffman decoding, requantisation, mid/side stereo, reordering, antialiasing, the
// IMDCT and the polyphase synthesis filter bank. It reads the stream through a read callback and
// depends on nothing of the interpreter, so it can be tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct mp3_frame_header_t {
    uint8_t version;      // 1 = MPEG-1, 2 = MPEG-2, 3 = MPEG-2.5
    uint8_t mode;         // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    uint8_t mode_extension;
    uint8_t channels;
    uint8_t granules;     // 2 for MPEG-1, else 1
    bool crc;
    uint16_t bitrate_kbps;
    uint32_t sample_rate;
    uint32_t frame_bytes; // whole frame, header included
    uint8_t rate_index;   // 0..8 over the nine sample rates
};

// Parses four header bytes; false for anything but a valid layer III header (free format and
// reserved values are refused).
bool mp3_parse_header(const uint8_t *h, mp3_frame_header_t *out);

struct mp3_reader_t {
    void *ctx;
    int32_t (*read)(void *ctx, void *buf, uint32_t n);  // bytes read (0 at the end), or -1
    bool (*seek)(void *ctx, uint32_t offset);
};

// One granule's side information for one channel.
struct mp3_granule_t {
    uint32_t part2_3_length;
    uint32_t big_values;
    uint32_t global_gain;
    uint32_t scalefac_compress;
    bool window_switching;
    uint8_t block_type;
    bool mixed;
    uint8_t table_select[3];
    uint8_t subblock_gain[3];
    uint32_t region0_count, region1_count;
    bool preflag;
    bool scalefac_scale;
    bool count1_table;
};

struct mp3_side_info_t {
    uint32_t main_data_begin;
    uint8_t scfsi[2][4];
    mp3_granule_t gr[2][2];
};

struct mp3_scalefactors_t {
    uint8_t l[22];
    uint8_t s[13][3];
    // The largest value each band's field holds (the half-rate formats' illegal intensity position).
    uint8_t lmax[22];
    uint8_t smax[13];
};

constexpr uint32_t MP3_MAX_FRAME_BYTES = 1441;
constexpr uint32_t MP3_INPUT_BYTES = 2 * MP3_MAX_FRAME_BYTES + 64;
constexpr uint32_t MP3_RESERVOIR_BYTES = 512 + MP3_MAX_FRAME_BYTES;
constexpr uint32_t MP3_MAX_SAMPLES_PER_FRAME = 1152;  // per channel

enum mp3_result_t : int8_t {
    MP3_OK = 0,
    MP3_END = 1,        // no more frames
    MP3_IO_ERROR = -1,
    MP3_NO_FRAME = -2,  // start found no layer III frame
};

struct mp3_decoder_t {
    mp3_reader_t reader;
    uint8_t input[MP3_INPUT_BYTES];
    uint32_t in_pos, in_len;
    uint32_t in_offset;  // file offset of input[0]
    bool in_eof;
    uint32_t stream_start;  // offset of the first frame (after any ID3v2 tag)
    mp3_frame_header_t first;
    uint8_t reservoir[MP3_RESERVOIR_BYTES];
    uint32_t reservoir_len;
    // The long-block scale factors of granule 0, which granule 1 of an MPEG-1 frame may reuse.
    uint8_t prev_sf[2][22];
    float xr[2][576];
    float overlap[2][576];
    float synth_v[2][1024];
    // Scratch of one granule, kept here rather than on the (small) stack of an audio thread.
    mp3_side_info_t side;
    mp3_scalefactors_t scalefactors[2];
    int32_t lines[576];
    float reorder_scratch[576];
    bool intensity_done[576];
    uint32_t synth_offset[2];
    uint32_t frames_decoded;
    uint32_t frames_skipped;  // frames played as silence: their main data reached back too far
    uint32_t bytes_skipped;   // damaged bytes passed over between frames
};

// Builds the shared decoding tables once; false if they do not form complete prefix codes. Call
// it on one thread before any decoder runs (mp3_decoder_start does).
bool mp3_decoder_global_init();

// Resets the decoder onto a stream and finds its first frame (skipping an ID3v2 tag). On MP3_OK
// d->first gives the stream's rate and channel count; frames of another rate or channel count
// later are passed over.
mp3_result_t mp3_decoder_start(mp3_decoder_t *d, const mp3_reader_t *reader);
// Back to the first frame.
mp3_result_t mp3_decoder_rewind(mp3_decoder_t *d);
// Decodes the next frame into pcm (interleaved signed 16-bit, d->first.channels per frame, room
// for MP3_MAX_SAMPLES_PER_FRAME frames); *samples receives the frames written per channel.
mp3_result_t mp3_decoder_decode(mp3_decoder_t *d, int16_t *pcm, uint32_t *samples);
