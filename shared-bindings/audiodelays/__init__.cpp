// The audiodelays module's Python-facing layer: Echo, Chorus and PitchShift.
#include "shared-module/audiodelays/Echo.h"
#include "shared-module/audiodelays/MultiTapDelay.h"

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objlist.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/effect.h"

// Builds the Python classes of the delay-based effects. A constructor parses its keyword
// arguments, creates the record through audio_effect_make, fills the parameter slots and then
// calls the effect's setup function. Later changes to simple block inputs just replace the slot's
// object, while parameters with dependent state have handwritten setters that update it at once.
// The type objects near the end join constructor, shared audio protocol and locals table, and the
// module globals publish them.
extern const ko_obj_type_t audiodelays_echo_type;
extern const ko_obj_type_t audiodelays_chorus_type;
extern const ko_obj_type_t audiodelays_pitch_shift_type;
extern const ko_obj_type_t audiodelays_multi_tap_delay_type;

namespace {

// ---- Echo -------------------------------------------------------------------------------------------

ko_obj_t echo_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // ARG_common marks where the five shared arguments begin. freq_shift is listed after them, so
    // its index has to skip all five: 4 + 5 = 9, the last of ten entries. Adding a common argument
    // means changing this 5 as well.
    enum { ARG_max_delay_ms, ARG_delay_ms, ARG_decay, ARG_mix, ARG_common, ARG_freq_shift = ARG_common + 5 };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_max_delay_ms, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 500}},
        {KO_QSTR_delay_ms, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(250.0f)}},
        {KO_QSTR_decay, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.7f)}},
        {KO_QSTR_mix, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.25f)}},
        AUDIO_EFFECT_COMMON_ARGS,
        {KO_QSTR_freq_shift, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // A value outside the limits raises before the effect record is created. One that passes is
    // positive, so the later cast to uint32_t keeps it unchanged.
    ko_int_t max_delay = ko_arg_validate_int_range(args[ARG_max_delay_ms].u_int, 1, 4000, KO_QSTR_max_delay_ms);
    auto *self = (audiodelays_echo_obj_t *)audio_effect_make(type, sizeof(audiodelays_echo_obj_t),
                                                             &audiodelays_echo_ops, args + ARG_common);
    // The slots and freq_shift are stored before setup is called, so setup already finds the
    // caller's values in the record.
    synthio_block_assign_slot(args[ARG_delay_ms].u_obj, &self->delay_ms, KO_QSTR_delay_ms);
    synthio_block_assign_slot(args[ARG_decay].u_obj, &self->decay, KO_QSTR_decay);
    synthio_block_assign_slot(args[ARG_mix].u_obj, &self->mix, KO_QSTR_mix);
    self->freq_shift = args[ARG_freq_shift].u_bool;
    common_hal_audiodelays_echo_setup(self, (uint32_t)max_delay);
    return KO_OBJ_FROM_PTR(self);
}

// These setters only replace the object in the slot. The delay recalculation in this layer is
// triggered by the freq_shift setter alone.
EFFECT_BLOCK_PROPERTY(echo, audiodelays_echo_obj_t, delay_ms)
EFFECT_BLOCK_PROPERTY(echo, audiodelays_echo_obj_t, decay)
EFFECT_BLOCK_PROPERTY(echo, audiodelays_echo_obj_t, mix)

ko_obj_t echo_get_freq_shift(ko_obj_t self) {
    return ko_obj_new_bool(((audiodelays_echo_obj_t *)audio_effect_checked(self))->freq_shift);
}
KO_DEFINE_CONST_FUN_OBJ_1(echo_get_freq_shift_obj, echo_get_freq_shift);
ko_obj_t echo_set_freq_shift(ko_obj_t self_in, ko_obj_t v) {
    auto *self = (audiodelays_echo_obj_t *)audio_effect_checked(self_in);
    // Any Python object is accepted and reduced to its truth value. The flag is stored before the
    // recalculation, which is given the same record and so runs with the new setting.
    self->freq_shift = ko_obj_is_true(v);
    // The delay itself has not changed, so its present value is read from the slot and passed in
    // again to bring the derived state in line with the new flag.
    audiodelays_echo_recalculate_delay(self, synthio_block_slot_get(&self->delay_ms));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(echo_set_freq_shift_obj, echo_set_freq_shift);
const ko_obj_property_t echo_freq_shift_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&echo_get_freq_shift_obj), KO_ROM_PTR(&echo_set_freq_shift_obj), ko_const_none}};

