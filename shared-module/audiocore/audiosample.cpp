// The audio sample protocol's lookup and call-through, the format match rule, the deinitialised
// check and the three properties every sample object shares.
#include "shared-module/audiocore/audiosample.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objfun.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Lets consumers pull audio from any object whose type offers the sample protocol, without knowing
// that type. The fetch and reset calls look the protocol up each time and answer its absence with
// an error result or with nothing, while the format check and the properties raise instead. All of
// them rely on a sample object beginning with audiosample_base_t, whose channel count of 0 marks
// it as deinitialised. The property getters and the setter go through one helper that checks
// protocol and state before a field is touched.
const audiosample_p_t *audiosample_protocol(ko_obj_t obj) {
    if (!KO_OBJ_IS_OBJ(obj)) {
        return nullptr;
    }
    return (const audiosample_p_t *)ko_proto_get(KO_QSTR_protocol_audiosample, obj);
}

const audiosample_p_t *audiosample_protocol_raise(ko_obj_t obj) {
    return (const audiosample_p_t *)ko_proto_get_or_throw(KO_QSTR_protocol_audiosample, obj);
}

audioio_get_buffer_result_t audiosample_get_buffer(ko_obj_t sample, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length) {
    const audiosample_p_t *p = audiosample_protocol(sample);
    if (p == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    return p->get_buffer(sample, single_channel_output, channel, buffer, buffer_length);
}

// Without the protocol this silently does nothing; the following audiosample_get_buffer is what
// reports the problem.
void audiosample_reset_buffer(ko_obj_t sample, bool single_channel_output, uint8_t channel) {
    const audiosample_p_t *p = audiosample_protocol(sample);
    if (p != nullptr) {
        p->reset_buffer(sample, single_channel_output, channel);
    }
}

void audiosample_must_match(audiosample_base_t *self, ko_obj_t other_in, bool allow_mono_to_stereo) {
    // The protocol check comes before the cast, because only a sample object is known to start
    // with the base header.
    audiosample_protocol_raise(other_in);
    const audiosample_base_t *other = audiosample_base(other_in);
    // Has to precede the comparisons: a deinitialised sample has channel count 0, which would be
    // reported as a mismatch or, where mono may feed stereo, not be noticed at all.
    if (audiosample_deinited(other)) {
        audiosample_raise_deinited();
    }
    qstr field = KO_QSTRnull;
    if (other->sample_rate != self->sample_rate) {
        field = KO_QSTR_sample_rate;
    } else if ((!allow_mono_to_stereo || self->channel_count != 2) &&
               other->channel_count != self->channel_count) {
        field = KO_QSTR_channel_count;
    } else if (other->bits_per_sample != self->bits_per_sample) {
        field = KO_QSTR_bits_per_sample;
    } else if (other->samples_signed != self->samples_signed) {
        field = KO_QSTR_signedness;
    }
    if (field != KO_QSTRnull) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("The sample's %q does not match"), field);
    }
}

void audiosample_raise_deinited() {
    ko_raise_ValueError(
        KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

void audiosample_check_for_deinit(audiosample_base_t *self) {
    if (audiosample_deinited(self)) {
        audiosample_raise_deinited();
    }
}

// Other code divides the width by 8 to get bytes per sample, so these two values guarantee a
// result of 1 or 2.
void audiosample_validate_bits_per_sample(ko_int_t bits) {
    if (bits != 8 && bits != 16) {
        ko_raise_ValueError(KO_ERROR_TEXT("bits_per_sample must be 8 or 16"));
    }
}

namespace {

// Shared gate of the property functions; the order matters, since the deinitialised test reads the
// base header that the protocol check vouches for.
audiosample_base_t *checked(ko_obj_t self_in) {
    audiosample_protocol_raise(self_in);
    audiosample_base_t *self = audiosample_base(self_in);
    audiosample_check_for_deinit(self);
    return self;
}

// The rate may use all 32 bits, so it goes through the unsigned constructor; the 8-bit fields
// below fit a small int.
ko_obj_t get_sample_rate(ko_obj_t self_in) { return ko_obj_new_int_from_uint(checked(self_in)->sample_rate); }
KO_DEFINE_CONST_FUN_OBJ_1(get_sample_rate_obj, get_sample_rate);

// Stored only: consumers read the rate when they start.
ko_obj_t set_sample_rate(ko_obj_t self_in, ko_obj_t rate) {
    audiosample_base_t *self = checked(self_in);
    // The check raises before the assignment, so a rejected value leaves the old rate in place.
    self->sample_rate = (uint32_t)ko_arg_validate_int_min(ko_obj_get_int(rate), 1, KO_QSTR_sample_rate);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(set_sample_rate_obj, set_sample_rate);

ko_obj_t get_bits_per_sample(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(checked(self_in)->bits_per_sample);
}
KO_DEFINE_CONST_FUN_OBJ_1(get_bits_per_sample_obj, get_bits_per_sample);

ko_obj_t get_channel_count(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(checked(self_in)->channel_count); }
KO_DEFINE_CONST_FUN_OBJ_1(get_channel_count_obj, get_channel_count);

}  // namespace

// The three slots are getter, setter and deleter; the two properties after this one have none as
// setter, which makes them read-only.
const ko_obj_property_t audiosample_sample_rate_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&get_sample_rate_obj), KO_ROM_PTR(&set_sample_rate_obj), ko_const_none}};
const ko_obj_property_t audiosample_bits_per_sample_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&get_bits_per_sample_obj), ko_const_none, ko_const_none}};
const ko_obj_property_t audiosample_channel_count_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&get_channel_count_obj), ko_const_none, ko_const_none}};
