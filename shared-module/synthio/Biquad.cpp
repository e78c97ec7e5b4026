// Biquad coefficients (published cookbook formulas) worked without library sine, cosine or square
// root, recomputed only when an input changes bit for bit; integer filtering with saturation.
#include "shared-module/synthio/Biquad.h"

#include <cmath>
#include <cstring>

namespace {

// Turns a filter's block inputs into five fixed-point coefficients and runs samples through them
// in integer arithmetic. The tick reads the inputs and recomputes the coefficients when their bits
// differ from the cached ones. The sample loop uses whatever coefficients were stored last, so a
// tick has to come before filtering for new inputs to be heard. Coefficients live in the biquad
// and sample history in a state the caller passes, so one filter can serve several notes.
inline bool same_bits(ko_float_t a, ko_float_t b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each product in double precision, rounded to single.
inline ko_float_t dmul(ko_float_t a, double b) { return (ko_float_t)((double)a * b); }

// A non-finite coefficient saturates (or is 0 for a NaN) instead of converting undefined.
int32_t to_q15(ko_float_t c) { return synthio_float_to_int_rounded(c * 32768.0f); }

}  // namespace

void synthio_biquad_compute(synthio_biquad_t *self, ko_float_t W0, ko_float_t Q, ko_float_t A) {
    // Maps 0 to pi/2 onto -1 to 1, centred on pi/4, where sine and cosine are equal and one pair
    // of polynomials serves both.
    ko_float_t x = (ko_float_t)((double)W0 * 1.2732395447351628) - 1.0f;
    ko_float_t x2 = x * x;
    ko_float_t x3 = x * x2;
    ko_float_t x4 = x2 * x2;
    ko_float_t x5 = x2 * x3;
    ko_float_t even = (dmul(x4, 0.0109) + dmul(x2, -0.21798592)) + 0.7070859f;
    ko_float_t odd = (dmul(x5, -0.00171961) + dmul(x3, 0.05707685)) + dmul(x, -0.55535724);
    // Mirroring about pi/4 swaps sine and cosine, which flips just the odd part. W0 = 0 gives x =
    // -1, even 0.5 and odd 0.5, hence cosine 1 and sine 0.
    ko_float_t c = even + odd;
    ko_float_t sn = even - odd;
    ko_float_t alpha = sn / (Q + Q);
    ko_float_t s = 0;
    if (self->mode == SYNTHIO_PEAKING_EQ || self->mode == SYNTHIO_LOW_SHELF || self->mode == SYNTHIO_HIGH_SHELF) {
        uint32_t bits;
        std::memcpy(&bits, &A, sizeof bits);
        // Bit-level first guess at 1/sqrt(A). The Newton step below refines it, and multiplying by
        // A turns it into sqrt(A) without a library call. The shelf cases use the resulting s.
        bits = 0x5F3759DFu - (bits >> 1);
        ko_float_t y;
        std::memcpy(&y, &bits, sizeof y);
        y = y * (1.5f - 0.5f * A * y * y);
        ko_float_t sqrtA = y * A;
        s = (sqrtA + sqrtA) * alpha;
    }
    ko_float_t b0, b1, b2, a0, a1, a2;
    switch (self->mode) {
    case SYNTHIO_HIGH_PASS:
        b0 = (1 + c) * 0.5f;
        b1 = -(1 + c);
        b2 = (1 + c) * 0.5f;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case SYNTHIO_BAND_PASS:
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case SYNTHIO_NOTCH:
        b0 = 1;
        b1 = -2 * c;
        b2 = 1;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case SYNTHIO_PEAKING_EQ:
        b0 = 1 + alpha * A;
        b1 = -2 * c;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * c;
        a2 = 1 - alpha / A;
        break;
    case SYNTHIO_LOW_SHELF:
        b0 = A * ((A + 1) - (A - 1) * c + s);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - s);
        a0 = (A + 1) + (A - 1) * c + s;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - s;
        break;
    case SYNTHIO_HIGH_SHELF:
        b0 = A * ((A + 1) + (A - 1) * c + s);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - s);
        a0 = (A + 1) - (A - 1) * c + s;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - s;
        break;
    // The mode is a plain byte, so a value outside the cases above is treated as low-pass too.
    default:  // LOW_PASS
        b0 = (1 - c) * 0.5f;
        b1 = 1 - c;
        b2 = (1 - c) * 0.5f;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    }
    // Dividing by a0 makes that coefficient 1, so it needs no field. In Q15 a ratio of 0.5 is
    // stored as 16384, and a1 can come near -65536, which is why the fields are wider than 16
    // bits.
    ko_float_t r = 1 / a0;
    self->a1 = to_q15(a1 * r);
    self->a2 = to_q15(a2 * r);
    self->b0 = to_q15(b0 * r);
    self->b1 = to_q15(b1 * r);
    self->b2 = to_q15(b2 * r);
}

void common_hal_synthio_biquad_tick(synthio_biquad_t *self) {
    ko_float_t W0 = synthio_block_slot_get(&self->f0) * synthio_global_W_scale;
    ko_float_t Q = synthio_block_slot_get(&self->Q);
    // A stays 0 in modes that do not use it, so a change to that input causes no recomputation
    // there.
    ko_float_t A = 0;
    if (self->mode == SYNTHIO_PEAKING_EQ || self->mode == SYNTHIO_LOW_SHELF || self->mode == SYNTHIO_HIGH_SHELF) {
        A = synthio_block_slot_get(&self->A);
    }
    // Comparing bits lets a NaN match itself, so a lasting NaN input is not recomputed on each
    // tick. The price is that 0.0 and -0.0 count as different.
    if (same_bits(W0, self->cached_W0) && same_bits(Q, self->cached_Q) && same_bits(A, self->cached_A)) {
        return;
    }
    self->cached_W0 = W0;
    self->cached_Q = Q;
    self->cached_A = A;
    synthio_biquad_compute(self, W0, Q, A);
}

// Direct form I: the output is a weighted sum of the current input and the last two inputs, less
// the last two outputs. The history is worked on in locals and written back at the end, so
// consecutive buffers join without a break. The 0x4000 is half of 1 << 15 and makes the 15-bit
// shift round to nearest.
void synthio_biquad_filter_samples(synthio_biquad_t *self, biquad_filter_state *st, int32_t *buffer, size_t n) {
    uint32_t b0 = (uint32_t)self->b0, b1 = (uint32_t)self->b1, b2 = (uint32_t)self->b2;
    uint32_t a1 = (uint32_t)self->a1, a2 = (uint32_t)self->a2;
    int32_t x0 = st->x[0], x1 = st->x[1], y0 = st->y[0], y1 = st->y[1];
    for (size_t i = 0; i < n; i++) {
        int32_t in = buffer[i];
        // Products and sums wrap modulo 2^32, as the fixed-point design intends.
        uint32_t acc = b1 * (uint32_t)x0 + b0 * (uint32_t)in + b2 * (uint32_t)x1 - a1 * (uint32_t)y0 -
                       a2 * (uint32_t)y1 + 0x4000u;
        int32_t out = synthio_sat16((int32_t)acc, 15);
        x1 = x0;
        x0 = in;
        y1 = y0;
        // The saturated output is what feeds back, so the recursion works on the values the
        // listener gets.
        y0 = out;
        buffer[i] = out;
    }
    st->x[0] = x0;
    st->x[1] = x1;
    st->y[0] = y0;
    st->y[1] = y1;
}

void synthio_biquad_filter_reset(biquad_filter_state *st) {
    st->x[0] = 0;
    st->x[1] = 0;
}