const ko_rom_map_elem_t echo_locals_table[] = {
    AUDIO_EFFECT_LOCALS,
    {KO_ROM_QSTR(KO_QSTR_delay_ms), KO_ROM_PTR(&echo_delay_ms_obj)},
    {KO_ROM_QSTR(KO_QSTR_decay), KO_ROM_PTR(&echo_decay_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&echo_mix_obj)},
    {KO_ROM_QSTR(KO_QSTR_freq_shift), KO_ROM_PTR(&echo_freq_shift_obj)},
};
KO_DEFINE_CONST_DICT(echo_locals_dict, echo_locals_table);

// ---- Chorus -----------------------------------------------------------------------------------------

ko_obj_t chorus_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // Nothing follows the common arguments here, so they run from index 4 to the end of the table
    // and no index needs an offset.
    enum { ARG_max_delay_ms, ARG_delay_ms, ARG_voices, ARG_mix, ARG_common };
    // The default delay equals the default maximum, 50.0 against 50 ms. The voice count is taken
    // as an object because it goes into a slot, like delay_ms and mix, rather than being a fixed
    // integer.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_max_delay_ms, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 50}},
        {KO_QSTR_delay_ms, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(50.0f)}},
        {KO_QSTR_voices, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(1.0f)}},
        {KO_QSTR_mix, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.5f)}},
        AUDIO_EFFECT_COMMON_ARGS,
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    ko_int_t max_delay = ko_arg_validate_int_range(args[ARG_max_delay_ms].u_int, 1, 4000, KO_QSTR_max_delay_ms);
    auto *self = (audiodelays_chorus_obj_t *)audio_effect_make(type, sizeof(audiodelays_chorus_obj_t),
                                                               &audiodelays_chorus_ops, args + ARG_common);
    synthio_block_assign_slot(args[ARG_delay_ms].u_obj, &self->delay_ms, KO_QSTR_delay_ms);
    synthio_block_assign_slot(args[ARG_voices].u_obj, &self->voices, KO_QSTR_voices);
    synthio_block_assign_slot(args[ARG_mix].u_obj, &self->mix, KO_QSTR_mix);
    // Comes last, once the three slots are filled, and receives the maximum delay as a separate
    // argument because it is not one of the slots.
    common_hal_audiodelays_chorus_setup(self, (uint32_t)max_delay);
    return KO_OBJ_FROM_PTR(self);
}

// Each Chorus parameter that can change after construction is a slot, so no handwritten setter is
// needed. max_delay_ms has no property and is fixed for the life of the object.
EFFECT_BLOCK_PROPERTY(chorus, audiodelays_chorus_obj_t, delay_ms)
EFFECT_BLOCK_PROPERTY(chorus, audiodelays_chorus_obj_t, voices)
EFFECT_BLOCK_PROPERTY(chorus, audiodelays_chorus_obj_t, mix)

const ko_rom_map_elem_t chorus_locals_table[] = {
    AUDIO_EFFECT_LOCALS,
    {KO_ROM_QSTR(KO_QSTR_delay_ms), KO_ROM_PTR(&chorus_delay_ms_obj)},
    {KO_ROM_QSTR(KO_QSTR_voices), KO_ROM_PTR(&chorus_voices_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&chorus_mix_obj)},
};
KO_DEFINE_CONST_DICT(chorus_locals_dict, chorus_locals_table);

// ---- PitchShift -------------------------------------------------------------------------------------

