// The fixed-point arithmetic of the synthesizer and filters, against values worked out
// independently (a single-precision model in numpy for the coefficients, the definitions otherwise).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/Note.h"
#include "shared-module/synthio/block.h"

namespace {

// Runs the synthesizer's integer helpers on literal inputs and compares the results with exact
// integers, apart from one pitch ratio that gets a tolerance. Filter coefficients are computed
// from a normalised angular frequency, and the filter then runs in place over a sample buffer with
// its history in a separate state object. Saturation, mix-down, pitch and envelope helpers are
// tried at the values where their rounding, clamping or state changes. The tests build their own
// objects on the stack, so their order does not matter.
struct CoefficientCase {
    uint8_t mode;
    float f0, Q, A;
    uint32_t rate;
    int32_t a1, a2, b0, b1, b2;
};

// The expected integers follow the usual biquad formulas, divided through by a0 and scaled so that
// 32768 stands for 1.0. In the first row a1 is about -1.2189, which gives -39940.
TEST(Biquad, CoefficientsBitForBit) {
    const CoefficientCase cases[] = {
        {SYNTHIO_LOW_PASS, 1000, 0.7071067f, 0, 11025, -39940, 14670, 1875, 3749, 1875},
        {SYNTHIO_HIGH_PASS, 300, 2.0f, 0, 16000, -63223, 30898, 31722, -63444, 31722},
        {SYNTHIO_BAND_PASS, 2000, 1.0f, 0, 22050, -43455, 18845, 6962, 0, -6962},
        {SYNTHIO_PEAKING_EQ, 1000, 0.7071067f, 2.0f, 8000, -37072, 19661, 52428, -37072, 1},
        {SYNTHIO_LOW_SHELF, 200, 0.7071067f, 0.5f, 16000, -60401, 28009, 31508, -60542, 29128},
    };
    for (const auto &c : cases) {
        synthio_biquad_t bq = {};
        bq.mode = c.mode;
        // The reciprocal of the rate is taken first and the products follow in single precision.
        // Another order could round differently and move a coefficient by one, which the exact
        // comparison would report. For 1000 Hz at 11025 the result is about 0.5699 radians per
        // sample.
        float inv = 1.0f / (float)c.rate;
        float W0 = c.f0 * (inv * 6.2831855f);
        synthio_biquad_compute(&bq, W0, c.Q, c.A);
        EXPECT_EQ(bq.a1, c.a1) << "mode " << int(c.mode);
        EXPECT_EQ(bq.a2, c.a2) << "mode " << int(c.mode);
        EXPECT_EQ(bq.b0, c.b0) << "mode " << int(c.mode);
        EXPECT_EQ(bq.b1, c.b1) << "mode " << int(c.mode);
        EXPECT_EQ(bq.b2, c.b2) << "mode " << int(c.mode);
    }
}

TEST(Biquad, NonFiniteInputsGiveDefinedCoefficients) {
    // A = 0 for a shelf divides by zero inside; Q = 0 makes alpha infinite; NaN frequencies.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        uint8_t mode;
        float W0, Q, A;
    } cases[] = {{SYNTHIO_PEAKING_EQ, 0.3f, 0.7f, 0.0f}, {SYNTHIO_LOW_SHELF, 0.3f, 0.7f, 0.0f},
                 {SYNTHIO_LOW_PASS, 0.3f, 0.0f, 0.0f}, {SYNTHIO_HIGH_PASS, nan, 0.7f, 0.0f},
                 {SYNTHIO_NOTCH, 0.3f, nan, 0.0f}};
    for (const auto &c : cases) {
        synthio_biquad_t bq = {};
        bq.mode = c.mode;
        synthio_biquad_compute(&bq, c.W0, c.Q, c.A);
        // Whatever came out is an ordinary integer the filter can run with, and running it is safe.
        biquad_filter_state st = {};
        int32_t buf[64];
        for (int i = 0; i < 64; i++) {
            // Full-scale samples of alternating sign are the harshest swing a 16-bit signal can
            // make, so a missing clamp is likely to show.
            buf[i] = (i & 1) ? 32767 : -32768;
        }
        synthio_biquad_filter_samples(&bq, &st, buf, 64);
        for (int32_t v : buf) {
            EXPECT_GE(v, -32768);
            EXPECT_LE(v, 32767);
        }
    }
    // A plain cast of these three values to int is undefined in C++, so the helper has to give NaN
    // and the infinities fixed results. Halves round away from zero, hence 3 and -3 below.
    EXPECT_EQ(synthio_float_to_int_rounded(nan), 0);
    EXPECT_EQ(synthio_float_to_int_rounded(std::numeric_limits<float>::infinity()), INT32_MAX);
    EXPECT_EQ(synthio_float_to_int_rounded(-std::numeric_limits<float>::infinity()), INT32_MIN);
    EXPECT_EQ(synthio_float_to_int_rounded(2.5f), 3);
    EXPECT_EQ(synthio_float_to_int_rounded(-2.5f), -3);
}

