// The Python members every audio effect shares: play, stop, playing, deinit and the context manager,
// with the three format properties; and the block-input property helper of effect parameters.
#pragma once

#include <cstddef>

#include "py/objfun.h"
#include "py/objtype.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-module/audiocore/effect.h"
#include "shared-module/synthio/block.h"

// Supplies the shared pieces from which an effect's Python binding is put together. An effect
// places AUDIO_EFFECT_COMMON_ARGS in its constructor's argument table, hands the parsed values to
// audio_effect_make, puts AUDIO_EFFECT_LOCALS in its locals table and expands
// EFFECT_BLOCK_PROPERTY for block inputs that need nothing beyond a slot store. The order of the
// common arguments is a contract with audio_effect_make, which reads them by index, so both have
// to change together.
KO_DECLARE_CONST_FUN_OBJ_KW(audio_effect_play_obj);
KO_DECLARE_CONST_FUN_OBJ_1(audio_effect_stop_obj);
KO_DECLARE_CONST_FUN_OBJ_1(audio_effect_deinit_obj);
KO_DECLARE_CONST_FUN_OBJ_1(audio_effect_enter_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(audio_effect_exit_obj);
extern const ko_obj_property_t audio_effect_playing_obj;

// Expands to table entries without a closing comma, so the table that uses it adds one. The format
// properties come last, from AUDIOSAMPLE_FIELDS_LOCALS.
#define AUDIO_EFFECT_LOCALS                                                        \
    {KO_ROM_QSTR(KO_QSTR_play), KO_ROM_PTR(&audio_effect_play_obj)},               \
    {KO_ROM_QSTR(KO_QSTR_stop), KO_ROM_PTR(&audio_effect_stop_obj)},               \
    {KO_ROM_QSTR(KO_QSTR_playing), KO_ROM_PTR(&audio_effect_playing_obj)},         \
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&audio_effect_deinit_obj)},           \
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&audio_effect_enter_obj)},         \
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&audio_effect_exit_obj)},           \
    AUDIOSAMPLE_FIELDS_LOCALS

// Returns the same address as self, typed as the common header; callers cast it on to their own
// record type, which works because that header comes first in the record.
audio_effect_t *audio_effect_checked(ko_obj_t self);
// Hands back the object held in the slot, not a number computed from it, so Python reads the block
// or value that the slot stores.
ko_obj_t audio_effect_get_slot(ko_obj_t self, size_t offset);
// Serves assignments made after construction. Constructors already hold a typed record and call
// synthio_block_assign_slot on the field directly. The name is passed along to that function with
// the value.
void audio_effect_set_slot(ko_obj_t self, size_t offset, ko_obj_t value, qstr name);

// A read/write block-input property `field` of the effect record `type`.
#define EFFECT_BLOCK_PROPERTY(prefix, type, field)                                                        \
    ko_obj_t prefix##_get_##field(ko_obj_t self) { return audio_effect_get_slot(self, offsetof(type, field)); } \
    KO_DEFINE_CONST_FUN_OBJ_1(prefix##_get_##field##_obj, prefix##_get_##field);                           \
    ko_obj_t prefix##_set_##field(ko_obj_t self, ko_obj_t v) {                                             \
        audio_effect_set_slot(self, offsetof(type, field), v, KO_QSTR_##field);                            \
        return ko_const_none;                                                                              \
    }                                                                                                      \
    KO_DEFINE_CONST_FUN_OBJ_2(prefix##_set_##field##_obj, prefix##_set_##field);                           \
    const ko_obj_property_t prefix##_##field##_obj = {                                                     \
        {&ko_type_property},                                                                               \
        {KO_ROM_PTR(&prefix##_get_##field##_obj), KO_ROM_PTR(&prefix##_set_##field##_obj), ko_const_none}};

// The common keyword arguments, after the effect's own (in this order in every table).
#define AUDIO_EFFECT_COMMON_ARGS                                                           \
    {KO_QSTR_buffer_size, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 512}},                    \
    {KO_QSTR_sample_rate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 8000}},                   \
    {KO_QSTR_bits_per_sample, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 16}},                 \
    {KO_QSTR_samples_signed, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},              \
    {KO_QSTR_channel_count, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1}}

// Makes the record from the five common values starting at args[first].
audio_effect_t *audio_effect_make(const ko_obj_type_t *type, size_t size, const audio_effect_ops_t *ops,
                                  const ko_arg_val_t *common);