ko_obj_t pitch_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // window and overlap are integers used at construction only. The locals table offers no
    // property for them, so different values need a new PitchShift object.
    enum { ARG_semitones, ARG_mix, ARG_window, ARG_overlap, ARG_common };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_semitones, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(0)}},
        {KO_QSTR_mix, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
        {KO_QSTR_window, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1024}},
        {KO_QSTR_overlap, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 128}},
        AUDIO_EFFECT_COMMON_ARGS,
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    auto *self = (audiodelays_pitch_shift_obj_t *)audio_effect_make(type, sizeof(audiodelays_pitch_shift_obj_t),
                                                                    &audiodelays_pitch_shift_ops, args + ARG_common);
    synthio_block_assign_slot(args[ARG_semitones].u_obj, &self->semitones, KO_QSTR_semitones);
    synthio_block_assign_slot(args[ARG_mix].u_obj, &self->mix, KO_QSTR_mix);
    ko_int_t window = args[ARG_window].u_int, overlap = args[ARG_overlap].u_int;
    // Negative numbers must be stopped before the casts below, since -1 as a uint32_t would become
    // 4294967295. When both are negative the error names window. Zero is not caught here and goes
    // on to setup.
    if (window < 0 || overlap < 0) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), window < 0 ? KO_QSTR_window : KO_QSTR_overlap);
    }
    // Runs after semitones is in its slot, so the pitch the caller asked for is already in the
    // record during setup.
    common_hal_audiodelays_pitch_shift_setup(self, (uint32_t)window, (uint32_t)overlap);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t pitch_get_semitones(ko_obj_t self) {
    // Written out instead of using EFFECT_BLOCK_PROPERTY because the matching setter has a step
    // the macro does not provide. Reading is the same slot access the macro would generate.
    return audio_effect_get_slot(self, offsetof(audiodelays_pitch_shift_obj_t, semitones));
}
KO_DEFINE_CONST_FUN_OBJ_1(pitch_get_semitones_obj, pitch_get_semitones);
ko_obj_t pitch_set_semitones(ko_obj_t self_in, ko_obj_t v) {
    audio_effect_set_slot(self_in, offsetof(audiodelays_pitch_shift_obj_t, semitones), v, KO_QSTR_semitones);
    // A bare cast is enough here, since audio_effect_set_slot has just run the effect check on the
    // same object.
    auto *self = (audiodelays_pitch_shift_obj_t *)KO_OBJ_TO_PTR(self_in);
    // The playback rate depends on semitones, so it is recomputed as part of the assignment. The
    // value is read back from the slot because v may be a block object rather than a number.
    audiodelays_pitch_shift_recalculate_rate(self, synthio_block_slot_get(&self->semitones));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(pitch_set_semitones_obj, pitch_set_semitones);
const ko_obj_property_t pitch_semitones_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&pitch_get_semitones_obj), KO_ROM_PTR(&pitch_set_semitones_obj), ko_const_none}};
// Nothing in this layer is derived from mix, so the plain slot property is enough, unlike
// semitones above.
EFFECT_BLOCK_PROPERTY(pitch, audiodelays_pitch_shift_obj_t, mix)

const ko_rom_map_elem_t pitch_locals_table[] = {
    AUDIO_EFFECT_LOCALS,
    {KO_ROM_QSTR(KO_QSTR_semitones), KO_ROM_PTR(&pitch_semitones_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&pitch_mix_obj)},
};
KO_DEFINE_CONST_DICT(pitch_locals_dict, pitch_locals_table);

// ---- MultiTapDelay ----------------------------------------------------------------------------------

ko_float_t unit_value(ko_obj_t v, qstr name) {
    // Converts one number of a tap to a float from 0 to 1, both ends allowed. Anything that is not
    // a number raises TypeError; a number outside the range raises ValueError with name, which is
    // position or level, in the message.
    ko_float_t f;
    if (!ko_obj_get_float_maybe(v, &f)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q in %q must be of type %q or %q, not %q"), KO_QSTR_object,
                                KO_QSTR_taps, KO_QSTR_iterable, KO_QSTR_float, (qstr)ko_obj_get_type(v)->name);
    }
    // The test is a negated "in range" so that NaN is refused too: each comparison with NaN is
    // false, which makes the negation true. Testing f < 0 || f > 1 instead would let NaN through.
    if (!(f >= 0 && f <= 1)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), name, 0, 1);
    }
    return f;
}

void set_taps(audiodelays_multi_tap_delay_obj_t *self, ko_obj_t taps) {
    if (taps == ko_const_none) {
        // None is passed on as two null arrays with length 0; in the other direction the getter
        // reports a tap_len of 0 as None.
        common_hal_audiodelays_multi_tap_delay_set_taps(self, nullptr, nullptr, 0);
        return;
    }
    // Tuples and lists are accepted by name, other types if they fill the iter slot, whose index
    // is 0 when absent. A lone number such as 0.5 is therefore refused here with a message about
    // taps, before iteration is tried.
    if (!ko_obj_is_type(taps, &ko_type_tuple) && !ko_obj_is_type(taps, &ko_type_list) &&
        ko_obj_get_type(taps)->slot_index_iter == 0) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_taps, KO_QSTR_iterable,
                                (qstr)ko_obj_get_type(taps)->name);
    }
    // An iterator does not tell its length in advance and may be usable only once, so the items
    // are gathered in a list first; its length then sizes the two arrays.
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    ko_obj_iter_buf_t buf;
    ko_obj_t it = ko_getiter(taps, &buf);
    ko_obj_t item;
    while ((item = ko_iternext(it)) != KO_OBJ_STOP_ITERATION) {
        ko_obj_list_append(list, item);
    }
    size_t n;
    ko_obj_t *items;
    ko_obj_list_get(list, &n, &items);
    // An empty iterable is an error, not a way to remove the taps. Only None does that.
    ko_arg_validate_length_min(n, 1, KO_QSTR_items);
    // Entry j of pos and entry j of lev describe the same tap, so both arrays have the same length
    // n and are filled together.
    auto *pos = (ko_float_t *)m_malloc(m_array_bytes(n, sizeof(ko_float_t)));
    auto *lev = (ko_float_t *)m_malloc(m_array_bytes(n, sizeof(ko_float_t)));
    for (size_t j = 0; j < n; j++) {
        // Only a tuple counts as a pair. A list such as [0.5, 0.6] falls to the else branch, where
        // it fails the number conversion.
        if (ko_obj_is_type(items[j], &ko_type_tuple)) {
            size_t len;
            ko_obj_t *pair;
            ko_obj_tuple_get(items[j], &len, &pair);
            // Must come before pair[0] and pair[1] are read, as it guarantees that both exist. A
            // tuple of one or three values raises.
            ko_arg_validate_length(len, 2, KO_QSTR_items);
            pos[j] = unit_value(pair[0], KO_QSTR_position);
            lev[j] = unit_value(pair[1], KO_QSTR_level);
        } else {
            pos[j] = unit_value(items[j], KO_QSTR_position);
            // A bare position gets full level, the top of the range that unit_value allows.
            lev[j] = 1.0f;
        }
    }
    // Reached only when every item has been converted, so a bad item raises while the effect still
    // has its previous taps.
    common_hal_audiodelays_multi_tap_delay_set_taps(self, pos, lev, n);
}

