// The members every audio effect shares, over the common frame.
#include "shared-bindings/audiocore/effect.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Gives Python the members that effects have in common, working on the audio_effect_t header at
// the start of each larger effect record. Apart from deinit and the exit handler that calls it,
// the methods and accessors go through audio_effect_checked, which casts the object and runs
// audio_effect_check before the record is used. The slot functions then reach into the full record
// by byte offset, so one pair of them serves block inputs of any effect.
audio_effect_t *audio_effect_checked(ko_obj_t self_in) {
    auto *self = (audio_effect_t *)KO_OBJ_TO_PTR(self_in);
    audio_effect_check(self);
    return self;
}

ko_obj_t audio_effect_get_slot(ko_obj_t self, size_t offset) {
    audio_effect_checked(self);
    // The offset counts bytes, hence the char cast, and must be the offsetof of a
    // synthio_block_slot_t field in the object's real record type.
    return ((synthio_block_slot_t *)((char *)KO_OBJ_TO_PTR(self) + offset))->obj;
}

void audio_effect_set_slot(ko_obj_t self, size_t offset, ko_obj_t value, qstr name) {
    audio_effect_checked(self);
    synthio_block_assign_slot(value, (synthio_block_slot_t *)((char *)KO_OBJ_TO_PTR(self) + offset), name);
}

audio_effect_t *audio_effect_make(const ko_obj_type_t *type, size_t size, const audio_effect_ops_t *ops,
                                  const ko_arg_val_t *common) {
    // Reads the values by position, so common must follow the order of AUDIO_EFFECT_COMMON_ARGS;
    // index 3 is the one read as a bool.
    return audio_effect_new(type, size, ops, common[0].u_int, common[1].u_int, common[2].u_int, common[3].u_bool,
                            common[4].u_int);
}

namespace {

// play(sample, *, loop=False): returns the effect
ko_obj_t effect_play(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_sample, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_loop, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    audio_effect_t *self = audio_effect_checked(pos_args[0]);
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // Self is taken off first, so sample is the first positional argument the table sees.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    audio_effect_play(self, args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return pos_args[0];
}

ko_obj_t effect_stop(ko_obj_t self) {
    audio_effect_stop(audio_effect_checked(self));
    return ko_const_none;
}

ko_obj_t effect_deinit(ko_obj_t self) {
    // Skips audio_effect_check, so a second deinit goes straight to audio_effect_deinit.
    audio_effect_deinit((audio_effect_t *)KO_OBJ_TO_PTR(self));
    return ko_const_none;
}

ko_obj_t effect_enter(ko_obj_t self) {
    audio_effect_checked(self);
    return self;
}

// Takes self plus the three exception values; returning None lets an exception from the with body
// propagate.
ko_obj_t effect_exit(size_t, const ko_obj_t *args) { return effect_deinit(args[0]); }

ko_obj_t effect_get_playing(ko_obj_t self) {
    return ko_obj_new_bool(audio_effect_checked(self)->sample != KO_OBJ_NULL);
}
KO_DEFINE_CONST_FUN_OBJ_1(effect_get_playing_obj, effect_get_playing);

}  // namespace

KO_DEFINE_CONST_FUN_OBJ_KW(audio_effect_play_obj, 1, effect_play);
KO_DEFINE_CONST_FUN_OBJ_1(audio_effect_stop_obj, effect_stop);
KO_DEFINE_CONST_FUN_OBJ_1(audio_effect_deinit_obj, effect_deinit);
KO_DEFINE_CONST_FUN_OBJ_1(audio_effect_enter_obj, effect_enter);
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(audio_effect_exit_obj, 4, 4, effect_exit);
const ko_obj_property_t audio_effect_playing_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&effect_get_playing_obj), ko_const_none, ko_const_none}};