TEST(Biquad, FilterStateCarriesAcrossCallsAndResetKeepsOutputs) {
    synthio_biquad_t bq = {};
    bq.mode = SYNTHIO_LOW_PASS;
    synthio_biquad_compute(&bq, 0.2f, 0.7071f, 0);
    int32_t whole[32], halves[32];
    for (int i = 0; i < 32; i++) {
        // The modulus makes a ramp with sudden drops: 8006 at i = 6, then -8993 at i = 7.
        whole[i] = halves[i] = (i * 3001) % 20000 - 10000;
    }
    biquad_filter_state a = {}, b = {};
    synthio_biquad_filter_samples(&bq, &a, whole, 32);
    synthio_biquad_filter_samples(&bq, &b, halves, 13);
    // 13 + 19 covers the same 32 samples. The first sample here depends on the two inputs and
    // outputs before it, which have to come from the state.
    synthio_biquad_filter_samples(&bq, &b, halves + 13, 19);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(whole[i], halves[i]) << i;
    }
    synthio_biquad_filter_reset(&a);
    EXPECT_EQ(a.x[0], 0);
    EXPECT_EQ(a.x[1], 0);
    // Reset clears the input history but keeps the last two outputs, newest first.
    EXPECT_EQ(a.y[0], whole[31]);
    EXPECT_EQ(a.y[1], whole[30]);
}

// A bare arithmetic shift rounds down and would turn -1 >> 15 into -1, while 0 is wanted here.
// Clamping comes after the shift: 98303 >> 1 is 49151, which becomes 32767.
TEST(Saturation, ShiftTruncatesTowardZeroThenClamps) {
    const struct {
        int32_t n;
        int r;
        int16_t want;
    } cases[] = {{-1, 15, 0}, {-32768, 15, -1}, {0x7FFFFFFF, 15, 32767}, {INT32_MIN, 15, -32768},
                 {-65535, 16, 0}, {-65536, 16, -1}, {98303, 1, 32767}, {-98304, 1, -32768}, {1234, 0, 1234}};
    for (const auto &c : cases) {
        EXPECT_EQ(synthio_sat16(c.n, c.r), c.want) << c.n << " >> " << c.r;
    }
}

// Up to 28000 in magnitude a sum passes unchanged, and the excess is scaled by 735 / 65536. Twelve
// full voices sum to 393204; the excess of 365204 shrinks to 4095, giving 32095.
TEST(Saturation, SoftKneeOfTheMixDown) {
    const struct {
        int32_t v;
        int16_t want;
    } cases[] = {{28000, 28000}, {-28000, -28000}, {28001, 28000}, {28000 + 65536, 28735},
                 {-28000 - 65536, -28735}, {12 * 32767, 28000 + (int16_t)(((12 * 32767 - 28000) * 735) >> 16)}};
    for (const auto &c : cases) {
        EXPECT_EQ(synthio_mix_down_sample(c.v, 735), c.want) << c.v;
    }
    // Twelve full-scale voices stay below full scale.
    EXPECT_LT(synthio_mix_down_sample(12 * 32767, 735), 32767);
}

TEST(PitchBend, OctavesAndSemitones) {
    const uint32_t a440 = 440u << 16;
    EXPECT_EQ(synthio_pitch_bend(a440, 0), a440);
    EXPECT_EQ(synthio_pitch_bend(a440, 32768), 880u << 16);     // one octave up
    EXPECT_EQ(synthio_pitch_bend(a440, -32768), 220u << 16);    // one octave down
    // Twelve octaves up no longer fits 32 bits. The expected value is the low 32 bits of the
    // product, 2147483648, so the result wraps and does not saturate.
    EXPECT_EQ(synthio_pitch_bend(a440, 12 * 32768), (uint32_t)((uint64_t)a440 << 12));
    // A semitone (1/12 octave): 2^(1/12) within the table's resolution.
    double up = synthio_pitch_bend(a440, 32768 / 12) / 65536.0;
    // 32768 / 12 truncates to 2730, which lowers the exact result by about 0.007 Hz. The tolerance
    // covers that and the table's error.
    EXPECT_NEAR(up, 440 * std::pow(2.0, 1.0 / 12), 0.1);
}

TEST(Envelope, StepsPerDefinition) {
    // No envelope: full level at once, silent one step after release.
    synthio_envelope_definition_t def;
    synthio_envelope_definition_set(&def, ko_const_none, 10000);
    EXPECT_EQ(def.attack_step, 32767);
    EXPECT_EQ(def.release_step, -32767);
    // Starting from level 0, a single attack step of 32767 reaches the top, so the state moves on
    // to decay in the same call.
    synthio_envelope_state_t st = {0, 0, SYNTHIO_ENVELOPE_STATE_ATTACK};
    synthio_envelope_state_step(&st, &def, 256);
    EXPECT_EQ(st.level, 32767);
    EXPECT_EQ(st.state, SYNTHIO_ENVELOPE_STATE_DECAY);
    st.state = SYNTHIO_ENVELOPE_STATE_RELEASE;
    synthio_envelope_state_step(&st, &def, 100);
    EXPECT_EQ(st.level, 32767) << "no step before 256 frames have gathered";
    // The 100 frames of the previous call are remembered, and 100 + 156 completes the 256 that
    // make a step.
    synthio_envelope_state_step(&st, &def, 156);
    EXPECT_EQ(st.level, 0);
}

}  // namespace
