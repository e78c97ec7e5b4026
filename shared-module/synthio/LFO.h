// Modulation blocks: the low-frequency oscillator over a 16-bit table and the three-input Math block.
#pragma once

#include "py/obj.h"
#include "shared-module/synthio/block.h"

struct synthio_lfo_obj_t {
    synthio_block_base_t base;
    bool once;
    bool interpolate;
    synthio_block_slot_t rate, scale, offset, phase_offset;
    ko_float_t accum;
    ko_obj_t waveform_obj;
    ko_buffer_info_t waveform_bufinfo;  // len counts samples
};

enum synthio_math_operation_t : uint8_t {
    OP_SUM, OP_ADD_SUB, OP_PRODUCT, OP_MUL_DIV, OP_SCALE_OFFSET, OP_OFFSET_SCALE, OP_LERP,
    OP_CONSTRAINED_LERP, OP_DIV_ADD, OP_ADD_DIV, OP_MID, OP_MIN, OP_MAX, OP_ABS,
};

struct synthio_math_obj_t {
    synthio_block_base_t base;
    synthio_block_slot_t inputs[3];
    uint8_t operation;
};

extern const ko_obj_type_t synthio_lfo_type;
extern const ko_obj_type_t synthio_math_type;

ko_float_t common_hal_synthio_lfo_tick(ko_obj_t self);
ko_float_t common_hal_synthio_math_tick(ko_obj_t self);
// The operation alone, for tests of the arithmetic: c already read, a, b as given.
ko_float_t synthio_math_compute(uint8_t operation, ko_float_t a, ko_float_t b, ko_float_t c);