ko_obj_t mtd_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_max_delay_ms, ARG_delay_ms, ARG_decay, ARG_mix, ARG_taps, ARG_common };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_max_delay_ms, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 500}},
        {KO_QSTR_delay_ms, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(250)}},
        {KO_QSTR_decay, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.7f)}},
        {KO_QSTR_mix, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_obj_new_float(0.25f)}},
        {KO_QSTR_taps, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        AUDIO_EFFECT_COMMON_ARGS,
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    ko_int_t max_delay = ko_arg_validate_int_range(args[ARG_max_delay_ms].u_int, 1, 4000, KO_QSTR_max_delay_ms);
    // Unlike Echo and Chorus, this effect holds its delay as a plain number, not in a slot.
    // Converting it here means a wrong type raises before the record is created.
    ko_float_t delay = ko_arg_validate_type_float(args[ARG_delay_ms].u_obj, KO_QSTR_delay_ms);
    auto *self = (audiodelays_multi_tap_delay_obj_t *)audio_effect_make(
        type, sizeof(audiodelays_multi_tap_delay_obj_t), &audiodelays_multi_tap_delay_ops, args + ARG_common);
    synthio_block_assign_slot(args[ARG_decay].u_obj, &self->decay, KO_QSTR_decay);
    synthio_block_assign_slot(args[ARG_mix].u_obj, &self->mix, KO_QSTR_mix);
    // Setup is given the maximum delay first; the delay and the taps are then applied through the
    // same functions that the property setters use, so they act on a record that has been set up.
    common_hal_audiodelays_multi_tap_delay_setup(self, (uint32_t)max_delay);
    common_hal_audiodelays_multi_tap_delay_set_delay_ms(self, delay);
    set_taps(self, args[ARG_taps].u_obj);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t mtd_get_delay_ms(ko_obj_t self) {
    // Makes a new float from the stored number, so a delay assigned as the integer 250 does not
    // come back as an integer.
    return ko_obj_new_float(((audiodelays_multi_tap_delay_obj_t *)audio_effect_checked(self))->delay_ms);
}
KO_DEFINE_CONST_FUN_OBJ_1(mtd_get_delay_ms_obj, mtd_get_delay_ms);
ko_obj_t mtd_set_delay_ms(ko_obj_t self, ko_obj_t v) {
    // Goes through the common_hal function instead of writing the field, so an assignment gets the
    // same treatment as the constructor's value.
    common_hal_audiodelays_multi_tap_delay_set_delay_ms((audiodelays_multi_tap_delay_obj_t *)audio_effect_checked(self),
                                                        ko_arg_validate_type_float(v, KO_QSTR_delay_ms));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(mtd_set_delay_ms_obj, mtd_set_delay_ms);
const ko_obj_property_t mtd_delay_ms_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&mtd_get_delay_ms_obj), KO_ROM_PTR(&mtd_set_delay_ms_obj), ko_const_none}};

