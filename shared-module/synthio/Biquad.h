// The biquad filter: coefficients from block inputs by a polynomial sine and cosine, and direct-form-I
// filtering of 32-bit samples in integer arithmetic.
#pragma once

#include "py/obj.h"
#include "shared-module/synthio/block.h"

enum synthio_filter_mode : uint8_t {
    SYNTHIO_LOW_PASS, SYNTHIO_HIGH_PASS, SYNTHIO_BAND_PASS, SYNTHIO_NOTCH, SYNTHIO_PEAKING_EQ,
    SYNTHIO_LOW_SHELF, SYNTHIO_HIGH_SHELF,
};

struct synthio_biquad_t {
    ko_obj_base_t base;
    uint8_t mode;
    synthio_block_slot_t f0, Q, A;
    ko_float_t cached_W0, cached_Q, cached_A;
    int32_t a1, a2, b0, b1, b2;
};

struct biquad_filter_state {
    int32_t x[2];
    int32_t y[2];
};

extern const ko_obj_type_t synthio_biquad_type_obj;

synthio_biquad_t *common_hal_synthio_biquad_new(uint8_t mode);
void common_hal_synthio_biquad_tick(synthio_biquad_t *self);
// The coefficient arithmetic from given inputs (W0 in radians per sample).
void synthio_biquad_compute(synthio_biquad_t *self, ko_float_t W0, ko_float_t Q, ko_float_t A);
void synthio_biquad_filter_samples(synthio_biquad_t *self, biquad_filter_state *st, int32_t *buffer, size_t n);
void synthio_biquad_filter_reset(biquad_filter_state *st);
