// The LFO and Math blocks' tick functions, in single precision.
#include "shared-module/synthio/LFO.h"

#include <cmath>

namespace {
// Works out modulation values: an oscillator that reads a 16-bit table at a running phase, and a
// block that combines three inputs by a chosen operation. Both read their inputs through block
// slots at tick time, so one block can drive another. The oscillator carries its phase from tick
// to tick in accum, while the arithmetic block computes its result afresh. Without a waveform the
// oscillator falls back to the four-point triangle here.
const int16_t k_triangle[] = {0, 32767, 0, -32767};
}

ko_float_t common_hal_synthio_lfo_tick(ko_obj_t self_in) {
    auto *self = (synthio_lfo_obj_t *)KO_OBJ_TO_PTR(self_in);
    ko_float_t r = synthio_block_slot_get(&self->rate) * synthio_global_rate_scale;
    ko_float_t p = synthio_block_slot_get(&self->phase_offset);
    ko_float_t a = (r + self->accum) + p;
    const ko_float_t last = 32767.0f / 32768.0f;
    if (!self->once) {
        // Subtracting the floor wraps in both directions: 1.15 becomes 0.15 and -0.1 becomes 0.9.
        a = a - std::floor(a);
    } else if (r > 0 && a > last) {
        // In once mode the phase stops at the end it is moving towards: just below 1 for a
        // positive rate, 0 for a negative one.
        a = last;
    } else if (r < 0 && a < 0) {
        a = 0;
    }
    // Non-finite inputs would poison the phase for good; it restarts instead.
    if (!std::isfinite(a)) {
        a = 0;
    }
    // The offset is taken out again so that it does not build up. With accum 0.8, rate step 0.1
    // and offset 0.25, a wraps to 0.15 and accum becomes -0.1; the next tick gives 0.25.
    self->accum = a - p;
    if (!std::isfinite(self->accum)) {
        self->accum = 0;
    }
    const int16_t *table = self->waveform_bufinfo.buf ? (const int16_t *)self->waveform_bufinfo.buf : k_triangle;
    uint32_t len = self->waveform_bufinfo.buf ? (uint32_t)self->waveform_bufinfo.len : 4;
    // The phase may sit just outside 0…1 (a wrap to 1.0, a once-mode offset): the index stays in the table.
    if (a < 0) {
        a = 0;
    } else if (a > last) {
        a = last;
    }
    // A looping table spans len steps, the last one leading back to the first sample; a once table
    // spans len - 1 and ends at its last sample. For the triangle, a = 0.375 gives s = 1.5,
    // halfway between 32767 and 0.
    ko_float_t s = (ko_float_t)(len - (self->once ? 1 : 0)) * a;
    uint32_t i = s <= 0 ? 0 : (uint32_t)s;
    if (i >= len) {
        i = len - 1;
    }
    ko_float_t v = table[i];
    if (self->interpolate) {
        ko_float_t f = s - (ko_float_t)i;
        uint32_t n = i + 1;
        if (n >= len) {
            // The neighbour of the last sample is the first one when looping, and the sample
            // itself in once mode.
            n = self->once ? i : 0;
        }
        v = (1 - f) * v + (ko_float_t)table[n] * f;
    }
    ko_float_t scale = synthio_block_slot_get(&self->scale);
    ko_float_t offset = synthio_block_slot_get(&self->offset);
    return v * (1.0f / 32768.0f) * scale + offset;
}

ko_float_t synthio_math_compute(uint8_t operation, ko_float_t a, ko_float_t b, ko_float_t c) {
    switch (operation) {
    case OP_SUM: return (a + b) + c;
    case OP_ADD_SUB: return (a + b) - c;
    case OP_PRODUCT: return (a * b) * c;
    // A zero divisor gives 0 for the whole result, here and in the other dividing cases, so
    // OP_DIV_ADD drops c as well.
    case OP_MUL_DIV: return c == 0 ? 0 : (a * b) / c;
    case OP_SCALE_OFFSET: return a * b + c;
    case OP_OFFSET_SCALE: return (a + b) * c;
    case OP_LERP: return (1 - c) * a + c * b;
    case OP_CONSTRAINED_LERP:
        c = c < 0 ? 0 : (c > 1 ? 1 : c);
        return (1 - c) * a + c * b;
    case OP_DIV_ADD: return b == 0 ? 0 : a / b + c;
    case OP_ADD_DIV: return c == 0 ? 0 : (a + b) / c;
    case OP_MID:
        // Picks the median by comparisons: for 1, 5, 3, a < b holds, b < c fails and a < c holds,
        // so c = 3 is returned.
        if (a < b) {
            return b < c ? b : (a < c ? c : a);
        }
        return a < c ? a : (b > c ? b : c);
    case OP_MIN: {
        ko_float_t m = b < c ? b : c;
        return m > a ? a : m;
    }
    case OP_MAX: {
        ko_float_t m = b > c ? b : c;
        return m < a ? a : m;
    }
    case OP_ABS: return std::fabs(a);
    }
    return 0;
}

ko_float_t common_hal_synthio_math_tick(ko_obj_t self_in) {
    auto *self = (synthio_math_obj_t *)KO_OBJ_TO_PTR(self_in);
    ko_float_t a = synthio_block_slot_get(&self->inputs[0]);
    // Returns before the other two inputs are read, as this operation does not need them.
    if (self->operation == OP_ABS) {
        return std::fabs(a);
    }
    ko_float_t b = synthio_block_slot_get(&self->inputs[1]);
    ko_float_t c = synthio_block_slot_get(&self->inputs[2]);
    return synthio_math_compute(self->operation, a, b, c);
}