ko_obj_t mtd_get_taps(ko_obj_t self_in) {
    auto *self = (audiodelays_multi_tap_delay_obj_t *)audio_effect_checked(self_in);
    // Mirrors set_taps, where None is the input that gives a length of 0.
    if (self->tap_len == 0) {
        return ko_const_none;
    }
    // The outer tuple is made without items and then filled in place through the pointer from
    // ko_obj_tuple_get, so it needs no temporary array. Its length n equals tap_len.
    ko_obj_t t = ko_obj_new_tuple(self->tap_len, nullptr);
    ko_obj_t *items;
    size_t n;
    ko_obj_tuple_get(t, &n, &items);
    for (size_t j = 0; j < n; j++) {
        // Each tap is reported as a pair even if it was given as a bare position: such a tap was
        // set with level 1.0 and shows that level here.
        ko_obj_t pair[2] = {ko_obj_new_float(self->tap_positions[j]), ko_obj_new_float(self->tap_levels[j])};
        items[j] = ko_obj_new_tuple(2, pair);
    }
    return t;
}
KO_DEFINE_CONST_FUN_OBJ_1(mtd_get_taps_obj, mtd_get_taps);
ko_obj_t mtd_set_taps(ko_obj_t self, ko_obj_t v) {
    // Replaces the whole set of taps. The getter returns a newly built tuple, so changing one tap
    // means assigning a complete new value.
    set_taps((audiodelays_multi_tap_delay_obj_t *)audio_effect_checked(self), v);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(mtd_set_taps_obj, mtd_set_taps);
const ko_obj_property_t mtd_taps_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&mtd_get_taps_obj), KO_ROM_PTR(&mtd_set_taps_obj), ko_const_none}};
// decay and mix are this effect's only block inputs; delay_ms and taps have their own accessors
// because they are not slots.
EFFECT_BLOCK_PROPERTY(mtd, audiodelays_multi_tap_delay_obj_t, decay)
EFFECT_BLOCK_PROPERTY(mtd, audiodelays_multi_tap_delay_obj_t, mix)

const ko_rom_map_elem_t mtd_locals_table[] = {
    AUDIO_EFFECT_LOCALS,
    {KO_ROM_QSTR(KO_QSTR_delay_ms), KO_ROM_PTR(&mtd_delay_ms_obj)},
    {KO_ROM_QSTR(KO_QSTR_decay), KO_ROM_PTR(&mtd_decay_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&mtd_mix_obj)},
    {KO_ROM_QSTR(KO_QSTR_taps), KO_ROM_PTR(&mtd_taps_obj)},
};
KO_DEFINE_CONST_DICT(mtd_locals_dict, mtd_locals_table);

}  // namespace

// The special-accessors flag is needed because the locals table holds property objects: it makes
// attribute reads and writes on an instance call their getters and setters.
KO_DEFINE_CONST_OBJ_TYPE(audiodelays_echo_type, KO_QSTR_Echo, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, echo_make_new,
                         protocol, &audio_effect_proto,
                         locals_dict, &echo_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(audiodelays_chorus_type, KO_QSTR_Chorus, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, chorus_make_new,
                         protocol, &audio_effect_proto,
                         locals_dict, &chorus_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(audiodelays_pitch_shift_type, KO_QSTR_PitchShift, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, pitch_make_new,
                         protocol, &audio_effect_proto,
                         locals_dict, &pitch_locals_dict);

// As with the other three types, the protocol is the shared audio_effect_proto. What sets the
// effects apart at run time is the ops table that each constructor passes to audio_effect_make.
KO_DEFINE_CONST_OBJ_TYPE(audiodelays_multi_tap_delay_type, KO_QSTR_MultiTapDelay, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, mtd_make_new,
                         protocol, &audio_effect_proto,
                         locals_dict, &mtd_locals_dict);

namespace {
// A class is reachable from Python only through its entry here, so a new effect needs a row as
// well as its type object.
const ko_rom_map_elem_t audiodelays_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_audiodelays)},
    {KO_ROM_QSTR(KO_QSTR_Echo), KO_ROM_PTR(&audiodelays_echo_type)},
    {KO_ROM_QSTR(KO_QSTR_Chorus), KO_ROM_PTR(&audiodelays_chorus_type)},
    {KO_ROM_QSTR(KO_QSTR_PitchShift), KO_ROM_PTR(&audiodelays_pitch_shift_type)},
    {KO_ROM_QSTR(KO_QSTR_MultiTapDelay), KO_ROM_PTR(&audiodelays_multi_tap_delay_type)},
};
KO_DEFINE_CONST_DICT(audiodelays_module_globals, audiodelays_module_globals_table);
}  // namespace

// The extern declaration gives the object external linkage; a const at namespace scope in C++
// would otherwise be private to this source file.
extern const ko_obj_module_t ko_module_audiodelays;
const ko_obj_module_t ko_module_audiodelays = {{&ko_type_module}, (ko_obj_dict_t *)&audiodelays_module_globals};
