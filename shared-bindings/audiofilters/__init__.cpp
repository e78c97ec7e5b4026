// The audiofilters module's Python-facing layer: Filter, Distortion with DistortionMode, Phaser.
#include "shared-module/audiofilters/Filter.h"

#include "py/argcheck.h"
#include "py/enum.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/effect.h"

// Exposes the filtering and distorting effects to Python and converts their arguments into record
// fields. Numeric parameters that may be driven by blocks go into slots, while filter lists,
// distortion modes and stage counts pass through their own conversions. A constructor creates the
// record first with audio_effect_make, because the slots and other fields live inside it. Filter
// and Phaser share one function between constructor and setter for their special parameter, so
// both routes treat it alike.
extern const ko_obj_type_t synthio_biquad_type_obj;
extern const ko_obj_type_t audiofilters_filter_type;
extern const ko_obj_type_t audiofilters_distortion_type;
extern const ko_obj_type_t audiofilters_phaser_type;

// One row per mode: the member name, its qstr and its C constant, with p handed through to X
// unchanged. A new mode needs a row here and a constant that fits in the uint8_t to which the code
// below casts it.
#define DISTORTION_MODE_MEMBERS(X, p)                                                                  \
    X(p, CLIP, KO_QSTR_CLIP, DISTORTION_MODE_CLIP) X(p, LOFI, KO_QSTR_LOFI, DISTORTION_MODE_LOFI)      \
    X(p, OVERDRIVE, KO_QSTR_OVERDRIVE, DISTORTION_MODE_OVERDRIVE)                                      \
    X(p, WAVESHAPE, KO_QSTR_WAVESHAPE, DISTORTION_MODE_WAVESHAPE)
// Provides audiofilters_distortion_mode_type, which the Distortion code uses in both directions:
// from a Python member to the stored number and back again.
VL_ENUM_DEFINE(audiofilters_distortion_mode, KO_QSTR_audiofilters, KO_QSTR_DistortionMode, DISTORTION_MODE_MEMBERS);

namespace {

// ---- Filter ------------------------------------------------------------------------------------------

void set_filter(audiofilters_filter_obj_t *self, ko_obj_t filter) {
    // Accepts None, one Biquad or an iterable of Biquads. Each form ends in the same call, which
    // receives the caller's original object together with a flat array of the filters and their
    // count: 0 for None, 1 for a single Biquad, n for an iterable.
    if (filter == ko_const_none) {
        common_hal_audiofilters_filter_set_filters(self, filter, nullptr, 0);
        return;
    }
    if (ko_obj_is_type(filter, &synthio_biquad_type_obj)) {
        // The array of one is the address of this function's own parameter, so it is valid only
        // until the call returns.
        common_hal_audiofilters_filter_set_filters(self, filter, &filter, 1);
        return;
    }
    // Other types pass if they fill the iter slot, whose index is 0 when absent. The test for a
    // single Biquad has to come earlier, because a Biquad is taken whole and not iterated over.
    if (!ko_obj_is_type(filter, &ko_type_tuple) && !ko_obj_is_type(filter, &ko_type_list) &&
        ko_obj_get_type(filter)->slot_index_iter == 0) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), KO_QSTR_filter, KO_QSTR_Biquad,
                                KO_QSTR_iterable, (qstr)ko_obj_get_type(filter)->name);
    }
    ko_obj_iter_buf_t buf;
    ko_obj_t it = ko_getiter(filter, &buf);
    // Collects the items because an iterator gives no length beforehand, while the call at the end
    // needs a contiguous array and a count.
    ko_obj_t items = ko_obj_new_list(0, nullptr);
    ko_obj_t item;
    while ((item = ko_iternext(it)) != KO_OBJ_STOP_ITERATION) {
        // Checked as each item arrives, so a wrong one raises before set_filters is called and the
        // effect keeps the filters it had.
        if (!ko_obj_is_type(item, &synthio_biquad_type_obj)) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("%q in %q must be of type %q, not %q"), KO_QSTR_object,
                                    KO_QSTR_filter, KO_QSTR_Biquad, (qstr)ko_obj_get_type(item)->name);
        }
        ko_obj_list_append(items, item);
    }
    size_t n;
    ko_obj_t *objs;
    ko_obj_list_get(items, &n, &objs);
    // An empty iterable is not refused: it arrives as a count of 0 with the iterable itself as the
    // filter object, where None would arrive as None.
    common_hal_audiofilters_filter_set_filters(self, filter, objs, n);
}

