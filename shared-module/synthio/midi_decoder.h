// The MIDI event-stream decoder and the standard MIDI file header check: pure byte handling with a
// callback for note events, independent of the interpreter (so it can be fuzzed on its own).
#pragma once

#include <cstddef>
#include <cstdint>

struct midi_decoder_t {
    const uint8_t *data;
    uint32_t len;
    uint32_t pos;
    int32_t error_location;  // -1 for none
    uint32_t *dur;           // frames before the next event, kept by the player
    uint32_t sample_rate;
    uint32_t tempo;          // ticks per second, at least 1
    void (*note)(void *ctx, bool on, uint8_t note);
    void *ctx;
};

// From the start: the first delta, and the events at once when it is 0.
void midi_decoder_start(midi_decoder_t *d);
// Applies the events up to the next pause (or the end).
void midi_decoder_run(midi_decoder_t *d);
inline bool midi_decoder_at_end(const midi_decoder_t *d) { return d->pos >= d->len; }

// Checks a standard MIDI file's header (bytes 0-13) and track header (14-21): one track of format 0.
// The tempo in ticks per second (0 when the file is not such a file), and the track length.
uint32_t synthio_midi_file_header(const uint8_t *head, size_t head_len, uint32_t *length);
