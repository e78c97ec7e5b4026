// MidiTrack: the decoder's note events go to the synthesizer core's slots; buffers end at events.
#include "shared-module/synthio/MidiTrack.h"

namespace {

// Plays a stream of MIDI events by alternating between a decoder and the synthesizer core. The two
// share the span's dur: it holds the frames left before the next events, and rendering counts it
// down. When it reaches 0 the decoder runs again, and its note events come back through this
// callback as changes to the core's slots. Construction therefore sets up the synth before it
// starts the decoder.
void change(void *ctx, bool on, uint8_t note) {
    auto *self = (synthio_miditrack_obj_t *)ctx;
    ko_obj_t n = KO_OBJ_NEW_SMALL_INT(note);
    if (on) {
        synthio_span_change_note(&self->synth, ko_const_none, n);
    } else {
        synthio_span_change_note(&self->synth, n, ko_const_none);
    }
}

}  // namespace

void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, ko_obj_t buffer, uint32_t tempo,
                                            uint32_t sample_rate, ko_obj_t waveform, ko_obj_t envelope) {
    ko_get_buffer_raise(buffer, &self->track, KO_BUFFER_READ);
    self->track_obj = buffer;
    synthio_synth_init(&self->synth, sample_rate, 1, waveform, envelope);
    midi_decoder_t &d = self->decoder;
    d.data = (const uint8_t *)self->track.buf;
    d.len = (uint32_t)self->track.len;
    // The decoder keeps pointers into this object, here and in ctx, so the object has to stay at
    // the same address while the decoder is in use.
    d.dur = &self->synth.span.dur;
    d.sample_rate = sample_rate;
    d.tempo = tempo;
    d.note = change;
    d.ctx = self;
    midi_decoder_start(&d);
}

void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self) {
    synthio_synth_deinit(&self->synth);
    self->track.buf = nullptr;
    self->track.len = 0;
    self->decoder.data = nullptr;
    self->decoder.len = 0;
    self->decoder.pos = 0;
    self->track_obj = KO_OBJ_NULL;
}

void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo) {
    // Frames still to wait are rescaled to the new tempo: 4800 frames at 120 become 2400 at 240.
    // The 64-bit product avoids overflow, and tempo must not be 0. The old tempo is needed here,
    // so it is replaced afterwards.
    self->synth.span.dur = (uint32_t)((uint64_t)self->synth.span.dur * self->decoder.tempo / tempo);
    self->decoder.tempo = tempo;
}

void synthio_miditrack_reset_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = (synthio_miditrack_obj_t *)KO_OBJ_TO_PTR(self_in);
    synthio_synth_reset_buffer(&self->synth, single_channel_output, channel);
    if (single_channel_output && channel == 1) {
        return;  // the left reader's reset restarts the track
    }
    midi_decoder_start(&self->decoder);
}

audioio_get_buffer_result_t synthio_miditrack_get_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = (synthio_miditrack_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (audiosample_deinited(&self->synth.base) || self->synth.buffers[0] == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // A reader that takes all channels together passes 0, the same as the left reader.
    synthio_synth_synthesize(&self->synth, buffer, buffer_length, single_channel_output ? channel : 0);
    if (self->synth.span.dur != 0) {
        return GET_BUFFER_MORE_DATA;
    }
    if (midi_decoder_at_end(&self->decoder)) {
        return GET_BUFFER_DONE;
    }
    // Events are decoded after the buffer that ends at them has been rendered, so their notes are
    // heard from the next buffer on.
    midi_decoder_run(&self->decoder);
    return GET_BUFFER_MORE_DATA;
}