ko_obj_t filter_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // The common arguments start at index 2 and run to the end of the table, so args + ARG_common
    // points at buffer_size.
    enum { ARG_filter, ARG_mix, ARG_common };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_filter, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_mix, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
        AUDIO_EFFECT_COMMON_ARGS,
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    auto *self = (audiofilters_filter_obj_t *)audio_effect_make(type, sizeof(audiofilters_filter_obj_t),
                                                                &audiofilters_filter_ops, args + ARG_common);
    synthio_block_assign_slot(args[ARG_mix].u_obj, &self->mix, KO_QSTR_mix);
    // Setup runs before set_filter, so the filters are installed in a record that has been set up.
    // A bad filter argument therefore raises after the record was made, but before the constructor
    // returns it.
    common_hal_audiofilters_filter_setup(self);
    set_filter(self, args[ARG_filter].u_obj);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t filter_get_filter(ko_obj_t self) {
    // Returns the object kept in the record's filter field, not a list rebuilt from the separate
    // filters.
    return ((audiofilters_filter_obj_t *)audio_effect_checked(self))->filter;
}
KO_DEFINE_CONST_FUN_OBJ_1(filter_get_filter_obj, filter_get_filter);
ko_obj_t filter_set_filter(ko_obj_t self, ko_obj_t v) {
    // The effect check runs before the new value is looked at, then the same conversion as in the
    // constructor applies, including its None and single Biquad forms.
    set_filter((audiofilters_filter_obj_t *)audio_effect_checked(self), v);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(filter_set_filter_obj, filter_set_filter);
const ko_obj_property_t filter_filter_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&filter_get_filter_obj), KO_ROM_PTR(&filter_set_filter_obj), ko_const_none}};
// mix is the only slot in this effect; the filter goes through set_filter because it has to be
// checked and flattened.
EFFECT_BLOCK_PROPERTY(filter, audiofilters_filter_obj_t, mix)

const ko_rom_map_elem_t filter_locals_table[] = {
    AUDIO_EFFECT_LOCALS,
    {KO_ROM_QSTR(KO_QSTR_filter), KO_ROM_PTR(&filter_filter_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&filter_mix_obj)},
};
KO_DEFINE_CONST_DICT(filter_locals_dict, filter_locals_table);

// ---- Distortion --------------------------------------------------------------------------------------

ko_obj_t distortion_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // The order must match allowed_args row by row, since the parsed values are found by these
    // indexes. mode is an object rather than an integer because it is given as a DistortionMode
    // member or None.
    enum { ARG_drive, ARG_pre_gain, ARG_post_gain, ARG_mode, ARG_soft_clip, ARG_mix, ARG_common };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_drive, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
        {KO_QSTR_pre_gain, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
        {KO_QSTR_post_gain, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
        {KO_QSTR_mode, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_soft_clip, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_mix, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
        AUDIO_EFFECT_COMMON_ARGS,
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // An omitted mode and an explicit None both mean CLIP. Any other object is converted by
    // vl_enum_value before the record is created, so a value refused there leaves no half-built
    // effect.
    int mode = DISTORTION_MODE_CLIP;
    if (args[ARG_mode].u_obj != ko_const_none) {
        mode = vl_enum_value(&audiofilters_distortion_mode_type, args[ARG_mode].u_obj, KO_QSTR_mode);
    }
    auto *self = (audiofilters_distortion_obj_t *)audio_effect_make(
        type, sizeof(audiofilters_distortion_obj_t), &audiofilters_distortion_ops, args + ARG_common);
    synthio_block_assign_slot(args[ARG_drive].u_obj, &self->drive, KO_QSTR_drive);
    synthio_block_assign_slot(args[ARG_pre_gain].u_obj, &self->pre_gain, KO_QSTR_pre_gain);
    synthio_block_assign_slot(args[ARG_post_gain].u_obj, &self->post_gain, KO_QSTR_post_gain);
    synthio_block_assign_slot(args[ARG_mix].u_obj, &self->mix, KO_QSTR_mix);
    // With mode and soft_clip stored the object is complete; Distortion has no separate setup
    // call, unlike Filter.
    self->mode = (uint8_t)mode;
    self->soft_clip = args[ARG_soft_clip].u_bool;
    return KO_OBJ_FROM_PTR(self);
}

// The four numeric parameters are slots, so each can be replaced while the object is in use. mode
// and soft_clip are plain fields and have their own accessors below.
EFFECT_BLOCK_PROPERTY(distortion, audiofilters_distortion_obj_t, drive)
EFFECT_BLOCK_PROPERTY(distortion, audiofilters_distortion_obj_t, pre_gain)
EFFECT_BLOCK_PROPERTY(distortion, audiofilters_distortion_obj_t, post_gain)
EFFECT_BLOCK_PROPERTY(distortion, audiofilters_distortion_obj_t, mix)

ko_obj_t distortion_get_mode(ko_obj_t self) {
    // The record holds only a small number, so the matching enum member is looked up again on each
    // read.
    return vl_enum_find(&audiofilters_distortion_mode_type,
                        ((audiofilters_distortion_obj_t *)audio_effect_checked(self))->mode);
}
KO_DEFINE_CONST_FUN_OBJ_1(distortion_get_mode_obj, distortion_get_mode);
// Here None is not a shorthand for CLIP as it is in the constructor: v goes to vl_enum_value as it
// is.
ko_obj_t distortion_set_mode(ko_obj_t self, ko_obj_t v) {
    ((audiofilters_distortion_obj_t *)audio_effect_checked(self))->mode =
        (uint8_t)vl_enum_value(&audiofilters_distortion_mode_type, v, KO_QSTR_mode);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(distortion_set_mode_obj, distortion_set_mode);
const ko_obj_property_t distortion_mode_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&distortion_get_mode_obj), KO_ROM_PTR(&distortion_set_mode_obj), ko_const_none}};

