// Freeverb: eight combs and four all-pass filters per channel, in 16-bit fixed point.
#pragma once

#include "shared-module/audiocore/effect.h"
#include "shared-module/synthio/block.h"

struct audiofreeverb_freeverb_obj_t {
    audio_effect_t fx;
    synthio_block_slot_t roomsize, damp, mix;
    uint16_t combbuffersizes[16];
    int16_t *combbuffers[16];
    uint16_t combbufferindex[16];
    int16_t combfitlers[16];
    uint16_t allpassbuffersizes[8];
    int16_t *allpassbuffers[8];
    uint16_t allpassbufferindex[8];
};

extern const audio_effect_ops_t audiofreeverb_freeverb_ops;
void common_hal_audiofreeverb_freeverb_setup(audiofreeverb_freeverb_obj_t *self);
