// RIFF WAVE header parsing: format checks and the chunk walk (odd chunks carry a pad byte).
#include "shared-module/audiocore/wave_header.h"

#include <cstring>

namespace {

// Reads a WAVE header strictly front to back through caller-supplied read and seek callbacks,
// using fixed stack buffers. It checks the RIFF signature, then the format fields, then skips
// chunks until it meets the sample data. pos mirrors the reader's position throughout, because it
// becomes data_start and the base of each skip. The info record is filled only on success.
uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return (uint32_t)le16(p) | ((uint32_t)le16(p + 2) << 16); }

bool read_exact(const wave_reader_t *r, void *buf, uint32_t n) { return r->read(r->ctx, buf, n) == (int32_t)n; }

}  // namespace

wave_header_result_t wave_parse_header(const wave_reader_t *r, wave_info_t *info) {
    uint8_t head[16];
    if (!r->seek(r->ctx, 0) || !read_exact(r, head, sizeof head)) {
        return WAVE_HEADER_IO_ERROR;
    }
    // Bytes 4 to 7, the RIFF size, are ignored. The format chunk must come first, since its tag is
    // matched together with "WAVE".
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVEfmt ", 8) != 0) {
        return WAVE_HEADER_NOT_WAVE;
    }
    uint8_t word[4];
    if (!read_exact(r, word, 4)) {
        return WAVE_HEADER_IO_ERROR;
    }
    uint32_t fmt_size = le32(word);
    // A chunk shorter than the 16 bytes of the PCM fields would leave them unread.
    if (fmt_size > 40 || fmt_size < 16) {
        return WAVE_HEADER_BAD_FMT_SIZE;
    }
    uint8_t fmt[40] = {};
    if (!read_exact(r, fmt, fmt_size)) {
        return WAVE_HEADER_IO_ERROR;
    }
    uint16_t tag = le16(fmt);
    uint16_t channels = le16(fmt + 2);
    uint32_t rate = le32(fmt + 4);
    uint16_t bits = le16(fmt + 14);
    if (fmt_size == 40) {
        // The 40-byte extensible form passes only if its sub-format starts with 1 (PCM) and its
        // valid bits fill the whole container.
        if (tag != 0xFFFE || le16(fmt + 24) != 1 || le16(fmt + 18) != bits) {
            return WAVE_HEADER_UNSUPPORTED;
        }
    } else if (tag != 1) {
        return WAVE_HEADER_UNSUPPORTED;
    }
    // An 18-byte chunk ends in an extension size, which must be 0 for plain PCM.
    if (fmt_size == 18 && le16(fmt + 16) != 0) {
        return WAVE_HEADER_UNSUPPORTED;
    }
    // Only what the players take: one or two channels of 8- or 16-bit samples at a real rate.
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate == 0) {
        return WAVE_HEADER_UNSUPPORTED;
    }
    // 16 bytes of head plus the 4-byte size precede the format data; a 16-byte chunk puts pos at
    // 36.
    uint32_t pos = 20 + fmt_size;
    if ((fmt_size & 1) != 0) {
        if (!read_exact(r, word, 1)) {
            return WAVE_HEADER_IO_ERROR;
        }
        pos++;
    }
    for (;;) {
        uint8_t chunk[8];
        // A file that ends before a data chunk also leaves here, as an I/O error.
        if (!read_exact(r, chunk, 8)) {
            return WAVE_HEADER_IO_ERROR;
        }
        pos += 8;
        uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            info->channels = channels;
            info->bits_per_sample = bits;
            info->sample_rate = rate;
            info->data_start = pos;
            info->data_length = size;
            return WAVE_HEADER_OK;
        }
        // A size of 5 skips 6 bytes. The comparisons below catch 32-bit wrap-around, such as
        // 0xFFFFFFFF + 1 = 0, so the walk cannot jump backwards and loop.
        uint32_t skip = size + (size & 1);
        if (skip < size || pos + skip < pos || !r->seek(r->ctx, pos + skip)) {
            return WAVE_HEADER_IO_ERROR;
        }
        pos += skip;
    }
}