ko_obj_t distortion_get_soft_clip(ko_obj_t self) {
    return ko_obj_new_bool(((audiofilters_distortion_obj_t *)audio_effect_checked(self))->soft_clip);
}
KO_DEFINE_CONST_FUN_OBJ_1(distortion_get_soft_clip_obj, distortion_get_soft_clip);
// Takes the truth value of any object, so 1 or a non-empty list switches soft clipping on and 0 or
// None switches it off. The constructor fills the same field.
ko_obj_t distortion_set_soft_clip(ko_obj_t self, ko_obj_t v) {
    ((audiofilters_distortion_obj_t *)audio_effect_checked(self))->soft_clip = ko_obj_is_true(v);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(distortion_set_soft_clip_obj, distortion_set_soft_clip);
const ko_obj_property_t distortion_soft_clip_obj = {
    {&ko_type_property},
    {KO_ROM_PTR(&distortion_get_soft_clip_obj), KO_ROM_PTR(&distortion_set_soft_clip_obj), ko_const_none}};

const ko_rom_map_elem_t distortion_locals_table[] = {
    AUDIO_EFFECT_LOCALS,
    {KO_ROM_QSTR(KO_QSTR_drive), KO_ROM_PTR(&distortion_drive_obj)},
    {KO_ROM_QSTR(KO_QSTR_pre_gain), KO_ROM_PTR(&distortion_pre_gain_obj)},
    {KO_ROM_QSTR(KO_QSTR_post_gain), KO_ROM_PTR(&distortion_post_gain_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&distortion_mix_obj)},
    {KO_ROM_QSTR(KO_QSTR_mode), KO_ROM_PTR(&distortion_mode_obj)},
    {KO_ROM_QSTR(KO_QSTR_soft_clip), KO_ROM_PTR(&distortion_soft_clip_obj)},
};
KO_DEFINE_CONST_DICT(distortion_locals_dict, distortion_locals_table);

// ---- Phaser -------------------------------------------------------------------------------------------

ko_obj_t phaser_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // The first three arguments go into slots; stages is a plain integer because it is passed to a
    // function that sets up the effect for that count.
    enum { ARG_frequency, ARG_feedback, ARG_mix, ARG_stages, ARG_common };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_frequency, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1000)}},
        {KO_QSTR_feedback, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.7f)}},
        {KO_QSTR_mix, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
        {KO_QSTR_stages, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 6}},
        AUDIO_EFFECT_COMMON_ARGS,
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    auto *self = (audiofilters_phaser_obj_t *)audio_effect_make(type, sizeof(audiofilters_phaser_obj_t),
                                                                &audiofilters_phaser_ops, args + ARG_common);
    synthio_block_assign_slot(args[ARG_frequency].u_obj, &self->frequency, KO_QSTR_frequency);
    // An explicit None gives the same 0.7 as leaving feedback out. This applies to the constructor
    // only, as the property setter passes None on to the slot assignment.
    ko_obj_t fb = args[ARG_feedback].u_obj == ko_const_none ? ko_obj_new_float(0.7f) : args[ARG_feedback].u_obj;
    synthio_block_assign_slot(fb, &self->feedback, KO_QSTR_feedback);
    synthio_block_assign_slot(args[ARG_mix].u_obj, &self->mix, KO_QSTR_mix);
    // Half the sample rate, the highest frequency the samples can represent: 8000 by default gives
    // 4000. It is read from the record, so audio_effect_make must have run, and it is computed
    // once because this layer offers no way to change the rate later.
    self->nyquist = (ko_float_t)self->fx.base.sample_rate * 0.5f;
    // Both words are cleared here because the constructor makes no separate setup call that could
    // do it.
    self->word_buffer[0] = self->word_buffer[1] = 0;
    // Called last, when nyquist and word_buffer already hold their values. The stages property
    // uses the same function, so a count is treated alike at construction and later.
    common_hal_audiofilters_phaser_set_stages(self, args[ARG_stages].u_int);
    return KO_OBJ_FROM_PTR(self);
}

