// Block inputs: slots that hold a number or a modulation block, the process-wide tick clock that
// paces block evaluation, and the saturating helpers every audio producer shares.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct synthio_block_slot_t {
    ko_obj_t obj;  // a float, or a block object
};

struct synthio_block_base_t {
    ko_obj_base_t base;
    uint8_t last_tick;
    ko_float_t value;
};

struct synthio_block_proto_t {
    uint16_t name;  // KO_QSTR_synthio_block
    ko_float_t (*tick)(ko_obj_t self);
};

extern uint8_t synthio_global_tick;
extern ko_float_t synthio_global_rate_scale;
extern ko_float_t synthio_global_W_scale;

// Starts a tick of `frames` frames at `sample_rate` (a rate of 0 counts as 1).
void shared_bindings_synthio_lfo_tick(uint32_t sample_rate, uint32_t frames);

ko_float_t synthio_block_slot_get(synthio_block_slot_t *slot);
ko_float_t synthio_block_slot_get_limited(synthio_block_slot_t *slot, ko_float_t lo, ko_float_t hi);
// The limited value × 32768, rounded half away from zero; a NaN reads as 0.
int32_t synthio_block_slot_get_scaled(synthio_block_slot_t *slot, ko_float_t lo, ko_float_t hi);
void synthio_block_assign_slot(ko_obj_t obj, synthio_block_slot_t *slot, qstr arg_name);
bool synthio_block_assign_slot_maybe(ko_obj_t obj, synthio_block_slot_t *slot);
bool synthio_obj_is_block(ko_obj_t obj);
// What a block-input property reads back: the block, or the number as a float.
inline ko_obj_t synthio_block_slot_obj(const synthio_block_slot_t *slot) { return slot->obj; }

// Rounds half away from zero into 32 bits; NaN gives 0 and the infinities saturate.
int32_t synthio_float_to_int_rounded(ko_float_t f);

// Shift right by r with truncation toward zero, then clamp to 16 bits.
inline int16_t synthio_sat16(int32_t n, int r) {
    if (n < 0) {
        n += (int32_t)((1u << r) - 1);
    }
    n >>= r;
    if (n < -32768) {
        return -32768;
    }
    if (n > 32767) {
        return 32767;
    }
    return (int16_t)n;
}

// Linear within ±28000; beyond it the excess is scaled by scale / 65536; the result taken as 16 bits.
inline int16_t synthio_mix_down_sample(int32_t v, int32_t scale) {
    if (v < -28000) {
        v = (int32_t)(((int64_t)(v + 28000) * scale) >> 16) - 28000;
    } else if (v > 28000) {
        v = 28000 + (int32_t)(((int64_t)(v - 28000) * scale) >> 16);
    }
    return (int16_t)v;
}
