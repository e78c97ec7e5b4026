// MIDI decoding: delta times to frames (32 bits, so long pauses keep their length), note on and
// off to the callback, malformed bytes recorded in error_location and ending the track.
#include "shared-module/synthio/midi_decoder.h"

#include <cstring>

namespace {

// Keeps the position of the first error only. Moving pos to the end stops the decoding loop and
// makes midi_decoder_at_end true.
void record_error(midi_decoder_t *d, uint32_t at) {
    if (d->error_location < 0) {
        d->error_location = (int32_t)at;
    }
    d->pos = d->len;
}

// Each byte adds seven bits and a set high bit means another follows: 0x81 0x48 gives 1 × 128 + 72
// = 200 ticks, which at 48000 Hz and a tempo of 960 is 10000 frames.
void read_delta(midi_decoder_t *d) {
    uint32_t value = 0;
    for (;;) {
        if (d->pos >= d->len) {
            record_error(d, d->len);
            *d->dur = 0;
            return;
        }
        uint8_t b = d->data[d->pos++];
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    uint64_t frames = (uint64_t)value * d->sample_rate / (d->tempo ? d->tempo : 1);
    *d->dur = frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)frames;
}

}  // namespace

// Expects pos at a status byte. Events with zero deltas between them are applied in one call; a
// nonzero delta is left in dur for the caller to wait out before the next call.
void midi_decoder_run(midi_decoder_t *d) {
    while (d->pos < d->len) {
        uint8_t status = d->data[d->pos++];
        if (status < 0x80) {
            record_error(d, d->pos);
            return;
        }
        switch (status & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xE0: {
            if (d->pos + 2 > d->len) {
                record_error(d, d->pos);  // cut short: there is no note to apply
                return;
            }
            uint8_t d1 = d->data[d->pos++];
            uint8_t d2 = d->data[d->pos++];
            if (d1 & 0x80) {
                // Both data bytes are consumed by now, so pos - 1 is one past d1, matching the
                // one-past position recorded for a bad d2.
                record_error(d, d->pos - 1);
            } else if (d2 & 0x80) {
                record_error(d, d->pos);
            }
            if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) {
                d->note(d->ctx, (status & 0xF0) == 0x90, d1);
            }
            break;
        }
        case 0xC0:
        case 0xD0:
            if (d->pos >= d->len || (d->data[d->pos] & 0x80)) {
                record_error(d, d->pos + 1 > d->len ? d->len : d->pos + 1);
                return;
            }
            d->pos++;
            break;
        default:  // 0xF0-0xFF: the end of the track
            d->pos = d->len;
            return;
        }
        // Data that stops right after an event is a normal end, whereas read_delta would record an
        // error here.
        if (d->pos >= d->len) {
            return;
        }
        read_delta(d);
        if (d->pos >= d->len || *d->dur != 0) {
            return;
        }
    }
}

void midi_decoder_start(midi_decoder_t *d) {
    d->pos = 0;
    d->error_location = -1;
    read_delta(d);
    if (*d->dur == 0) {
        midi_decoder_run(d);
    }
}

uint32_t synthio_midi_file_header(const uint8_t *head, size_t head_len, uint32_t *length) {
    static const uint8_t k_mthd[12] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    if (head_len < 22 || std::memcmp(head, k_mthd, 12) != 0 || std::memcmp(head + 14, "MTrk", 4) != 0) {
        return 0;
    }
    uint32_t tempo;
    // A negative first byte is the negated frames per second, the second is ticks per frame: 0xE7
    // and 40 give 25 × 40 = 1000.
    if ((int8_t)head[12] < 0) {
        tempo = (uint32_t)(-(int8_t)head[12]) * head[13];
    } else {
        // Ticks per quarter note at the default 120 beats per minute, two quarters a second: 480
        // gives 960. The largest, 32767, gives 65534, so the 16-bit mask below loses nothing.
        tempo = ((uint32_t)(head[12] << 8 | head[13])) * 2;
    }
    *length = (uint32_t)head[18] << 24 | (uint32_t)head[19] << 16 | (uint32_t)head[20] << 8 | head[21];
    return tempo & 0xFFFF;
}