// Frequency, feedback and mix are slots, so these setters only replace the stored object. nyquist
// does not depend on them and needs no update.
EFFECT_BLOCK_PROPERTY(phaser, audiofilters_phaser_obj_t, frequency)
EFFECT_BLOCK_PROPERTY(phaser, audiofilters_phaser_obj_t, feedback)
EFFECT_BLOCK_PROPERTY(phaser, audiofilters_phaser_obj_t, mix)

ko_obj_t phaser_get_stages(ko_obj_t self) {
    // Reads the number from the record, so it shows the count the effect holds, not the object
    // that was assigned.
    return KO_OBJ_NEW_SMALL_INT(((audiofilters_phaser_obj_t *)audio_effect_checked(self))->stages);
}
KO_DEFINE_CONST_FUN_OBJ_1(phaser_get_stages_obj, phaser_get_stages);
ko_obj_t phaser_set_stages(ko_obj_t self, ko_obj_t v) {
    // The Python object is converted to an integer first. Going through the function matters,
    // because writing the field alone would leave out whatever else it does for a new count.
    common_hal_audiofilters_phaser_set_stages((audiofilters_phaser_obj_t *)audio_effect_checked(self),
                                              ko_obj_get_int(v));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(phaser_set_stages_obj, phaser_set_stages);
const ko_obj_property_t phaser_stages_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&phaser_get_stages_obj), KO_ROM_PTR(&phaser_set_stages_obj), ko_const_none}};

const ko_rom_map_elem_t phaser_locals_table[] = {
    AUDIO_EFFECT_LOCALS,
    {KO_ROM_QSTR(KO_QSTR_frequency), KO_ROM_PTR(&phaser_frequency_obj)},
    {KO_ROM_QSTR(KO_QSTR_feedback), KO_ROM_PTR(&phaser_feedback_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&phaser_mix_obj)},
    {KO_ROM_QSTR(KO_QSTR_stages), KO_ROM_PTR(&phaser_stages_obj)},
};
KO_DEFINE_CONST_DICT(phaser_locals_dict, phaser_locals_table);

}  // namespace

// The special-accessors flag makes the property objects in the locals table work as getters and
// setters on instances. The shared protocol is common to all three effects; their different
// processing comes from the ops table given to audio_effect_make.
KO_DEFINE_CONST_OBJ_TYPE(audiofilters_filter_type, KO_QSTR_Filter, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, filter_make_new,
                         protocol, &audio_effect_proto,
                         locals_dict, &filter_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(audiofilters_distortion_type, KO_QSTR_Distortion, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, distortion_make_new,
                         protocol, &audio_effect_proto,
                         locals_dict, &distortion_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(audiofilters_phaser_type, KO_QSTR_Phaser, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, phaser_make_new,
                         protocol, &audio_effect_proto,
                         locals_dict, &phaser_locals_dict);

namespace {
// DistortionMode is listed beside the effects because callers need its members to set Distortion's
// mode.
const ko_rom_map_elem_t audiofilters_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_audiofilters)},
    {KO_ROM_QSTR(KO_QSTR_Filter), KO_ROM_PTR(&audiofilters_filter_type)},
    {KO_ROM_QSTR(KO_QSTR_Distortion), KO_ROM_PTR(&audiofilters_distortion_type)},
    {KO_ROM_QSTR(KO_QSTR_DistortionMode), KO_ROM_PTR(&audiofilters_distortion_mode_type)},
    {KO_ROM_QSTR(KO_QSTR_Phaser), KO_ROM_PTR(&audiofilters_phaser_type)},
};
KO_DEFINE_CONST_DICT(audiofilters_module_globals, audiofilters_module_globals_table);
}  // namespace

// Without this extern declaration the const definition below would have internal linkage in C++
// and could not be referred to from other source files.
extern const ko_obj_module_t ko_module_audiofilters;
const ko_obj_module_t ko_module_audiofilters = {{&ko_type_module}, (ko_obj_dict_t *)&audiofilters_module_globals};
